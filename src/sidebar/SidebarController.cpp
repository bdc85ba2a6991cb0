/*
 * Keeps the sidebar's rows and look, and draws them on its own surface and, when all displays are
 * shown, through one mirror controller for each other screen. Rows come in by update() or
 * reorder(), applyPresentation() divides them among the screens, and render() hands a scene to the
 * surface, which is created at the first drawing. Changes that arrive under an open context menu
 * are noted in `menuNeedsRefresh_` and drawn after it closes. Gestures come back from the surface
 * and reach the owner's callbacks only for rows shown at that moment.
 */
#include "sidebar/SidebarController.h"

#include <algorithm>

namespace velkor {

SidebarController::SidebarController(const Screens& screens, SidebarSurfaceFactory factory, Post post,
                                     std::function<void(const std::string&)> onActivate)
    : SidebarController(screens, std::move(factory), std::move(post), std::move(onActivate), nullptr) {}

SidebarController::SidebarController(const Screens& screens, SidebarSurfaceFactory factory, Post post,
                                     std::function<void(const std::string&)> onActivate, SidebarController* primary)
    : screens_(screens),
      factory_(std::move(factory)),
      post_(std::move(post)),
      onActivate_(std::move(onActivate)),
      primary_(primary) {}

// Holds one reading of the screens for the length of a call, so its steps all see the same layout.
// Scopes nest: the outermost fills the cache and is the one to clear it, so update() and the
// ownScreen() call inside it share a single reading. A mirror is a controller of its own and has
// its own cache.
SidebarController::ScreenScope::ScreenScope(const SidebarController& c) : controller(c) {
  if (controller.screenCache_) return;
  controller.screenCache_ = controller.screens_.screens();
  owner = true;
}

SidebarController::ScreenScope::~ScreenScope() {
  if (owner) controller.screenCache_.reset();
}

std::vector<Screen> SidebarController::allScreens() const { return screenCache_ ? *screenCache_ : screens_.screens(); }

// `alive_` is set to false first, so a catch-up still waiting in the main loop does not touch this
// object.
SidebarController::~SidebarController() {
  *alive_ = false;
  mirrors_.clear();
  if (surface_) surface_->orderOut();
}

// `order` receives the ids as they were read and returns them in the order to show. If the result
// cannot be applied to the rows, they stay as read. A negative unknown count becomes 0.
void SidebarController::update(const std::vector<SidebarWindowSnapshot>& rows, int unknownCount, const Order& order) {
  ScreenScope scope(*this);
  sourceSnapshots_ = SidebarSnapshotSet::normalized(rows);
  sourceOrder_.clear();
  for (const auto& row : sourceSnapshots_) sourceOrder_.push_back(row.id);
  sourceUnknownCount_ = std::max(unknownCount, 0);
  if (order)
    if (auto ordered = SidebarPresentation::reordered(sourceSnapshots_, order(sourceOrder_)))
      sourceSnapshots_ = std::move(*ordered);
  applyPresentation();
}

// False means the ids do not fit the present rows and nothing was changed. An order that is
// already in place returns true without a redraw.
bool SidebarController::reorder(const std::vector<std::string>& ids) {
  ScreenScope scope(*this);
  auto rows = SidebarPresentation::reordered(sourceSnapshots_, ids);
  if (!rows) return false;
  if (ids == orderedIDs()) return true;
  sourceSnapshots_ = std::move(*rows);
  applyPresentation();
  return true;
}

std::vector<std::string> SidebarController::orderedIDs() const {
  std::vector<std::string> ids;
  for (const auto& row : sourceSnapshots_) ids.push_back(row.id);
  return ids;
}

std::optional<Screen> SidebarController::ownScreen() const {
  for (const auto& screen : allScreens()) {
    // Without a stored number this looks for a screen whose id is 0, since showSingle() stores no
    // number for such a screen.
    if (screenNumber_ ? screen.id == *screenNumber_ : screen.id == 0) return screen;
  }
  return std::nullopt;
}

// Works from the full source rows each time, so a row can move from one screen's share to
// another's. Mirrors receive a share that is already cut to their screen and draw it themselves if
// they are visible.
void SidebarController::applyPresentation() {
  const auto all = allScreens();
  const ScreenSpace space = screens_.space();
  auto own =
      SidebarPresentation::rowsFor(sourceSnapshots_, sourceUnknownCount_, partitionByDisplay_, ownScreen(), space);
  snapshots_ = std::move(own.rows);
  unknownCount_ = own.unknownCount;
  for (auto& [number, mirror] : mirrors_) {
    std::optional<Screen> screen;
    for (const auto& s : all)
      if (s.id == number) screen = s;
    auto rows = SidebarPresentation::rowsFor(sourceSnapshots_, sourceUnknownCount_, partitionByDisplay_, screen, space);
    mirror->update(rows.rows, rows.unknownCount);
  }
  deferredRender();
}

// A hidden panel needs no drawing, because showSingle() renders before it brings the surface up.
// Under an open menu the redraw is only noted, so the rows do not change beneath it.
void SidebarController::deferredRender() {
  if (!isVisible()) return;
  if (contextMenuTracking()) {
    menuNeedsRefresh_ = true;
    return;
  }
  render(std::nullopt);
}

// The screen is the given one, else the panel's own, then the main one, then the first. With no
// screen at all the surface is taken off.
void SidebarController::render(const std::optional<Screen>& given) {
  std::optional<Screen> screen = given ? given : ownScreen();
  const auto all = allScreens();
  if (!screen) {
    for (const auto& s : all)
      if (s.isMain) screen = s;
  }
  if (!screen && !all.empty()) screen = all.front();
  if (!screen) {
    if (surface_) surface_->orderOut();
    return;
  }
  // The surface is made when it is first needed, so a sidebar that is never shown creates none.
  if (!surface_) {
    SidebarGestures gestures;
    gestures.click = [this](const std::string& id) { activate(id); };
    gestures.close = [this](const std::string& id) { close(id); };
    gestures.menuAction = [this](const std::string& id, WindowAction action) { contextAction(id, action); };
    gestures.menuOpened = [this] { ownContextMenuTracking_ = true; };
    gestures.menuClosed = [this] { menuDidClose(); };
    surface_ = factory_(std::move(gestures));
  }
  // Closing and the window actions are offered only where the owner has set the matching callback.
  SidebarScene scene{snapshots_,
                     unknownCount_,
                     edge_,
                     largePreviews_,
                     preferredWidth_,
                     static_cast<bool>(onClose),
                     windowActionsEnabled_ && static_cast<bool>(onAction),
                     screens_.space()};
  surface_->render(scene, *screen);
}

bool SidebarController::showSingle(const std::optional<Screen>& given, SidebarEdge edge) {
  std::optional<Screen> screen = given;
  const auto all = allScreens();
  if (!screen)
    for (const auto& s : all)
      if (s.isMain) screen = s;
  if (!screen && !all.empty()) screen = all.front();
  if (!screen) return false;
  // An id of 0 cannot tell screens apart, so no number is kept. isDisplayed() then answers false
  // even while the panel is up.
  screenNumber_ = screen->id == 0 ? std::nullopt : std::optional<uint32_t>(screen->id);
  edge_ = edge;
  render(*screen);
  if (!surface_) return false;
  surface_->orderFront();
  return surface_->isVisible();
}

// Fails before changing anything if the primary screen has no usable id, because mirrors are told
// apart by screen number.
bool SidebarController::showOnAllDisplays(const std::optional<Screen>& given, SidebarEdge edge, bool filterByDisplay) {
  ScreenScope scope(*this);
  const auto all = allScreens();
  std::optional<Screen> primary = given ? given : (all.empty() ? std::nullopt : std::optional<Screen>(all.front()));
  if (!primary || primary->id == 0) return false;
  screenNumber_ = primary->id;
  edge_ = edge;
  partitionByDisplay_ = filterByDisplay;
  showsAllDisplays_ = true;
  std::vector<uint32_t> others;
  for (const auto& s : all)
    if (s.id != 0 && s.id != primary->id) others.push_back(s.id);
  // Mirrors that still fit are kept with their surfaces. With screens 1, 2 and 3 and primary 2,
  // the mirrors are 1 and 3; if the primary becomes 1, mirror 1 goes, 3 stays and 2 is added.
  for (auto it = mirrors_.begin(); it != mirrors_.end();) {
    if (std::find(others.begin(), others.end(), it->first) == others.end()) {
      it->second->removeMirrors();
      if (it->second->surface_) it->second->surface_->orderOut();
      it = mirrors_.erase(it);
    } else {
      ++it;
    }
  }
  for (uint32_t number : others) {
    if (mirrors_.contains(number)) continue;
    auto mirror =
        std::unique_ptr<SidebarController>(new SidebarController(screens_, factory_, post_, onActivate_, this));
    // A new mirror copies the primary's callbacks and settings here. Later changes of the settings
    // reach it through the setters, which pass them on.
    mirror->onClose = onClose;
    mirror->onAction = onAction;
    mirror->windowActionsEnabled_ = windowActionsEnabled_;
    mirror->setPreferredWidth(preferredWidth_);
    mirror->setLargePreviews(largePreviews_);
    mirrors_[number] = std::move(mirror);
  }
  // The rows are divided before any panel is shown, so a new mirror comes up with its own share.
  applyPresentation();
  const bool result = showSingle(*primary, edge);
  for (const auto& s : all)
    if (auto found = mirrors_.find(s.id); found != mirrors_.end()) found->second->showSingle(s, edge);
  return result;
}

// The mirrors go first, which also ends the division by display, so applyPresentation() gives this
// one panel the full list again.
void SidebarController::show(const std::optional<Screen>& screen, SidebarEdge edge) {
  ScreenScope scope(*this);
  removeMirrors();
  applyPresentation();
  showSingle(screen, edge);
}

// Only the panels go away. The source rows are kept, so clearing them takes an update() with none.
void SidebarController::hide() {
  ScreenScope scope(*this);
  removeMirrors();
  applyPresentation();
  if (surface_) surface_->orderOut();
}

void SidebarController::removeMirrors() {
  for (auto& [number, mirror] : mirrors_) {
    mirror->removeMirrors();
    if (mirror->surface_) mirror->surface_->orderOut();
  }
  mirrors_.clear();
  partitionByDisplay_ = false;
  showsAllDisplays_ = false;
}

bool SidebarController::isVisible() const { return surface_ && surface_->isVisible(); }

std::optional<Rect> SidebarController::frame() const {
  if (!isVisible()) return std::nullopt;
  return surface_->frame();
}

std::optional<Screen> SidebarController::displayedScreen() const {
  if (!isVisible() || !screenNumber_) return std::nullopt;
  for (const auto& s : allScreens())
    if (s.id == *screenNumber_) return s;
  return std::nullopt;
}

bool SidebarController::isDisplayed(const Screen& screen) const {
  return isVisible() && screenNumber_ && screen.id == *screenNumber_;
}

// A menu on any mirror counts as well, so the primary holds back its redraw while one is open on
// another screen.
bool SidebarController::contextMenuTracking() const {
  if (ownContextMenuTracking_) return true;
  return std::any_of(mirrors_.begin(), mirrors_.end(), [](const auto& m) { return m.second->contextMenuTracking(); });
}

void SidebarController::setWindowActionsEnabled(bool enabled) {
  ScreenScope scope(*this);
  if (enabled == windowActionsEnabled_) return;
  windowActionsEnabled_ = enabled;
  for (auto& [number, mirror] : mirrors_) mirror->setWindowActionsEnabled(enabled);
  deferredRender();
}

void SidebarController::setLargePreviews(bool large) {
  ScreenScope scope(*this);
  if (large == largePreviews_) return;
  largePreviews_ = large;
  for (auto& [number, mirror] : mirrors_) mirror->setLargePreviews(large);
  deferredRender();
}

void SidebarController::setPreferredWidth(double width) {
  ScreenScope scope(*this);
  // The width is clamped before it is compared, so two requests that end at the same limit cause
  // no second redraw.
  const double clamped = SidebarPresentation::clampWidth(width);
  if (clamped == preferredWidth_) return;
  preferredWidth_ = clamped;
  for (auto& [number, mirror] : mirrors_) mirror->setPreferredWidth(clamped);
  deferredRender();
}

void SidebarController::clearPreviews() {
  ScreenScope scope(*this);
  // Previews are removed from the source rows, from which the primary's and the mirrors' shares
  // are then made anew.
  for (auto& row : sourceSnapshots_) {
    row.preview.reset();
    row.previewIsLast = false;
  }
  applyPresentation();
}

// A gesture can come from a scene drawn before the last change, so its id is checked against the
// rows this panel has now, not against the full source list.
bool SidebarController::presents(const std::string& id) const {
  return std::any_of(snapshots_.begin(), snapshots_.end(), [&](const auto& row) { return row.id == id; });
}

void SidebarController::activate(const std::string& id) {
  if (isVisible() && presents(id) && onActivate_) onActivate_(id);
}

void SidebarController::close(const std::string& id) {
  if (isVisible() && presents(id) && onClose) onClose(id);
}

void SidebarController::contextAction(const std::string& id, WindowAction action) {
  if (!isVisible() || !presents(id)) return;
  // Closing takes the owner's close callback and works even while the window actions are turned
  // off.
  if (action == WindowAction::close) {
    if (onClose) onClose(id);
  } else if (windowActionsEnabled_ && onAction) {
    onAction(id, action);
  }
}

// The menu counts as closed at once, but the catch-up is posted, so the surface is not redrawn
// from within its own callback.
void SidebarController::menuDidClose() {
  ownContextMenuTracking_ = false;
  std::weak_ptr<bool> alive = alive_;
  post_([this, alive] {
    if (auto a = alive.lock(); a && *a) catchUpAfterMenu();
  });
}

void SidebarController::catchUpAfterMenu() {
  ScreenScope scope(*this);
  if (primary_) {
    // A mirror's menu lets the primary catch up and reach the owner.
    if (menuNeedsRefresh_ && !contextMenuTracking()) {
      menuNeedsRefresh_ = false;
      if (isVisible()) render(std::nullopt);
    }
    primary_->catchUpAfterMenu();
    return;
  }
  // The held redraw is done only when no other menu is open; until then the note stays set for the
  // next one that closes.
  if (menuNeedsRefresh_ && !contextMenuTracking()) {
    menuNeedsRefresh_ = false;
    if (isVisible()) render(std::nullopt);
  }
  if (onContextMenuClosed) onContextMenuClosed();
}

}  // namespace velkor
