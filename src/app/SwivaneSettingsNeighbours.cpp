/*
 * Passes what a settings change asks for on to the part that can do it, keeping no state beyond
 * the parts given at construction. Calls to the controller and the sidebar lock a weak pointer for
 * the length of the call; calls to the panel, the search, the activation and the window test a
 * plain one. When the target is absent a command does nothing, and a query answers nullopt, false
 * or null, so the change handlers need not know which parts the program has.
 */
#include "app/SwivaneSettingsNeighbours.h"

#include "activation/SwitcherActivationAdapters.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "panel/DisplayChoice.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "search/FastSearch.h"
#include "settings_window/SettingsWindow.h"
#include "sidebar/Sidebar.h"

namespace velkor {

void SwivaneSettingsNeighbours::render() {
  // The locked pointer lives until the end of the if statement, so the controller cannot be
  // destroyed in the middle of the call.
  if (auto s = parts_.switcher.lock()) s->render();
}

void SwivaneSettingsNeighbours::repositionVisiblePanels() {
  if (parts_.panel) parts_.panel->repositionVisiblePanels();
}

void SwivaneSettingsNeighbours::cancelScheduledExpansion() {
  if (auto s = parts_.switcher.lock()) s->cancelScheduledExpansion();
}

void SwivaneSettingsNeighbours::scheduleExpansion() {
  if (auto s = parts_.switcher.lock()) s->scheduleExpansion();
}

void SwivaneSettingsNeighbours::setMultiDisplayPrimaryID(std::optional<std::string> displayID) {
  if (auto s = parts_.switcher.lock()) s->setMultiDisplayPrimaryID(std::move(displayID));
}

void SwivaneSettingsNeighbours::setSessionFrontWindowDisplayID(std::optional<std::string> displayID) {
  if (auto s = parts_.switcher.lock()) s->setSessionFrontWindowDisplayID(std::move(displayID));
}

std::optional<std::string> SwivaneSettingsNeighbours::frontmostFrontWindowDisplayID() {
  // Needs both parts: the workspace names the frontmost application, and the panel finds the
  // display of its front window.
  if (!parts_.panel || !parts_.workspace) return std::nullopt;
  return parts_.panel->frontWindowDisplayID(parts_.workspace->frontmostApplication());
}

std::optional<std::string> SwivaneSettingsNeighbours::switcherScreenDisplayID() {
  if (!parts_.panel) return std::nullopt;
  auto screen = parts_.panel->switcherScreen();
  if (!screen) return std::nullopt;
  auto id = DisplayChoice::displayID(*screen);
  // An empty identifier becomes nullopt, so a caller never gets an empty string as a display.
  if (id.empty()) return std::nullopt;
  return id;
}

bool SwivaneSettingsNeighbours::refreshDisplayFilteredSessionIfNeeded() {
  auto s = parts_.switcher.lock();
  // False also when the controller is gone; otherwise the answer is the controller's own.
  return s && s->refreshDisplayFilteredSessionIfNeeded();
}

std::optional<std::string> SwivaneSettingsNeighbours::currentNotice() {
  auto s = parts_.switcher.lock();
  // A controller that is gone and a session without a notice give the same nullopt.
  return s ? s->session().currentNotice : std::nullopt;
}

void SwivaneSettingsNeighbours::renderNoticeOne(const std::string& notice) {
  if (auto s = parts_.switcher.lock()) s->renderNoticeOne(notice);
}

void SwivaneSettingsNeighbours::renderMirrors(const std::string& notice) {
  // The expanded process is taken from what the controller last recorded as rendered, so the
  // caller supplies the notice alone.
  if (auto s = parts_.switcher.lock()) s->renderMirrors(s->expansion().renderedExpandedPID, notice);
}

bool SwivaneSettingsNeighbours::sidebarPanelVisible() {
  auto s = parts_.sidebar.lock();
  return s && s->panelVisible();
}

void SwivaneSettingsNeighbours::raiseSidebarGeneration() {
  // The counter only goes up here, say from 4 to 5, so a number noted before the call no longer
  // matches.
  if (auto s = parts_.sidebar.lock()) ++s->sidebarGeneration;
}

void SwivaneSettingsNeighbours::forgetSidebarLastRefresh() {
  if (auto s = parts_.sidebar.lock()) s->sidebarLastRefresh = 0;
}

void SwivaneSettingsNeighbours::clearSidebarHandles() {
  if (auto s = parts_.sidebar.lock()) s->sidebarHandles.clear();
}

void SwivaneSettingsNeighbours::clearSidebarPreviewCache() {
  // Empties the cache on the sidebar itself; the previews its controller holds are dropped by
  // clearSidebarPreviews(). Switching thumbnails off calls both.
  if (auto s = parts_.sidebar.lock()) s->sidebarPreviewCache.clear();
}

void SwivaneSettingsNeighbours::showEmptySidebarRows() {
  // Goes straight to the sidebar's controller with an empty list; the handles and the preview
  // cache are left as they are and have their own calls.
  if (auto s = parts_.sidebar.lock()) s->controller().update({}, 0);
}

void SwivaneSettingsNeighbours::clearSidebarPreviews() {
  if (auto s = parts_.sidebar.lock()) s->controller().clearPreviews();
}

void SwivaneSettingsNeighbours::setSidebarLargePreviews(bool large) {
  if (auto s = parts_.sidebar.lock()) s->controller().setLargePreviews(large);
}

void SwivaneSettingsNeighbours::setSidebarPreferredWidth(double width) {
  if (auto s = parts_.sidebar.lock()) s->controller().setPreferredWidth(width);
}

void SwivaneSettingsNeighbours::showSidebar() {
  if (auto s = parts_.sidebar.lock()) s->showSidebar();
}

void SwivaneSettingsNeighbours::refreshSidebar() {
  // Does not ask whether the panel is visible; the thumbnail switch checks sidebarPanelVisible()
  // before it calls this.
  if (auto s = parts_.sidebar.lock()) s->refreshSidebar();
}

void SwivaneSettingsNeighbours::configureSidebar() {
  if (auto s = parts_.sidebar.lock()) s->configureSidebar();
}

void SwivaneSettingsNeighbours::reorderSidebarRows() {
  if (auto s = parts_.sidebar.lock()) s->reorderSidebarRows();
}

void SwivaneSettingsNeighbours::refreshSidebarSettings() {
  // The Sidebar tab's enabled states follow the same refresh as the other tabs.
  if (parts_.window) parts_.window->refreshFeatureControls();
}

void SwivaneSettingsNeighbours::renewSearchPersistenceGeneration() {
  if (parts_.activation) parts_.activation->renewSearchPersistenceGeneration();
}

void SwivaneSettingsNeighbours::clearSearchChoices() {
  // The same choices that the window's own clearSearchChoices callback empties.
  if (parts_.search) parts_.search->searchChoices().clear();
}

SettingControl* SwivaneSettingsNeighbours::persistSearchControl() {
  // Null without a window, so the caller must check before using the control.
  return parts_.window ? parts_.window->persistSearchControl() : nullptr;
}

bool SwivaneSettingsNeighbours::fastSearchModifierKnown(const std::string& name) {
  // Tells only whether the name is one the fast search recognises; the modifier found is dropped.
  return FastSearch::modifier(name).has_value();
}

void SwivaneSettingsNeighbours::refreshFeatureControls() {
  if (parts_.window) parts_.window->refreshFeatureControls();
}

void SwivaneSettingsNeighbours::refreshPluginSettings() {
  if (parts_.window) parts_.window->refreshPluginSettings();
}

void SwivaneSettingsNeighbours::setAutomaticUpdateChecks(bool /*enabled*/) {
  // No checker runs in this build, so its checkbox is off and disabled: there
  // is no setting to keep.
}

}  // namespace velkor
