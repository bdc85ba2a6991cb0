#include "settings/ShortcutDescription.h"

#include <algorithm>

#include "foundation/Text.h"
#include "platform/InputEventSource.h"
#include "settings/ShortcutKey.h"

namespace velkor {

namespace {

// Control, Alt (command) or Super (option): a key pressed with one of them
// types nothing.
constexpr uint64_t kNonTypingModifiers = eventflag::command | eventflag::option | eventflag::control;

bool takesTypedKey(const SwitcherProfile& profile) { return (profile.modifiers & kNonTypingModifiers) == 0; }

}  // namespace

std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles,
                                              std::vector<ProfileShortcutProblem>* refused) {
  std::vector<GrabbedShortcut> shortcuts;
  auto add = [&shortcuts](GrabbedShortcut shortcut) {
    if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) == shortcuts.end()) shortcuts.push_back(shortcut);
  };
  for (const auto& profile : profiles) {
    if (takesTypedKey(profile)) {
      if (refused)
        refused->push_back({ProfileShortcutProblem::Kind::typedKey, profile.id, {profile.key, profile.modifiers}});
      continue;
    }
    add({profile.key, profile.modifiers});
    add({profile.key, profile.modifiers | eventflag::shift});
  }
  return shortcuts;
}

std::vector<ProfileShortcutProblem> profileShortcutProblems(const std::vector<SwitcherProfile>& profiles,
                                                            const std::vector<InputSourceError>& missing) {
  std::vector<ProfileShortcutProblem> problems;
  profileShortcuts(profiles, &problems);
  auto missingOne = [&missing](const GrabbedShortcut& shortcut) -> const InputSourceError* {
    for (const auto& error : missing)
      if (error.shortcut == shortcut) return &error;
    return nullptr;
  };
  for (const auto& profile : profiles) {
    if (takesTypedKey(profile)) continue;
    const GrabbedShortcut own{profile.key, profile.modifiers};
    const GrabbedShortcut reverse{profile.key, profile.modifiers | eventflag::shift};
    const InputSourceError* error = missingOne(own);
    if (!error && reverse != own) error = missingOne(reverse);
    if (!error || !error->shortcut) continue;
    auto kind = error->kind == InputSourceErrorKind::keyAlreadyGrabbed ? ProfileShortcutProblem::Kind::held
                : error->kind == InputSourceErrorKind::unmappableKey   ? ProfileShortcutProblem::Kind::noKey
                                                                       : ProfileShortcutProblem::Kind::failed;
    problems.push_back({kind, profile.id, *error->shortcut});
  }
  return problems;
}

bool anyShortcutTaken(const std::vector<SwitcherProfile>& profiles,
                      const std::vector<ProfileShortcutProblem>& problems) {
  return std::any_of(profiles.begin(), profiles.end(), [&](const SwitcherProfile& profile) {
    const GrabbedShortcut own{profile.key, profile.modifiers};
    return std::none_of(problems.begin(), problems.end(), [&](const ProfileShortcutProblem& p) {
      return p.profileID == profile.id && (p.kind == ProfileShortcutProblem::Kind::typedKey || p.shortcut == own);
    });
  });
}

std::string describeProfileProblem(const ProfileShortcutProblem& problem) {
  const std::string shortcut = describeShortcut(problem.shortcut);
  const std::string profile = "Profile \u201C" + problem.profileID + "\u201D: ";
  switch (problem.kind) {
    case ProfileShortcutProblem::Kind::held:
      return profile + shortcut + " is held by another program. It works as soon as that program lets go of it.";
    case ProfileShortcutProblem::Kind::typedKey:
      return profile + shortcut + " is not used: a shortcut needs Control, Alt or Super, or it takes a key you type.";
    case ProfileShortcutProblem::Kind::noKey: return profile + shortcut + " has no key on this keyboard.";
    case ProfileShortcutProblem::Kind::failed: break;
  }
  return profile + shortcut + " could not be set up.";
}

std::string profileProblemErrorLine(const ProfileShortcutProblem& problem) {
  const std::string shortcut = describeShortcut(problem.shortcut);
  const std::string profile = "profile \u201C" + problem.profileID + "\u201D";
  switch (problem.kind) {
    case ProfileShortcutProblem::Kind::held:
      return "the shortcut " + shortcut + " is held by another program; " + profile +
             " opens nothing until that program lets go of it (or choose another shortcut)";
    case ProfileShortcutProblem::Kind::typedKey:
      return "the shortcut " + shortcut + " of " + profile +
             " is not used: without Control, Alt or Super it would take a key users type";
    case ProfileShortcutProblem::Kind::noKey:
      return "the shortcut " + shortcut + " of " + profile + " has no key on this keyboard";
    case ProfileShortcutProblem::Kind::failed: break;
  }
  return "the shortcut " + shortcut + " of " + profile + " could not be set up";
}

std::string describeShortcut(const GrabbedShortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & eventflag::control) text += "Ctrl+";
  if (shortcut.modifiers & eventflag::command) text += "Alt+";
  if (shortcut.modifiers & eventflag::option) text += "Super+";
  if (shortcut.modifiers & eventflag::shift) text += "Shift+";
  if (shortcut.modifiers & eventflag::fn) text += "Fn+";
  for (const auto& [name, code] : ShortcutKey::codes()) {
    if (code != shortcut.keyCode) continue;
    return text + Text::asciiUppercase(name.substr(0, 1)) + name.substr(std::min<size_t>(name.size(), 1));
  }
  return text + "key " + std::to_string(shortcut.keyCode);
}

std::string describeInputError(const InputSourceError& error) {
  const std::string which = error.shortcut ? " " + describeShortcut(*error.shortcut) : "";
  switch (error.kind) {
    case InputSourceErrorKind::keyAlreadyGrabbed:
      return "the shortcut" + which + " is held by another program; close it or choose another shortcut";
    case InputSourceErrorKind::unmappableKey: return "the shortcut" + which + " has no key on this keyboard";
    case InputSourceErrorKind::keyboardGrabbed: return "another program holds the keyboard";
    case InputSourceErrorKind::extensionMissing: return "the X server lacks XInput 2.2";
    case InputSourceErrorKind::connectionLost: return "the connection to the X display was lost";
    case InputSourceErrorKind::failed: break;
  }
  return "the keyboard shortcuts could not be set up" +
         (error.serverError ? " (X error " + std::to_string(*error.serverError) + ")" : std::string());
}

}  // namespace velkor
