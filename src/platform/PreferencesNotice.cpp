#include "platform/PreferencesNotice.h"

namespace velkor {
namespace {

std::string whyUnusable(const PreferencesStatus& status) {
  switch (status.fault.value_or(PreferencesFileFault::unreadable)) {
    case PreferencesFileFault::tooLarge: return "it is larger than the 4 MiB a settings file may have";
    case PreferencesFileFault::corrupt: {
      // Where the user's editor finds the fault.
      const auto& place = status.faultPlace;
      if (!place) return "it is not a settings file";
      const std::string at = "line " + std::to_string(place->line) + ", column " + std::to_string(place->column);
      if (place->key.empty()) return "its JSON is broken at " + at;
      return "the value of \"" + place->key + "\" at " + at + " can’t be read";
    }
    case PreferencesFileFault::foreignOwner: return "it belongs to another user";
    case PreferencesFileFault::notRegular: return "it is not a regular file";
    case PreferencesFileFault::linkRefused:
      if (status.linkTarget.empty()) return "it is a link that leads nowhere";
      return "it is a link to " + status.linkTarget + ", which is not a regular file of yours";
    case PreferencesFileFault::unreadable: break;
  }
  return "it could not be read";
}

}  // namespace

std::optional<PreferencesNoticeText> preferencesNotice(const PreferencesStatus& status) {
  const bool setAside = !status.setAsidePath.empty();
  if (status.problem == PreferencesProblem::setAside || status.problem == PreferencesProblem::keptUnreadable) {
    std::string text = "The settings file " + status.path + " can’t be used because " + whyUnusable(status) +
                       "; every setting uses its default.";
    if (setAside)
      text += " It was moved to " + status.setAsidePath + ".";
    else
      text += " It is left where it is and nothing is written to it.";
    return PreferencesNoticeText{text, setAside ? "The settings file can’t be used and was moved aside; every "
                                                  "setting uses its default."
                                                : "The settings file can’t be used and is left as it is; every "
                                                  "setting uses its default."};
  }
  if (status.problem == PreferencesProblem::editUnreadable && status.readOnly) {
    return PreferencesNoticeText{"The settings file " + status.path + " can’t be used since its last change because " +
                                     whyUnusable(status) +
                                     "; the settings in use stay as they were until it is corrected.",
                                 "The settings file can’t be used since its last change; the settings in use stay as "
                                 "they were."};
  }
  if (status.problem == PreferencesProblem::editUnreadable) {
    return PreferencesNoticeText{
        "The settings file " + status.path + " can’t be used since its last change because " + whyUnusable(status) +
            "; the settings in use stay as they were. Correct it, or it is moved aside before the next change is "
            "saved.",
        "The settings file can’t be used since its last change; correct it, or it is moved aside at the next "
        "change."};
  }
  if (status.problem != PreferencesProblem::someValuesUnreadable) return std::nullopt;
  std::string keys;
  for (const auto& key : status.unreadableKeys) keys += (keys.empty() ? "" : ", ") + key;
  std::string text = "Some settings couldn’t be read and use their defaults (" + keys + ").";
  if (setAside)
    text += " The file as it was is kept at " + status.setAsidePath + ".";
  else
    text += " The settings file is left as it is and nothing is written to it.";
  return PreferencesNoticeText{text, setAside ? "Some settings couldn’t be read and use their defaults; the file as "
                                                "it was is kept aside."
                                              : "Some settings couldn’t be read and use their defaults; the file is "
                                                "left as it is."};
}

std::string preferencesMendedNotice(const std::string& path) {
  return "The settings file " + path + " can be used again since its last change; the settings in it are in use.";
}

}  // namespace velkor
