/*
 * Decides what became of a window that was asked to close, and proves that a row's element belongs
 * to a given window number. A close look reads the application's focused window for a prompt, then
 * takes a fresh window server snapshot, then searches the window's own children for a sheet. The
 * identity proof works on a snapshot handed in by the caller instead. In both, what Accessibility
 * says is checked against the window server's list.
 */
#include "activation/WindowCloseObservation.h"

#include <string>

#include "model/ScreenWindowSnapshotReader.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace {

constexpr float closeMessagingTimeout = 0.3f;

std::optional<std::string> readText(const AXElementRef& element, const char* name) {
  auto value = element->copyAttribute(name);
  if (!value) return std::nullopt;
  if (auto text = value.value().string()) return *text;
  return std::nullopt;
}

}  // namespace

std::optional<std::vector<ScreenWindowSnapshot>> WindowProbe::snapshot() const {
  return screenWindowSnapshot(windowServer);
}

WindowCloseLook WindowProbe::persistentCloseObservation(const WindowItem& row) const {
  if (!row.serverWindowID || !row.window) return {WindowCloseObservation::unavailable};
  if (!processCheck.rowIsCurrent(row)) return {WindowCloseObservation::closed};
  const int32_t pid = row.pid();
  AXElementRef application = accessibility.applicationElement(pid);
  // The application may be busy or hung while it closes, so its reads below are bounded.
  application->setMessagingTimeout(closeMessagingTimeout);

  bool ordinaryFocus = false;
  auto focused = application->copyAttribute(ax::focusedWindow);
  if (focused) {
    if (auto element = focused.value().element()) {
      auto prompt = [&] {
        auto number = SpaceWindowIdentity::resolve(accessibility, element);
        // A number of 0 names no window, so the prompt is still reported but without a number.
        if (number == 0u) number.reset();
        return WindowCloseLook{WindowCloseObservation::savePrompt, number};
      };
      auto modal = element->copyAttribute(ax::modal);
      if (modal && modal.value().boolean() == true) return prompt();
      auto role = readText(element, ax::role);
      // A sheet is reported without a number, unlike the modal window and the dialog.
      if (role == ax::sheetRole) return {WindowCloseObservation::savePrompt};
      if (readText(element, ax::subrole) == ax::dialogSubrole) return prompt();
      ordinaryFocus = role == ax::windowRole;
    }
  } else if (focused.error() == AXError::noValue) {
    // Without a focused window, only a list read successfully and found empty counts as ordinary
    // focus. A failed read leaves it false, so the answer below cannot become closed.
    auto windows = application->copyAttribute(ax::windows);
    ordinaryFocus = windows && windows.value().array() && windows.value().array()->empty();
  }

  auto server = snapshot();
  if (!server) return {WindowCloseObservation::unavailable};
  const ScreenWindowSnapshot* match = nullptr;
  int count = 0;
  for (const auto& entry : *server) {
    if (entry.windowID != row.serverWindowID) continue;
    ++count;
    match = &entry;
  }
  // Absence from the snapshot is not enough by itself: with the focus unread or on something other
  // than a plain window, the look stays undecided.
  if (count == 0) return {ordinaryFocus ? WindowCloseObservation::closed : WindowCloseObservation::unavailable};
  // The number must still belong to the row's process; an entry with another pid says nothing
  // about this window.
  if (count > 1 || match->pid != pid) return {WindowCloseObservation::unavailable};

  row.window->setMessagingTimeout(closeMessagingTimeout);
  auto children = row.window->copyAttribute(ax::children);
  if (children) {
    if (auto list = children.value().array()) {
      for (const auto& child : *list) {
        auto element = child.element();
        if (element && readText(element, ax::role) == ax::sheetRole) return {WindowCloseObservation::savePrompt};
      }
    }
  }
  // Unreadable children also end here: the server still lists the window, and no sheet was seen.
  return {WindowCloseObservation::waiting};
}

// Every link must hold: the element resolves to a number, that number equals the row's if it has
// one, the element's pid is the row's, exactly one snapshot entry has both, and the application's
// window list contains the element. A row without a number can thus gain one, while a missing
// snapshot gives none.
std::optional<uint32_t> WindowProbe::workspaceWindowID(
    const WindowItem& row, const std::optional<std::vector<ScreenWindowSnapshot>>& server) const {
  if (!row.window || !processCheck.rowIsCurrent(row)) return std::nullopt;
  auto number = SpaceWindowIdentity::resolve(accessibility, row.window);
  if (!number || (row.serverWindowID && *row.serverWindowID != *number)) return std::nullopt;
  auto owner = row.window->pid();
  if (!owner || owner.value() != row.pid()) return std::nullopt;
  if (!server) return std::nullopt;
  int matches = 0;
  for (const auto& entry : *server)
    if (entry.windowID == number && entry.pid == row.pid()) ++matches;
  if (matches != 1) return std::nullopt;
  AXElementRef application = accessibility.applicationElement(row.pid());
  application->setMessagingTimeout(closeMessagingTimeout);
  auto windows = application->copyAttribute(ax::windows);
  if (!windows || !windows.value().array()) return std::nullopt;
  for (const auto& entry : *windows.value().array())
    if (axEqual(entry.element(), row.window)) return number;
  return std::nullopt;
}

WindowCloseButton WindowProbe::closeButton(const AXElementRef& window) const {
  auto value = window->copyAttribute(ax::closeButton);
  if (!value) {
    // A read that could not complete does not show that the button is absent, so it is kept apart
    // from missing.
    if (value.error() == AXError::cannotComplete) return {WindowCloseButton::Kind::busy, nullptr};
    return {};
  }
  if (auto element = value.value().element()) return {WindowCloseButton::Kind::found, element};
  return {};
}

}  // namespace velkor
