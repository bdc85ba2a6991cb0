/*
 * Turns clicks on the panel's buttons into calls on the activation, the switcher and the window
 * groups, and builds row menus and thumbnail buttons for the panel to show. A button carries the
 * item and session it was drawn with, and both travel with the click so that the row can be looked
 * up again. A menu is returned as titles plus callbacks: opened gives up the session's keyboard
 * grab, chosen runs the action, closed handles postponed work and then takes the grab back.
 */
#include "app/SwivanePanelInteraction.h"

#include "activation/ActivationController.h"
#include "activation/WindowActions.h"
#include "activation/WindowContextMenu.h"
#include "core/Switcher.h"
#include "panel/ResultClicks.h"
#include "window_groups/WindowGroups.h"

namespace velkor {

namespace {

// Carries the row and session as drawn; the identifier stays empty except for thumbnail buttons.
TargetButton targetButton(const ButtonSpec& spec, std::optional<std::string> identifier = std::nullopt) {
  return TargetButton{spec.boundItem, spec.session, std::move(identifier)};
}

// The items member points into the live session and is no copy, so a view is built for one call
// and must not be kept.
ResultClicks::SessionView sessionView(const Switcher& s) {
  ResultClicks::SessionView view;
  view.active = s.active();
  view.sessionPersistent = s.session().sessionPersistent;
  view.searching = s.search().searching;
  view.combinedSearchVisible = s.search().combinedSearchVisible;
  view.sessionID = s.session().sessionID;
  view.index = s.session().index;
  view.items = &s.session().items;
  view.expandedPID = s.expansion().expandedPID;
  return view;
}

}  // namespace

void SwivanePanelInteraction::attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation,
                                     std::weak_ptr<WindowActions> actions) {
  switcher_ = std::move(switcher);
  activation_ = std::move(activation);
  actions_ = std::move(actions);
}

void SwivanePanelInteraction::buttonClicked(const ButtonSpec& spec) {
  auto activation = activation_.lock();
  auto s = switcher_.lock();
  if (!activation || !s) return;
  switch (spec.action) {
    case ButtonAction::clickApp: activation->clickApp(targetButton(spec)); return;
    case ButtonAction::clickWindow: activation->clickWindow(targetButton(spec)); return;
    case ButtonAction::clickCloseWindow: activation->clickCloseWindow(targetButton(spec)); return;
    case ButtonAction::clickCombinedSearch: {
      // Rows looked up here carry the session open now, not the one the button was drawn in;
      // clickCombinedSearch() gets both, through the view and the spec.
      auto targetIndex = [&](const WindowItem& item, bool allowAppFallback) {
        return activation->targetIndex(TargetButton{item, s->session().sessionID, std::nullopt}, allowAppFallback);
      };
      // A copy, so a click that is turned down leaves the switcher's own results alone. An
      // accepted one sets the row through selectCombinedRow() before finish(true), which must find
      // it selected.
      BrowserSearchResults combined = s->search().combinedSearch;
      if (ResultClicks::clickCombinedSearch(sessionView(*s), spec, combined, targetIndex)) {
        s->selectCombinedRow(combined.selected);
        activation->finish(true);
      }
      return;
    }
    case ButtonAction::clickBrowserTray: {
      // A null browserTabs_ yields an empty list, so the click has no tabs to choose from.
      auto tabs = [this](int32_t pid) {
        return browserTabs_ ? browserTabs_->browserTabs(pid) : std::vector<BrowserBridgeResult>{};
      };
      if (auto tab = ResultClicks::clickBrowserTray(sessionView(*s), spec, tabs)) {
        s->setSelectedBrowserTab(*tab);
        activation->finish(true);
      }
      return;
    }
    case ButtonAction::saveGroup:
      // The groups are attached separately and may be absent, and then the click does nothing. The
      // check at the top still applies: the switcher and activation must be alive too.
      if (auto groups = groups_.lock()) groups->saveGroupFromSwitcher();
      return;
    case ButtonAction::restoreGroup:
      if (auto groups = groups_.lock()) groups->restoreGroupFromSwitcher();
      return;
  }
}

std::optional<PanelMenu> SwivanePanelInteraction::contextMenu(const ButtonSpec& spec) {
  auto s = switcher_.lock();
  auto activation = activation_.lock();
  auto actions = actions_.lock();
  if (!s || !activation || !actions || !spec.contextMenu || !spec.boundItem) return std::nullopt;
  // The row as drawn, found again: the list may have changed since.
  const auto index = activation->targetIndex(targetButton(spec), !spec.boundItem->representsWindow());
  // The lookup allows an app fallback only for a bound item that represents no window. A window's
  // row that is no longer found gets no menu, rather than one for another row.
  if (!index) return std::nullopt;
  auto model = actions->installWindowContextMenu(*index, spec.contextMenu->includeWindow);
  if (!model) return std::nullopt;
  PanelMenu menu;
  std::vector<SwitcherContextAction> choices;
  // Titles and actions are pushed in step, so the index the menu reports picks the matching
  // action. With three items, 0 to 2 run one and 3 is ignored.
  for (auto& item : model->items) {
    menu.items.push_back({item.title, true});
    choices.push_back(std::move(item.action));
  }
  std::weak_ptr<WindowActions> weakActions = actions;
  menu.chosen = [weakActions, choices = std::move(choices)](size_t i) {
    auto a = weakActions.lock();
    if (a && i < choices.size()) a->contextWindowAction(choices[i]);
  };
  std::weak_ptr<Switcher> weak = s;
  // Copied, so that the callbacks need nothing from this object once the menu has been handed out.
  auto grab = keyboardGrab_;
  menu.opened = [weak, grab] {
    auto owner = weak.lock();
    if (!owner) return;
    contextMenuWillOpen(*owner);
    // The session's grab would keep every key from the menu, which takes the
    // keyboard as it shows: Escape, the arrows and Return are the menu's.
    if (grab && owner->active()) grab(false);
  };
  // The choice must still see what was postponed while the menu was open.
  // The session (when the choice left it open) takes the keyboard back once
  // the menu has let go of it.
  menu.closed = [weak, grab] {
    contextMenuDidClose(weak);
    auto owner = weak.lock();
    if (grab && owner && owner->active()) grab(true);
  };
  return menu;
}

void SwivanePanelInteraction::contextMenuWillOpen(Switcher& switcher) { switcher.contextMenuWillOpen(); }

void SwivanePanelInteraction::contextMenuDidClose(const std::weak_ptr<Switcher>& weak) {
  auto s = weak.lock();
  if (!s) return;
  const auto waiting = s->contextMenuDidClose();
  if (waiting == Switcher::WaitingRefresh::space) {
    // The refresh is posted rather than run inside the close, and the weak pointer is locked again
    // in the task because the switcher may be gone by then.
    s->executors().main.post([weak] {
      if (auto owner = weak.lock()) owner->activeSpaceDidChange();
    });
    return;
  }
  if (waiting == Switcher::WaitingRefresh::accessibility) {
    s->executors().main.post([weak] {
      auto owner = weak.lock();
      // The session may have ended between the post and this task; there is nothing to redraw
      // then.
      if (!owner || !owner->active()) return;
      owner->renderUnlessMenuOpen();
    });
  }
}

std::vector<ThumbnailActionSpec> SwivanePanelInteraction::thumbnailActions(const ThumbnailActionsHook& hook,
                                                                           const Size& cell) {
  std::vector<ThumbnailActionSpec> out;
  auto s = switcher_.lock();
  auto activation = activation_.lock();
  if (!s || !activation) return out;
  const auto& items = s->session().items;
  // With four items, indexes 0 to 3 pass, while -1 and 4 give an empty list. The item lookup below
  // relies on this check.
  if (hook.index < 0 || static_cast<size_t>(hook.index) >= items.size()) return out;
  for (auto& b : activation->thumbnailActions(cell, hook.index, hook.includeClose)) {
    ThumbnailActionSpec spec;
    spec.title = b.title;
    spec.identifier = b.identifier;
    spec.accessibilityLabel = b.accessibilityLabel;
    spec.frame = b.frame;
    // The identifier decides what the click does; the action only names it.
    spec.button.action = b.identifier == "w" ? ButtonAction::clickCloseWindow : ButtonAction::clickWindow;
    spec.button.tag = hook.index;
    // Session and item are stamped on the button now, so that a later click names the row as it
    // was drawn even if the list has changed.
    spec.button.session = s->session().sessionID;
    spec.button.boundItem = items[static_cast<size_t>(hook.index)];
    out.push_back(std::move(spec));
  }
  return out;
}

void SwivanePanelInteraction::thumbnailActionClicked(const ButtonSpec& spec, const std::string& identifier) {
  auto activation = activation_.lock();
  if (!activation) return;
  // The same identifier test as in thumbnailActions(); the two must agree, or a button's action
  // would not match what its click does.
  if (identifier == "w")
    activation->clickCloseWindow(targetButton(spec, identifier));
  else
    activation->clickThumbnailAction(targetButton(spec, identifier));
}

}  // namespace velkor
