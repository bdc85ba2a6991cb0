/*
 * Turns a PreferencesStatus into the sentences users read when settings can't be saved. The
 * functions that give a reason return a clause without a full stop, and the sentence builders wrap
 * it. A refused change is worded apart from one that is kept and tried again, so each builder asks
 * refused() first or leaves that to the reason it calls.
 */
#include "platform/PreferencesTexts.h"

#include <cstring>

namespace velkor::PreferencesTexts {

// Both parts must match: a tooLarge fault under another problem still gets the ordinary wording.
bool refused(const PreferencesStatus& status) {
  return status.problem == PreferencesProblem::writeFailed && status.fault == PreferencesFileFault::tooLarge;
}

std::string writeFailureReason(const PreferencesStatus& status) {
  if (refused(status)) return "the settings would be larger than the 4 MiB a settings file may have";
  if (status.problem == PreferencesProblem::keptUnreadable)
    return "the settings file " + status.path + " can\u2019t be used and is left as it is";
  std::string text = "the settings file " + status.path + " could not be written";
  // A systemError of 0 means no system reason is known, so the parenthesis is left out.
  if (status.systemError != 0) text += std::string(" (") + std::strerror(status.systemError) + ")";
  return text;
}

std::string writeFailure(const PreferencesStatus& status) {
  if (refused(status)) return "The setting was not changed: " + writeFailureReason(status) + ".";
  return "Settings couldn\u2019t be saved: " + writeFailureReason(status) +
         ". Swivane keeps the change and tries again with the next change.";
}

std::string shortWriteFailureReason(const PreferencesStatus& status) {
  if (refused(status)) return "larger than the 4 MiB a settings file may have";
  if (status.problem == PreferencesProblem::keptUnreadable) return "the settings file can\u2019t be used";
  // The returned string copies strerror's text, which a later call may overwrite.
  if (status.systemError != 0) return std::strerror(status.systemError);
  return "the settings file could not be written";
}

std::string writeFailureToast(const PreferencesStatus& status) {
  if (refused(status))
    return "The setting was not changed: the settings would be " + shortWriteFailureReason(status) + ".";
  return "Settings couldn\u2019t be saved (" + shortWriteFailureReason(status) +
         "); Swivane tries again with the next change.";
}

std::string lostAtEnd(const std::vector<std::string>& names, const PreferencesStatus& status) {
  std::string listed;
  // The separator goes before each name but the first: "A" and "B" give "A, B".
  for (const auto& name : names) listed += (listed.empty() ? "" : ", ") + name;
  return std::string(names.size() == 1 ? "The unsaved change to " : "The unsaved changes to ") + listed +
         (names.size() == 1 ? " is" : " are") + " lost as Swivane ends: " + writeFailureReason(status) + ".";
}

}  // namespace velkor::PreferencesTexts
