/*
 * Turns switcher profiles into the key combinations to grab, and turns combinations and input
 * failures into text for the user. An input error that names a shortcut has it described by the
 * same function that serves other callers, so the wording agrees.
 */
#include "app/ShortcutDescription.h"

#include <algorithm>
#include <cctype>

#include "settings/ShortcutKey.h"

namespace velkor {

std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles) {
  std::vector<GrabbedShortcut> shortcuts;
  auto add = [&shortcuts](GrabbedShortcut shortcut) {
    // Duplicates are dropped and the first place is kept: profiles may share a combination, and
    // one that already includes shift yields the same entry twice.
    if (std::find(shortcuts.begin(), shortcuts.end(), shortcut) == shortcuts.end()) shortcuts.push_back(shortcut);
  };
  for (const auto& profile : profiles) {
    add({profile.key, profile.modifiers});
    add({profile.key, profile.modifiers | eventflag::shift});
  }
  return shortcuts;
}

std::string describeShortcut(const GrabbedShortcut& shortcut) {
  std::string text;
  if (shortcut.modifiers & eventflag::control) text += "Ctrl+";
  if (shortcut.modifiers & eventflag::command) text += "Alt+";
  if (shortcut.modifiers & eventflag::option) text += "Super+";
  if (shortcut.modifiers & eventflag::shift) text += "Shift+";
  if (shortcut.modifiers & eventflag::fn) text += "Fn+";
  // The table is searched by code and the first name found wins. A code with no name falls through
  // to its number, so 999 with the command modifier would read "Alt+key 999".
  for (const auto& [name, code] : ShortcutKey::codes()) {
    if (code != shortcut.keyCode) continue;
    std::string key = name;
    // The cast to unsigned char is needed because std::toupper is undefined for negative values
    // other than EOF.
    if (!key.empty()) key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
    return text + key;
  }
  return text + "key " + std::to_string(shortcut.keyCode);
}

std::string describeInputError(const InputSourceError& error) {
  // The leading space belongs to the shortcut, so the sentence reads properly with it ("the
  // shortcut Alt+Tab is held") and without it ("the shortcut is held").
  const std::string which = error.shortcut ? " " + describeShortcut(*error.shortcut) : "";
  switch (error.kind) {
    case InputSourceErrorKind::keyAlreadyGrabbed:
      return "the shortcut" + which + " is held by another program; close it or choose another shortcut";
    case InputSourceErrorKind::unmappableKey:
      return "the shortcut" + which + " has no key on this keyboard";
    case InputSourceErrorKind::keyboardGrabbed:
      return "another program holds the keyboard";
    case InputSourceErrorKind::extensionMissing:
      return "the X server lacks XInput 2.2";
    case InputSourceErrorKind::connectionLost:
      return "the connection to the X display was lost";
    case InputSourceErrorKind::failed:
      // Leaves the switch for the general message below, which adds the X error code when there is
      // one.
      break;
  }
  return "the keyboard shortcuts could not be set up" +
         (error.xError ? " (X error " + std::to_string(error.xError->errorCode) + ")" : std::string());
}

}  // namespace velkor
