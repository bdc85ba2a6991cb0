#pragma once
// The switcher's panels in Qt: the main panel, the mirror panels of an
// "__all__" session, the notice and the status toast. The controller reaches
// it through SwitcherPanelView; each render asks the layouts for a scene and
// updates the panel's content to it in place. Redraws of a panel already on screen
// wait for one posted task, so the many renders of one main-loop turn (a batch
// per application while a session loads) cost one rebuild.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/SwitcherNeighbours.h"
#include "core/SwitcherTrackingPort.h"
#include "foundation/MainLoop.h"
#include "foundation/Subscribers.h"
#include "panel/DisplayChoice.h"
#include "panel/PanelAppearance.h"
#include "panel/PanelLayouts.h"
#include "panel/PanelScene.h"
#include "panel/SwitcherLayoutInput.h"
#include "panel/qt/PanelWindow.h"
#include "panel/qt/SceneRenderer.h"

class QLabel;

namespace velkor {

class Switcher;
class PanelImageSource;
class PanelInteraction;

struct QtSwitcherPanelDeps {
  const Screens& screens;
  const Preferences& preferences;
  const PluginSettingsSource& plugins;
  MainLoop& mainLoop;
  const Theme* theme = nullptr;
  // The system's accessibility display options (reduced motion, transparency).
  std::function<DisplayOptions()> displayOptions;
  // For frontWindowDisplayID; any may be null (the answer is then none).
  const WindowServer* windowServer = nullptr;
  Accessibility* accessibility = nullptr;
  const KernelProcessInfo* kernel = nullptr;
  const SwitcherTrackingPort* tracking = nullptr;
  const PanelImageSource* images = nullptr;
  PanelInteraction* interaction = nullptr;
  LayoutInputSources sources;
  bool animate = true;
  // Desktop and level hints and the maps of every panel window (none off X11).
  PanelNativeWindow nativeWindow;
};

class QtSwitcherPanel : public SwitcherPanelView {
 public:
  explicit QtSwitcherPanel(QtSwitcherPanelDeps deps);
  ~QtSwitcherPanel() override;

  // The controller whose display state the panel reads and records. Set once
  // the controller exists.
  void attach(std::weak_ptr<Switcher> switcher) { switcher_ = std::move(switcher); }

  // SwitcherPanelView.
  void drawRows(const Switcher& switcher) override;
  void drawNotice(const std::string& text) override;
  void drawMirrors(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice) override;
  void showStatusToast(const std::string& text) override;
  void orderOutPanel() override;
  void orderOutMirrors() override;
  bool panelVisible() const override;
  std::optional<Screen> switcherScreen() const override;
  std::optional<std::string> frontWindowDisplayID(const RunningApplicationRef& app) const override;
  std::string switcherTheme() const override;
  bool panelContains(const Point& point) const override;
  // The frame of the panel or mirror under a global point, both in the
  // desktop's pixels (the windows' own frames are in the toolkit's).
  std::optional<Rect> panelAt(const Point& point) const;
  bool recordsDrawnExpansion() const override { return !switcher_.expired(); }

  // Told after every render of the rows on the switcher's own display (not a
  // mirror): the large preview follows the selection from here.
  Subscribers<> onRowsRendered;

  // Moves the visible panels to the current vertical position.
  void repositionVisiblePanels();

  // Makes the switcher panel's window (unmapped) ahead of the first session,
  // which then only shows it.
  void prepareWindow();

  // At rest between sessions: of the shapes the panel's backgrounds are
  // copied from and of the glass's tiles, those painted since the last rest
  // (or since the start's rehearsal) stay and the others go. A session begun
  // at rest paints from what the last one made rather than making it again;
  // a session that draws other shapes replaces them, so what is kept never
  // grows past one session's. Not while shown.
  void keepLastSessionImages();
  // At rest between sessions: the scroll areas let go of the nodes of the
  // rows they made no widgets for (the applications strip's copy of its
  // tiles); the next session's render gives them new ones. Not while shown.
  void releaseRestingScrollContent();

  // Lays out and paints the rows of `switcher` into the window made ahead of
  // the first session, without showing it or telling the server anything:
  // the images and text that session paints from are made now. Nothing is
  // recorded as drawn. Only before the window was first shown; false when
  // nothing was painted.
  bool rehearseRows(const Switcher& switcher);

  // Draws a waiting redraw now, for callers that read the drawn panel at once.
  void flushPendingDraw();
  bool drawPending() const { return pendingDraw_.has_value(); }

  // Inspection (tests, benchmarks).
  PanelWindow* panel() const { return panel_.get(); }
  PanelWindow* statusToast() const { return statusToast_.get(); }
  const std::map<std::string, std::unique_ptr<PanelWindow>>& mirrorPanels() const { return mirrorPanels_; }
  int toastGeneration() const { return toastGeneration_; }
  const std::optional<PanelScene>& lastScene() const { return lastScene_; }
  // Scenes built into a panel (main or mirror) so far.
  int rebuildCount() const { return rebuildCount_; }
  PanelAppearance appearance() const;

  // One render of the rows on the current switcher screen (renderOne).
  void renderOne(const Switcher& switcher, std::optional<int32_t> previousExpansion);
  // The notice on the current switcher screen (renderNoticeOne).
  void renderNoticeOne(const std::string& text);

 private:
  const Switcher* switcherForRead() const;
  DisplayChoiceState displayState() const;
  // Where global frames go on the window server; with no screen the panel's
  // stand-in area lies at the server's origin.
  ScreenSpace space() const { return spaceOf(deps_.screens.screens()); }
  ScreenSpace spaceOf(const std::vector<Screen>& screens) const;
  std::optional<Screen> switcherScreenAmong(const std::vector<Screen>& screens) const;
  std::optional<Rect> visibleFrame() const;
  std::optional<Screen> screenOf(const PanelWindow& window) const;
  // Steps shared by every layout: take or make the panel, configure it,
  // size it and keep its anchor when it was visible in the same area, or
  // place it afresh when it was placed in another.
  bool preparePanel(Size size, const Rect& area, const ScreenSpace& space, bool leftAligned);
  // A render of the rows, laid out: what both the shown and the rehearsed
  // render build the panel's content from.
  struct LaidRows {
    PanelLayouts::Choice choice;
    PanelScene scene;
    Rect area;  // where the panel is placed
    ScreenSpace space;
    SceneRenderOptions render;
  };
  std::optional<LaidRows> layRows(const Switcher& switcher, std::optional<int32_t> previousExpansion) const;
  // Brings the panel's content to `scene` (made the first time).
  void buildContent(const PanelScene& scene, const SceneRenderOptions& render);
  void presentPanel(bool wasVisible, Size size, const Rect& area, bool leftAligned, const ScreenSpace& space);
  // A redraw can wait when it only changes a visible main panel of the
  // attached controller (which the posted task can find again).
  bool canDeferRows(const Switcher& switcher) const;
  void drawMirrorsNow(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice);

  // What the posted task redraws; the expansions are those on screen when the
  // first deferred draw came, so a collapsed run animates from what was shown.
  struct PendingDraw {
    std::optional<int32_t> rowsPreviousExpansion;
    bool mirrors = false;
    std::optional<int32_t> mirrorsPreviousExpansion;
  };

  QtSwitcherPanelDeps deps_;
  std::weak_ptr<Switcher> switcher_;
  const Switcher* lastDrawn_ = nullptr;
  std::unique_ptr<PanelWindow> panel_;
  std::unique_ptr<PanelWindow> statusToast_;
  std::map<std::string, std::unique_ptr<PanelWindow>> mirrorPanels_;
  std::optional<Screen> renderScreenOverride_;
  int toastGeneration_ = 0;
  std::optional<PanelScene> lastScene_;
  std::optional<PendingDraw> pendingDraw_;
  bool drawTaskPosted_ = false;
  // While a session's list comes in, its rows are drawn at most once a frame:
  // each draw of a large panel costs milliseconds of the main thread, which
  // the rest of the list and its completion wait for.
  static constexpr double partialRowsInterval = 1.0 / 60;
  std::optional<double> lastRowsRender_;  // on the main loop's clock
  std::optional<TimerId> drawTimer_;      // a draw of a loading list, waiting for its frame
  int rebuildCount_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkor
