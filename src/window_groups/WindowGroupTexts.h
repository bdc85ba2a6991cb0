#pragma once
// The window groups' own texts.
#include <string>

#include "platform/PreferencesTexts.h"

namespace velkor::WindowGroupTexts {
inline constexpr const char* noWindowsMessage = "No windows available yet";
inline constexpr const char* noWindowsInformative = "Open the switcher again after window names have loaded.";
inline constexpr const char* saveMessage = "Save Window Group";
inline constexpr const char* saveInformative =
    "Choose the windows to save, including their positions, available local document paths, and identifiable "
    "desktops.";
inline constexpr const char* saveButton = "Save";
inline constexpr const char* cancelButton = "Cancel";
inline constexpr const char* enterName = "Enter a group name";
inline constexpr const char* chooseWindow = "Choose at least one window";
inline constexpr const char* nameInformative = "A window group needs a name and at least one selected window.";
inline constexpr const char* replaceInformative = "A group with this name already exists.";
inline constexpr const char* replaceButton = "Replace";
inline constexpr const char* changedWhileSaving = "The group changed while saving. Try again.";
inline constexpr const char* groupChanged = "The group changed. Open it again and try again.";
inline constexpr const char* saved = "Window group saved.";
// The settings file refused the write: said in a toast instead of "saved",
// short enough for its two lines (standard error has the path).
inline std::string notSaved(const PreferencesStatus& status) {
  if (PreferencesTexts::refused(status))
    return "Window group not saved: the settings would be " + PreferencesTexts::shortWriteFailureReason(status) + ".";
  return "Window group not saved (" + PreferencesTexts::shortWriteFailureReason(status) +
         "); Swivane keeps it and tries again with the next change.";
}
inline std::string notDeleted(const PreferencesStatus& status) {
  return "Window group not deleted (" + PreferencesTexts::shortWriteFailureReason(status) + ").";
}
// The stored value exists but cannot be read: nothing is written over it.
inline constexpr const char* storeUnreadable =
    "Saved window groups can\u2019t be read, so nothing was saved. They are kept unchanged under "
    "\u201csavedWindowGroups\u201d in the settings file.";
inline constexpr const char* noGroupsMessage = "No saved window groups";
inline constexpr const char* noGroupsInformative = "Press G in the switcher to save one.";
inline constexpr const char* restoreMessage = "Restore Window Group";
inline constexpr const char* restoreInformative =
    "Open windows will be restored. Missing local documents with known paths will be reopened in their original apps. "
    "Saved positions and identified desktops are applied when possible.";
inline constexpr const char* restoreButton = "Restore";
inline constexpr const char* deleteChoiceButton = "Delete\u2026";
inline constexpr const char* deleteInformative = "This removes the saved group, not its windows.";
inline constexpr const char* deleteButton = "Delete";
inline constexpr const char* summaryMessage = "Window group restore";
inline constexpr const char* applicationGone = "The saved window\u2019s application is no longer available.";
inline constexpr const char* windowUnverified = "Couldn\u2019t verify the saved window to bring it forward.";
inline constexpr const char* documentUnverified = "Couldn\u2019t verify the saved document to bring it forward.";
inline constexpr const char* desktopUnopened = "Couldn\u2019t open the saved window\u2019s desktop.";
inline constexpr const char* groupNamePlaceholder = "Group name";
inline constexpr const char* windowsToInclude = "Windows to include";
inline constexpr const char* selectAll = "Select All";
inline constexpr const char* clear = "Clear";
inline constexpr const char* saveGroupButton = "Save group";
inline constexpr const char* restoreGroupButton = "Restore";
}  // namespace velkor::WindowGroupTexts
