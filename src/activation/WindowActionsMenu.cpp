// The row context menu: which items a row offers, and acting on a choice.
#include "activation/WindowActionTexts.h"
#include "activation/WindowActions.h"
#include "settings/FeatureIds.h"

namespace velkor {

namespace {

// Tells targetIndex whether the choice concerns the whole application rather than one window.
// Closing, minimizing, zooming and full screen count as window actions.
bool isApplicationAction(WindowAction action) {
  return action == WindowAction::hide || action == WindowAction::toggleHidden || action == WindowAction::quit ||
         action == WindowAction::reopen;
}

}  // namespace

// Gives nullopt for an index outside the list, while only part of the list has loaded, or when no
// item applies. With the windowActions feature off, a window row still offers Close, and a row
// without a window gets no menu.
std::optional<WindowContextMenu> WindowActions::installWindowContextMenu(int index, bool includeWindow) {
  const auto& rows = host_.items();
  if (index < 0 || index >= static_cast<int>(rows.size())) return std::nullopt;
  if (host_.partialListLoading()) return std::nullopt;
  // Each item carries this copy of the row and the session, because the list may change while the
  // menu is open.
  const WindowItem row = rows[static_cast<size_t>(index)];
  const Uuid session = host_.sessionID();
  const bool actionsOn = host_.featureEnabled(FeatureId::windowActions);
  WindowContextMenu menu;
  auto add = [&](const char* title, WindowAction action) {
    menu.items.push_back({title, SwitcherContextAction{row, session, action}});
  };
  if (includeWindow && row.representsWindow()) add(WindowActionTexts::closeWindowItem, WindowAction::close);
  if (actionsOn) {
    if (includeWindow && row.representsWindow()) {
      // An unknown minimized state is not true, so it gets the minimize title.
      add(row.minimized == true ? WindowActionTexts::restoreWindowItem : WindowActionTexts::minimizeWindowItem,
          WindowAction::toggleMinimized);
      add(WindowActionTexts::toggleFullScreenItem, WindowAction::toggleFullScreen);
      add(WindowActionTexts::zoomWindowItem, WindowAction::zoom);
    }
    add(row.app->isHidden() ? WindowActionTexts::showApplicationItem : WindowActionTexts::hideApplicationItem,
        WindowAction::toggleHidden);
    add(WindowActionTexts::quitApplicationItem, WindowAction::quit);
    add(WindowActionTexts::reopenApplicationItem, WindowAction::reopen);
  }
  if (menu.items.empty()) return std::nullopt;
  return menu;
}

// Checks everything again, since session, list and settings may have changed after the menu was
// built.
void WindowActions::contextWindowAction(const SwitcherContextAction& chosen) {
  if (!host_.active() || !host_.sessionPersistent() || host_.spaceRefreshPending() || host_.partialListLoading())
    return;
  if (chosen.session != host_.sessionID()) return;
  if (!rowIsCurrent(chosen.item)) return;
  // Close is exempt here, just as it is offered without the feature.
  if (chosen.action != WindowAction::close && !host_.featureEnabled(FeatureId::windowActions)) return;
  // The row is located afresh rather than by its old index, which may now point at a different
  // row.
  auto found = host_.targetIndex(chosen.item, chosen.session, isApplicationAction(chosen.action));
  const auto& rows = host_.items();
  if (!found || *found < 0 || *found >= static_cast<int>(rows.size()) ||
      !rowIsCurrent(rows[static_cast<size_t>(*found)])) {
    host_.showStatusToast(WindowActionTexts::windowGone);
    return;
  }
  host_.setIndex(*found);
  const WindowItem target = rows[static_cast<size_t>(*found)];
  performWindowAction(chosen.action, target);
}

}  // namespace velkor
