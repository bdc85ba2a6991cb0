#include "panel/qt/QtSwitcherPanel.h"

#include <QCoreApplication>
#include <QEvent>

#include "core/Switcher.h"
#include "panel/MirrorPlan.h"
#include "panel/PanelLayouts.h"
#include "panel/SelectionAccessibility.h"
#include "panel/StatusFeedbackLayout.h"
#include "panel/qt/QtDisplayScale.h"
#include "panel/qt/QtPanelGeometry.h"
#include "panel/qt/SceneScrollArea.h"
#include "platform/PreferenceReaders.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

const Rect noScreenPanelArea{{0, 0}, {1200, 800}};

}  // namespace

QtSwitcherPanel::QtSwitcherPanel(QtSwitcherPanelDeps deps) : deps_(std::move(deps)) {}

QtSwitcherPanel::~QtSwitcherPanel() { *alive_ = false; }

PanelAppearance QtSwitcherPanel::appearance() const {
  const Preferences& prefs = deps_.preferences;
  const PluginSettingsSource& plugins = deps_.plugins;
  return PanelAppearance(
      prefs, plugins,
      [&prefs, &plugins](const std::string& id) {
        return plugins.feature(id) && readBool(prefs.get(SettingsKey::featureEnabled(id))).value_or(true);
      },
      deps_.theme);
}

const Switcher* QtSwitcherPanel::switcherForRead() const {
  if (auto s = switcher_.lock()) return s.get();
  return lastDrawn_;
}

DisplayChoiceState QtSwitcherPanel::displayState() const {
  DisplayChoiceState state;
  state.renderScreenOverride = renderScreenOverride_;
  state.displayIDSetting = readString(deps_.preferences.get("displayID"));
  if (const Switcher* s = switcherForRead()) {
    state.active = s->active();
    state.sessionFrontWindowDisplayID = s->display().sessionFrontWindowDisplayID;
    state.multiDisplayPrimaryID = s->display().multiDisplayPrimaryID;
  }
  return state;
}

std::optional<Screen> QtSwitcherPanel::switcherScreen() const { return switcherScreenAmong(deps_.screens.screens()); }

std::optional<Screen> QtSwitcherPanel::switcherScreenAmong(const std::vector<Screen>& screens) const {
  return DisplayChoice::switcherScreen(screens, deps_.screens.pointerLocation(), displayState());
}

ScreenSpace QtSwitcherPanel::spaceOf(const std::vector<Screen>& screens) const {
  return screens.empty() ? ScreenSpace(noScreenPanelArea) : QtDisplayScale(screens).space();
}

std::optional<Rect> QtSwitcherPanel::visibleFrame() const {
  const std::vector<Screen> screens = deps_.screens.screens();
  if (auto screen = switcherScreenAmong(screens)) return QtDisplayScale(screens).scaled(*screen).visibleFrame;
  return std::nullopt;
}

std::optional<Screen> QtSwitcherPanel::screenOf(const PanelWindow& window) const {
  std::optional<Screen> best;
  double bestArea = 0;
  const QtDisplayScale scale(deps_.screens.screens());
  for (const auto& s : scale.screens()) {
    Rect overlap = s.frame.intersection(window.frame());
    double area = overlap.width() * overlap.height();
    if (area > bestArea) {
      bestArea = area;
      best = s;
    }
  }
  return best;
}

std::optional<std::string> QtSwitcherPanel::frontWindowDisplayID(const RunningApplicationRef& app) const {
  if (!deps_.windowServer || !deps_.accessibility || !deps_.kernel) return std::nullopt;
  std::vector<RecentWindowEntry> recent;
  if (deps_.tracking) recent = deps_.tracking->recentWindows();
  return DisplayChoice::frontWindowDisplayID(app, *deps_.windowServer, *deps_.accessibility, *deps_.kernel, recent,
                                             deps_.screens.screens(), deps_.screens.space());
}

std::string QtSwitcherPanel::switcherTheme() const { return appearance().switcherTheme(); }

// --- Rows

void QtSwitcherPanel::drawRows(const Switcher& switcher) {
  lastDrawn_ = &switcher;
  if (!canDeferRows(switcher)) {
    pendingDraw_.reset();  // this draw shows the newest state already
    renderOne(switcher, switcher.expansion().renderedExpandedPID);
    return;
  }
  if (!pendingDraw_) pendingDraw_ = PendingDraw{switcher.expansion().renderedExpandedPID, false, std::nullopt};
  if (drawTaskPosted_) return;
  std::weak_ptr<bool> alive = alive_;
  const bool loading = !switcher.session().windowsLoaded;
  if (loading && drawTimer_) return;  // the waiting draw shows this state too
  if (drawTimer_) {
    // The list is complete: its rows are drawn at the next turn.
    deps_.mainLoop.cancel(*drawTimer_);
    drawTimer_.reset();
  }
  const double now = deps_.mainLoop.clock().now();
  if (loading && lastRowsRender_ && now < *lastRowsRender_ + partialRowsInterval) {
    drawTimer_ = deps_.mainLoop.postAfter(*lastRowsRender_ + partialRowsInterval - now, [this, alive] {
      auto live = alive.lock();
      if (!live || !*live) return;
      drawTimer_.reset();
      flushPendingDraw();
    });
    return;
  }
  drawTaskPosted_ = true;
  deps_.mainLoop.post([this, alive] {
    auto live = alive.lock();
    if (!live || !*live) return;
    drawTaskPosted_ = false;
    flushPendingDraw();
  });
}

bool QtSwitcherPanel::canDeferRows(const Switcher& switcher) const {
  // The draw that maps the panel happens at once; a visible panel (rows or a
  // notice) is redrawn in place by the posted task.
  if (!panel_ || !panel_->panelVisible() || renderScreenOverride_) return false;
  auto owner = switcher_.lock();
  return owner && owner.get() == &switcher;
}

void QtSwitcherPanel::flushPendingDraw() {
  if (!pendingDraw_) return;
  const PendingDraw pending = *pendingDraw_;
  pendingDraw_.reset();
  auto owner = switcher_.lock();
  if (!owner) return;  // the controller is gone: nothing left to show
  renderOne(*owner, pending.rowsPreviousExpansion);
  if (pending.mirrors) drawMirrorsNow(pending.mirrorsPreviousExpansion, std::nullopt);
  // The toolkit paints at low priority, after every task already posted: the
  // rows this draw made are painted now instead of behind them.
  if (panel_ && panel_->panelVisible()) QCoreApplication::sendPostedEvents(panel_.get(), QEvent::UpdateRequest);
}

void QtSwitcherPanel::prepareWindow() {
  if (!panel_) panel_ = std::make_unique<PanelWindow>(PanelWindowConfiguration::switcher(), deps_.nativeWindow);
  panel_->applyConfiguration();
  panel_->prepareNative();
  // The window takes the largest size the layout draws on the switcher's
  // screen, with its backing store: a panel as wide and no higher keeps both
  // (setContentSize), so the first session paints into memory made now, as
  // later sessions do.
  auto owner = switcher_.lock();
  if (!owner || owner->active() || panel_->isVisible()) return;
  const std::vector<Screen> screens = deps_.screens.screens();
  const auto screen = switcherScreenAmong(screens);
  if (!screen) return;
  const DisplayOptions options = deps_.displayOptions ? deps_.displayOptions() : DisplayOptions{};
  const auto largest = PanelLayouts::largestSize(
      switcherLayoutInput(*owner, appearance(), deps_.plugins, QtDisplayScale(screens).scaled(*screen).visibleFrame,
                          std::nullopt, options.reduceMotion, deps_.sources));
  if (!largest) return;
  panel_->setContentSize(*largest);
  panel_->prepareBackingStore();
}

bool QtSwitcherPanel::preparePanel(Size size, const Rect& area, const ScreenSpace& space, bool leftAligned) {
  if (!panel_) panel_ = std::make_unique<PanelWindow>(PanelWindowConfiguration::switcher(), deps_.nativeWindow);
  panel_->applyConfiguration();
  const bool wasVisible = panel_->panelVisible();
  const Rect old = panel_->frameIn(space);
  panel_->setContentSize(size);
  if (!wasVisible) return false;
  // The panel's display went, moved or changed size (or the switcher uses
  // another one now): it is placed as a new session would place it, whole
  // and centred, rather than kept about its old centre and pushed against
  // the nearest edge.
  const Rect serverArea = space.toServer(area);
  const bool sameArea = panel_->placementArea() == serverArea;
  const PanelAppearance look = appearance();
  panel_->setFrameOrigin(
      sameArea ? look.resizedPanelOrigin(area, old, size) : look.panelOrigin(area, size, leftAligned), space);
  panel_->setPlacementArea(serverArea);
  return true;
}

void QtSwitcherPanel::presentPanel(bool wasVisible, Size size, const Rect& area, bool leftAligned,
                                   const ScreenSpace& space) {
  if (wasVisible) return;  // a visible panel keeps its place in the stack
  panel_->setFrameOrigin(appearance().panelOrigin(area, size, leftAligned), space);
  panel_->setPlacementArea(space.toServer(area));
  panel_->orderFront();
}

std::optional<QtSwitcherPanel::LaidRows> QtSwitcherPanel::layRows(const Switcher& switcher,
                                                                  std::optional<int32_t> previousExpansion) const {
  // One read of the displays serves the whole render: each read asks the server.
  const std::vector<Screen> screens = deps_.screens.screens();
  const auto screen = switcherScreenAmong(screens);
  const std::optional<Rect> frame =
      screen ? std::optional<Rect>(QtDisplayScale(screens).scaled(*screen).visibleFrame) : std::nullopt;
  const DisplayOptions options = deps_.displayOptions ? deps_.displayOptions() : DisplayOptions{};
  const PanelAppearance look = appearance();
  auto input =
      switcherLayoutInput(switcher, look, deps_.plugins, frame, previousExpansion, options.reduceMotion, deps_.sources);
  auto scene = PanelLayouts::render(input);
  if (!scene) return std::nullopt;
  // Every render of the rows names the selection for assistive technologies.
  const SelectionAccessibility::Naming naming = SelectionAccessibility::name(input);
  scene->accessibilityName = naming.label;
  scene->accessibilityIdentifier = naming.identifier;
  SceneRenderOptions render;
  render.light = look.switcherUsesLightAppearance();
  render.glass = look.switcherGlass(options.reduceTransparency);
  render.images = deps_.images;
  render.interaction = deps_.interaction;
  render.animate = deps_.animate;
  return LaidRows{PanelLayouts::choose(input), std::move(*scene), frame.value_or(noScreenPanelArea), spaceOf(screens),
                  render};
}

void QtSwitcherPanel::buildContent(const PanelScene& scene, const SceneRenderOptions& render) {
  // The panel's tree from the last render (also of an earlier session) is
  // updated in place: only what changed is made and repainted.
  if (auto* glass = qobject_cast<GlassView*>(panel_->content()))
    updateScene(*glass, scene, render);
  else
    panel_->setContent(renderScene(scene, render));
}

void QtSwitcherPanel::renderOne(const Switcher& switcher, std::optional<int32_t> previousExpansion) {
  auto laid = layRows(switcher, previousExpansion);
  if (!laid) return;  // the selection lies outside the rows: keep what is shown
  auto& scene = laid->scene;
  const Rect& area = laid->area;
  const bool wasVisible = preparePanel(scene.size, area, laid->space, scene.leftAligned);
  // The shape first: the server's work on it overlaps the widgets' update.
  panel_->setOutline(sceneOutline(scene), scene.cornerRadius);
  buildContent(scene, laid->render);
  ++rebuildCount_;
  panel_->setAccessibleName(QString::fromStdString(scene.accessibilityName));
  panel_->setAccessibleDescription(QString::fromStdString(scene.accessibilityIdentifier));
  panel_->setObjectName(QString::fromStdString(scene.accessibilityIdentifier));
  presentPanel(wasVisible, scene.size, area, scene.leftAligned, laid->space);
  // The main panel's applications layout records the tray it drew, so the
  // next tray slides in exactly when it shows another application.
  if (!renderScreenOverride_ && laid->choice == PanelLayouts::Choice::applications)
    if (auto owner = switcher_.lock(); owner && owner.get() == &switcher)
      owner->recordRenderedExpansion(scene.renderedExpandedPID);
  // The scene this one replaces is freed after the turn that maps the panel:
  // the last session's complete list had a node for every row.
  if (!wasVisible && lastScene_) deps_.mainLoop.post([old = std::make_shared<PanelScene>(std::move(*lastScene_))] {});
  lastScene_ = std::move(scene);
  if (!renderScreenOverride_) lastRowsRender_ = deps_.mainLoop.clock().now();
  if (!renderScreenOverride_) onRowsRendered();
}

bool QtSwitcherPanel::rehearseRows(const Switcher& switcher) {
  // Only into the window made ahead of the first session, while it is unseen.
  if (!panel_ || panel_->isVisible() || rebuildCount_ > 0 || renderScreenOverride_) return false;
  auto laid = layRows(switcher, switcher.expansion().renderedExpandedPID);
  if (!laid) return false;
  // The window keeps its size and shape: the session sets them when it shows.
  buildContent(laid->scene, laid->render);
  return panel_->paintUnseen();
}

// --- Notice

void QtSwitcherPanel::drawNotice(const std::string& text) {
  pendingDraw_.reset();  // the notice replaces the rows that were waiting
  renderNoticeOne(text);
}

void QtSwitcherPanel::renderNoticeOne(const std::string& text) {
  const PanelAppearance look = appearance();
  const std::vector<Screen> screens = deps_.screens.screens();
  const auto chosen = switcherScreenAmong(screens);
  const auto screen = chosen ? std::optional<Screen>(QtDisplayScale(screens).scaled(*chosen)) : std::nullopt;
  const auto layout = StatusFeedbackLayout::notice(screen ? std::optional<Rect>(screen->visibleFrame) : std::nullopt,
                                                   look.panelVerticalPosition());
  if (!panel_) panel_ = std::make_unique<PanelWindow>(PanelWindowConfiguration::notice(), deps_.nativeWindow);
  panel_->applyConfiguration();
  panel_->setAccessibleName(QString::fromStdString(text));
  panel_->setObjectName("velkor-switcher");
  panel_->setContentSize(layout.frame.size);

  const bool light = look.switcherUsesLightAppearance();
  const DisplayOptions options = deps_.displayOptions ? deps_.displayOptions() : DisplayOptions{};
  auto* glass = new GlassView;
  glass->resize(static_cast<int>(layout.frame.width()), static_cast<int>(layout.frame.height()));
  glass->setStyle(glassBackground(light, options.reduceTransparency));
  glass->setCornerRadius(layout.cornerRadius);
  PaintItem label;
  label.kind = NodeKind::label;
  label.rect = qtpanel::childRect(layout.labelFrame, layout.frame.height());
  label.text = text;
  label.textStyle = TextStyle{13, FontWeight::regular, {}, TextAlign::center, Truncation::none};
  label.textColor = light ? Qt::black : Qt::white;
  glass->addPaintItem(label);
  panel_->setContent(glass);
  panel_->setOutline(std::nullopt, layout.cornerRadius);  // a notice has no tray
  // Every notice is placed afresh by the vertical position.
  const ScreenSpace space = spaceOf(screens);
  panel_->setFrameOrigin(layout.frame.origin, space);
  panel_->setPlacementArea(space.toServer(screen ? screen->visibleFrame : noScreenPanelArea));
  panel_->orderFront();
}

// --- Mirrors

void QtSwitcherPanel::drawMirrors(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice) {
  if (pendingDraw_ && !notice) {
    // The mirrors follow the main panel's waiting redraw.
    if (!pendingDraw_->mirrors) {
      pendingDraw_->mirrors = true;
      pendingDraw_->mirrorsPreviousExpansion = previousExpansion;
    }
    return;
  }
  if (pendingDraw_) pendingDraw_->mirrors = false;
  drawMirrorsNow(previousExpansion, notice);
}

void QtSwitcherPanel::drawMirrorsNow(std::optional<int32_t> previousExpansion,
                                     const std::optional<std::string>& notice) {
  auto owner = switcher_.lock();
  const Switcher* reader = switcherForRead();
  const auto choice = readString(deps_.preferences.get("displayID"));
  // The displays are read only when mirrors can show: each read asks the server.
  if (!reader || !reader->active() || choice != allDisplaysChoice) {
    orderOutMirrors();
    return;
  }
  const std::vector<Screen> screens = deps_.screens.screens();
  const auto primary = switcherScreenAmong(screens);
  if (!primary) {
    orderOutMirrors();
    return;
  }
  const std::string primaryID = DisplayChoice::displayID(*primary);
  // From now on the main panel stays on this display.
  if (owner) owner->setMultiDisplayPrimaryID(primaryID);

  std::vector<std::string> existing;
  for (const auto& [id, _] : mirrorPanels_) existing.push_back(id);
  const MirrorPlan plan = planMirrors(screens, primaryID, existing);
  for (const auto& id : plan.toRemove) {
    mirrorPanels_[id]->orderOut();
    mirrorPanels_.erase(id);
  }

  std::unique_ptr<PanelWindow> main = std::move(panel_);
  for (const auto& screen : plan.others) {
    const std::string id = DisplayChoice::displayID(screen);
    auto found = mirrorPanels_.find(id);
    if (found != mirrorPanels_.end()) {
      panel_ = std::move(found->second);
      mirrorPanels_.erase(found);
    }
    renderScreenOverride_ = screen;
    if (notice)
      renderNoticeOne(*notice);
    else
      renderOne(*reader, previousExpansion);
    if (panel_) mirrorPanels_[id] = std::move(panel_);
  }
  panel_ = std::move(main);
  renderScreenOverride_.reset();
}

void QtSwitcherPanel::orderOutPanel() {
  pendingDraw_.reset();  // a hidden panel draws nothing more
  if (panel_) panel_->orderOut();
  // The rows' scene (a node for every row) is not kept through the rest: the
  // widgets it built stay for the next session, and it goes after this turn,
  // before the trim that follows the session.
  if (lastScene_) deps_.mainLoop.post([old = std::make_shared<PanelScene>(std::move(*lastScene_))] {});
  lastScene_.reset();
}

void QtSwitcherPanel::keepLastSessionImages() {
  if (!panel_ || panel_->panelVisible()) return;
  if (auto* glass = qobject_cast<GlassView*>(panel_->content())) {
    glass->stamps()->keepOnlyPainted();
    glass->keepOnlyPaintedGlass();
  }
}

void QtSwitcherPanel::releaseRestingScrollContent() {
  if (!panel_ || panel_->panelVisible() || !panel_->content()) return;
  for (auto* area : panel_->content()->findChildren<SceneScrollArea*>()) area->suspend();
}

void QtSwitcherPanel::orderOutMirrors() {
  if (pendingDraw_) pendingDraw_->mirrors = false;
  for (auto& [id, window] : mirrorPanels_) window->orderOut();
  mirrorPanels_.clear();
}

bool QtSwitcherPanel::panelVisible() const { return panel_ && panel_->panelVisible(); }

bool QtSwitcherPanel::panelContains(const Point& point) const { return panelAt(point).has_value(); }

std::optional<Rect> QtSwitcherPanel::panelAt(const Point& point) const {
  if (!panelVisible() && mirrorPanels_.empty()) return std::nullopt;
  const QtDisplayScale scale(deps_.screens.screens());
  const Point at = scale.toPanel(point);
  if (panel_ && panel_->containsGlobal(at)) return scale.toDesktop(panel_->frame());
  for (const auto& [id, window] : mirrorPanels_)
    if (window->containsGlobal(at)) return scale.toDesktop(window->frame());
  return std::nullopt;
}

void QtSwitcherPanel::repositionVisiblePanels() {
  const Switcher* s = switcherForRead();
  if (!s || !s->active()) return;
  const PanelAppearance look = appearance();
  std::vector<PanelWindow*> windows;
  if (panel_) windows.push_back(panel_.get());
  for (auto& [id, window] : mirrorPanels_) windows.push_back(window.get());
  for (PanelWindow* window : windows) {
    if (!window->panelVisible()) continue;
    auto screen = screenOf(*window);
    if (!screen) {
      if (const auto chosen = switcherScreen()) screen = QtDisplayScale(deps_.screens.screens()).scaled(*chosen);
    }
    if (!screen) continue;
    const ScreenSpace now = space();
    const Rect frame = window->frameIn(now);
    const Point origin = look.panelOrigin(screen->visibleFrame, frame.size, false);
    window->setFrameOrigin({frame.minX(), origin.y}, now);
  }
}

// --- Toast

void QtSwitcherPanel::showStatusToast(const std::string& text) {
  const auto layout = StatusFeedbackLayout::toast(visibleFrame());
  if (!statusToast_)
    statusToast_ = std::make_unique<PanelWindow>(PanelWindowConfiguration::toast(), deps_.nativeWindow);
  statusToast_->applyConfiguration();
  statusToast_->setContentSize(layout.frame.size);
  statusToast_->setFrameOrigin(layout.frame.origin, space());

  const DisplayOptions options = deps_.displayOptions ? deps_.displayOptions() : DisplayOptions{};
  auto* glass = new GlassView;  // the content view is the glass itself, so it can be restyled
  glass->resize(static_cast<int>(layout.frame.width()), static_cast<int>(layout.frame.height()));
  glass->setStyle(glassBackground(false, options.reduceTransparency));
  glass->setCornerRadius(layout.cornerRadius);
  PaintItem label;
  label.kind = NodeKind::label;
  label.rect = qtpanel::childRect(layout.labelFrame, layout.frame.height());
  label.text = text;
  label.textStyle = TextStyle{12, FontWeight::regular, {}, TextAlign::center, Truncation::wrap};
  label.textColor = Qt::white;
  glass->addPaintItem(label);
  glass->setAccessibleName(QString::fromStdString(text));
  statusToast_->setContent(glass);
  statusToast_->setOutline(std::nullopt, layout.cornerRadius);

  const int generation = ++toastGeneration_;
  statusToast_->orderFront();
  std::weak_ptr<bool> alive = alive_;
  deps_.mainLoop.postAfter(statusToastSeconds, [this, alive, generation] {
    auto live = alive.lock();
    if (!live || !*live) return;
    if (toastGeneration_ == generation && statusToast_) statusToast_->orderOut();
  });
}

}  // namespace velkor
