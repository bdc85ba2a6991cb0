/*
 * Zooms the focused window of the frontmost application and afterwards reopens the persistent
 * switcher on a suitable row. The zoom alternates between executors: Accessibility calls are
 * posted to the background, while controller state, toasts and the completion are handled on the
 * main loop. Because the user may act between steps, the activation generation and a shared gate
 * are checked again along the way. The restore is a separate call that takes the session and
 * generation it was meant for and does nothing once either has changed.
 */
#include "activation/ActivationController.h"
#include "activation/ActivationTexts.h"
#include "activation/WindowActionPolicy.h"
#include "activation/WindowZoomTitles.h"

namespace velkor {

namespace {

std::vector<AXElementRef> children(const AXElementRef& element) {
  std::vector<AXElementRef> out;
  auto value = element->copyAttribute(ax::children);
  if (!value || !value.value().array()) return out;
  for (const auto& child : *value.value().array()) {
    auto e = child.element();
    // One child that is no element discards the whole list, so callers do not search a partial
    // one.
    if (!e) return {};  // not a list of elements
    out.push_back(std::move(e));
  }
  return out;
}

std::optional<std::string> titleOf(const AXElementRef& element) {
  auto value = element->copyAttribute(ax::title);
  if (!value || !value.value().string()) return std::nullopt;
  return *value.value().string();
}

// The one enabled zoom item of the application's one window menu.
AXElementRef findZoomItem(const AXElementRef& application) {
  auto bar = application->copyAttribute(ax::menuBar);
  if (!bar) return nullptr;
  auto menuBar = bar.value().element();
  if (!menuBar) return nullptr;
  std::vector<AXElementRef> windowMenus;
  for (const auto& menu : children(menuBar)) {
    auto title = titleOf(menu);
    if (title && WindowZoomTitles::isWindowMenuTitle(*title)) windowMenus.push_back(menu);
  }
  // Two menus with a known window menu title are as useless as none: the item could come from the
  // wrong one.
  if (windowMenus.size() != 1) return nullptr;
  const std::string menuTitle = titleOf(windowMenus.front()).value_or("");
  std::vector<AXElementRef> items;
  for (const auto& menu : children(windowMenus.front())) {
    // The items sit two levels down: the menu bar entry holds a menu, and that menu holds the
    // items.
    for (auto& item : children(menu)) items.push_back(std::move(item));
  }
  std::vector<AXElementRef> zoomItems;
  for (const auto& item : items) {
    auto title = titleOf(item);
    // The item is judged together with its menu's title: under "Fenster" only "Zoomen" matches,
    // not "Zoom".
    if (title && WindowZoomTitles::isZoomItemTitle(menuTitle, *title)) zoomItems.push_back(item);
  }
  if (zoomItems.size() != 1) return nullptr;
  auto enabled = zoomItems.front()->copyAttribute(ax::enabled);
  if (!enabled || enabled.value().boolean() != true) return nullptr;
  return zoomItems.front();
}

}  // namespace

// The completion does not run on every path. It is skipped when the first check fails and when a
// later step finds the request out of date; it gets false when no menu item was found, and
// otherwise the outcome of the zoom. Callers must not wait for it.
void ActivationController::zoomFocusedWindow(const WindowItem& row, std::function<void(bool)> completion) {
  if (!row.window || !check_.rowIsCurrent(row) || targetIsFrontmost(row) != true) return;
  const Uuid generation = state.activationGeneration;
  auto gate = std::make_shared<WindowActivationGate>();
  // The state and the posted steps share this gate, so cancelling it through the state also
  // reaches a step in the background.
  state.activationGate = gate;

  // The posted steps do not keep the controller alive. The loop, executor and Accessibility are
  // held as plain pointers and must outlive them; the process check is copied, since the
  // background step uses it without the controller.
  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  Executor* background = &executors_.userInitiated;
  ProcessCheck check = check_;
  Accessibility* accessibility = &platform_.accessibility;
  const bool direct = accessibility->zoomsWindowsDirectly();
  auto stillCurrent = [gate, generation, row](ActivationController& self) {
    return self.state.activationGeneration == generation && !gate->isCancelled() && self.check_.rowIsCurrent(row) &&
           self.targetIsFrontmost(row) == true;
  };

  background->post([=] {
    auto application = accessibility->applicationElement(row.pid());
    application->setMessagingTimeout(messagingTimeout);
    // Only a desktop without a zoom request (the simulated one) is zoomed
    // through the application's real menus, its zoom item found by title.
    AXElementRef zoomItem = direct ? nullptr : findZoomItem(application);
    main->post([=] {
      auto self = weak.lock();
      if (!self || !stillCurrent(*self)) return;
      if (!direct && !zoomItem) {
        self->state.activationGate.reset();
        self->toast(ActivationTexts::zoomUnavailable);
        if (completion) completion(false);
        return;
      }
      background->post([=] {
        auto focused = application->copyAttribute(ax::focusedWindow);
        // The menu item acts on whichever window has the focus, so the focus is read again right
        // before the zoom and must be on the row's window.
        const bool targetFocused = focused && axEqual(focused.value().element(), row.window);
        // Stays in place when the zoom is not attempted, so a lost focus is reported like a
        // refused zoom.
        AXError outcome = AXError::invalidUIElement;
        if (!gate->isCancelled() && check.rowIsCurrent(row) && targetFocused) {
          outcome = direct ? accessibility->zoomWindow(row.window) : zoomItem->performAction(ax::pressAction);
        }
        main->post([=] {
          auto self = weak.lock();
          // The frontmost check is left out here: the zoom has been tried, and its outcome is due
          // even if another application has come forward.
          if (!self || self->state.activationGeneration != generation || gate->isCancelled()) return;
          self->state.activationGate.reset();
          if (outcome != AXError::success) self->toast(ActivationTexts::zoomFailed);
          if (completion) completion(outcome == AXError::success);
        });
      });
    });
  });
}

void ActivationController::restorePersistentSwitcherAfterZoom(const WindowItem& row, const std::string& preference,
                                                              const Uuid& session, const Uuid& generation) {
  auto s = switcher();
  if (!s || s->active() || !s->session().sessionPersistent || s->session().sessionID != session ||
      state.activationGeneration != generation) {
    return;
  }
  if (!PostActionSelection::isOption(preference)) return;
  if (!check_.rowIsCurrent(row) || targetIsFrontmost(row) != true) return;
  std::optional<int> match;
  const auto& items = s->session().items;
  for (size_t i = 0; i < items.size(); ++i) {
    const auto& other = items[i];
    // The process identity is compared as well, since a pid can be reused by a later process.
    if (other.pid() != row.pid() || other.processIdentity != row.processIdentity) continue;
    bool same = false;
    if (other.window && row.window) {
      same = axEqual(other.window, row.window);
    } else if (!other.window && !row.window) {
      // Rows without a window match if neither has a cold candidate or both carry the same
      // candidate id. A row with a window does not match one without.
      same = (!other.coldCandidate && !row.coldCandidate) ||
             (other.coldCandidate && row.coldCandidate && other.coldCandidate->id == row.coldCandidate->id);
    }
    if (!same) continue;
    // Nothing has been changed yet at this point, so an ambiguous match leaves the switcher as it
    // was.
    if (match) return;  // ambiguous
    match = static_cast<int>(i);
  }
  if (!match) return;
  s->setActive(true);
  s->select(*match);
  if (s->search().searching) {
    if (peers_.search) peers_.search->updateSearch(false);
    s->restoreSearchWindowAfterRefresh(row, s->search().combinedSearchVisible);
  }
  const auto visible = s->visibleIndices();
  auto at = std::find(visible.begin(), visible.end(), *match);
  if (at != visible.end()) {
    const auto position = at - visible.begin();
    // The preference works on positions among the visible rows, not on item indices. With visible
    // rows 2, 5 and 7 and a match on 5, the position is 1 of 3; an answer of 2 selects item 7.
    if (auto q = PostActionSelection::index(position, static_cast<int64_t>(visible.size()), preference)) {
      const int chosen = visible[static_cast<size_t>(*q)];
      s->selectSearchWindow(chosen);
    }
  }
  s->render();
  s->scheduleExpansion();
}

}  // namespace velkor
