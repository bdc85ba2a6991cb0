#pragma once
// The profiles' shortcuts as the input source grabs them, and what the user
// reads when one cannot be taken.

#include <string>
#include <vector>

#include "platform/ShortcutGrab.h"
#include "settings/SwitcherProfile.h"

namespace velkor {

// A profile's shortcut that the program does not take, and why.
struct ProfileShortcutProblem {
  enum class Kind {
    held,      // another program holds it
    typedKey,  // without Control, Alt or Super it would take a key users type
    noKey,     // no key on this keyboard
    failed,    // the X server refused it otherwise
  };
  Kind kind = Kind::held;
  std::string profileID;
  GrabbedShortcut shortcut;
  // The shortcut is the profile's Shift form, which opens it backwards.
  bool reverse = false;
  // The profile's other form (with or without Shift) is missing too: the
  // profile opens with neither.
  bool otherMissing = false;
  friend bool operator==(const ProfileShortcutProblem&, const ProfileShortcutProblem&) = default;
};

// What the user is told when the problems change: a line on standard error
// for each new problem and each shortcut taken again, and the status toast's
// text (the new problems, as the Profiles tab lists them).
struct ShortcutProblemNews {
  std::vector<std::string> errorLines;
  std::string toast;
};

// Each profile's key with its modifiers, and again with shift, which opens the
// session backwards. A profile whose modifiers are only Shift, or none, is
// left out (into `refused` when given): it would take a key users type.
std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles,
                                              std::vector<ProfileShortcutProblem>* refused = nullptr);

// The refused profiles, then one problem for each profile's shortcut, and for
// its Shift form, that is among `missing`.
std::vector<ProfileShortcutProblem> profileShortcutProblems(const std::vector<SwitcherProfile>& profiles,
                                                            const std::vector<InputSourceError>& missing);

// Whether some profile opens despite `problems`: one of its two forms is
// taken (either one missing alone still leaves it opening).
bool anyShortcutTaken(const std::vector<SwitcherProfile>& profiles,
                      const std::vector<ProfileShortcutProblem>& problems);

// Told once: a problem already known (the same shortcut missing for the same
// reason) is not told again when only its other form changed; a held shortcut
// that is no longer missing and still belongs to its profile works again.
ShortcutProblemNews shortcutProblemNews(const std::vector<SwitcherProfile>& profiles,
                                        const std::vector<ProfileShortcutProblem>& before,
                                        const std::vector<ProfileShortcutProblem>& after);

// The Profiles tab's line about a problem, naming the profile.
std::string describeProfileProblem(const ProfileShortcutProblem& problem);
// The same for standard error (without the program's prefix).
std::string profileProblemErrorLine(const ProfileShortcutProblem& problem);

// "Alt+Tab": the modifiers as the X keyboard names them (command is Alt,
// option is Super), then the key's profile name.
std::string describeShortcut(const GrabbedShortcut& shortcut);

// Why the keyboard could not be set up, as the user reads it.
std::string describeInputError(const InputSourceError& error);

}  // namespace velkor
