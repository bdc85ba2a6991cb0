// The Qt panels against a controller on a simulated desktop: placement,
// reuse, notices, toasts on virtual time, and mirrors on every display.
#include "panel/qt/QtSwitcherPanel.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/Switcher.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "panel/PanelTestSupport.h"
#include "panel/qt/SceneRenderer.h"
#include "platform/sim/MemoryPreferences.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtTestApplication.h"
#include "support/ScenarioOf.h"
#include "support/SwitcherTestAccess.h"

namespace velkor {
namespace {

using testing::screen;

nlohmann::json scenario() { return test::oneDisplayScenarioOf(3, 2); }

class QtSwitcherPanelUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::qtApplication(); }

  QtSwitcherPanelUiTest() {
    auto parsed = parseSimScenario(scenario().dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock(),
                                 [this](std::function<void()> work) { loop.post(std::move(work)); });
    // Three displays as the panel sees them: primary, one to the right, one above.
    screens.list = {screen(1, {{0, 0}, {1440, 900}}, true), screen(2, {{1440, 0}, {1920, 1080}}),
                    screen(3, {{0, 900}, {1440, 900}})};
    screens.pointer = {100, 100};
    panel = std::make_unique<QtSwitcherPanel>(QtSwitcherPanelDeps{screens,
                                                                  preferences,
                                                                  plugins,
                                                                  loop,
                                                                  &theme,
                                                                  [this] { return options; },
                                                                  desktop.get(),
                                                                  desktop.get(),
                                                                  desktop.get(),
                                                                  &tracking,
                                                                  nullptr,
                                                                  nullptr,
                                                                  {},
                                                                  false});
    SwitcherPlatform platform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
    SwitcherNeighbours neighbours;
    neighbours.panel = panel.get();
    switcher =
        Switcher::create({}, preferences, plugins, std::move(platform), executors.executors(), neighbours, tracking);
    panel->attach(switcher);
  }

  ~QtSwitcherPanelUiTest() override {
    switcher.reset();
    executors.settle();
  }

  void beginSession() {
    SwitcherProfile p;
    p.id = "test";
    p.modifiers = 0x100000;
    p.key = 48;
    p.layout = "default";
    p.windowFilter = "all";
    p.appScope = "all";
    ASSERT_TRUE(switcher->begin(p, {.reportMissingPermission = true}));
    executors.settle();
  }

  // A render and the rest of its main-loop turn: a visible panel redraws in a
  // posted task.
  void renderTurn() {
    switcher->render();
    loop.runUntilIdle();
  }

  // A session whose rows are on screen, drawn by a render that mapped them.
  void showRows() {
    beginSession();
    loop.runUntilIdle();
    panel->orderOutPanel();
    switcher->render();
    ASSERT_TRUE(panel->panel() && panel->panel()->panelVisible());
    ASSERT_FALSE(panel->drawPending());
  }

  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  MemoryPreferences preferences;
  test::MapPluginSettings plugins;
  testing::FakeScreens screens;
  testing::FakeTheme theme;
  DisplayOptions options;
  StandInTracking tracking;
  std::unique_ptr<QtSwitcherPanel> panel;
  std::shared_ptr<Switcher> switcher;
};

TEST_F(QtSwitcherPanelUiTest, WindowsNeverTakeFocusAndTheToastTakesNoClicks) {
  panel->showStatusToast("The selected window is no longer available.");
  PanelWindow* toast = panel->statusToast();
  ASSERT_TRUE(toast);
  const auto flags = toast->windowFlags();
  EXPECT_TRUE(flags & Qt::Tool);
  EXPECT_TRUE(flags & Qt::FramelessWindowHint);
  EXPECT_TRUE(flags & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(flags & Qt::WindowDoesNotAcceptFocus);
  EXPECT_TRUE(flags & Qt::WindowTransparentForInput);
  EXPECT_TRUE(toast->testAttribute(Qt::WA_ShowWithoutActivating));
  EXPECT_TRUE(toast->testAttribute(Qt::WA_TransparentForMouseEvents));

  panel->drawNotice("Finding matching windows\u2026");
  PanelWindow* main = panel->panel();
  ASSERT_TRUE(main);
  EXPECT_FALSE(main->windowFlags() & Qt::WindowTransparentForInput);
  EXPECT_FALSE(main->testAttribute(Qt::WA_TransparentForMouseEvents));
  EXPECT_TRUE(main->windowFlags() & Qt::WindowDoesNotAcceptFocus);
}

TEST_F(QtSwitcherPanelUiTest, ToastStaysThreeSecondsAfterTheLatestOne) {
  panel->showStatusToast("Couldn\u2019t minimize the selected window.");
  PanelWindow* toast = panel->statusToast();
  // 1440 wide frame: 420 x 56, top edge 20 points below the visible frame's top (875).
  EXPECT_EQ(toast->frame(), (Rect{{510, 875 - 76}, {420, 56}}));
  EXPECT_TRUE(toast->panelVisible());
  loop.advance(2.0);
  panel->showStatusToast("Second");
  auto* glass = qobject_cast<GlassView*>(toast->content());
  ASSERT_TRUE(glass);
  EXPECT_EQ(glass->paintItems().at(0).text, "Second");  // replaced at once
  EXPECT_EQ(panel->statusToast(), toast);               // one panel, reused
  loop.advance(1.5);                                    // the first toast's hide is stale
  EXPECT_TRUE(toast->panelVisible());
  loop.advance(1.6);
  EXPECT_FALSE(toast->panelVisible());
  EXPECT_EQ(panel->toastGeneration(), 2);
}

TEST_F(QtSwitcherPanelUiTest, ToastWithoutScreensUsesTheStandInArea) {
  screens.list.clear();
  panel->showStatusToast("x");
  EXPECT_EQ(panel->statusToast()->frame(), (Rect{{290, 724}, {420, 56}}));
}

TEST_F(QtSwitcherPanelUiTest, NoticeFollowsThemeAndPosition) {
  plugins.features["appearance"] = {};
  preferences.set("appearance.theme", "light");
  preferences.set("appearance.panelPosition", "bottom");
  panel->drawNotice("No matching windows");
  PanelWindow* main = panel->panel();
  EXPECT_EQ(main->frame(), (Rect{{560, 20}, {320, 72}}));
  EXPECT_EQ(main->accessibleName(), QString("No matching windows"));
  EXPECT_EQ(main->objectName(), QString("velkor-switcher"));
  auto* glass = qobject_cast<GlassView*>(main->content());
  ASSERT_TRUE(glass);
  EXPECT_TRUE(glass->style().light);
  EXPECT_EQ(glass->paintItems().at(0).textColor, QColor(Qt::black));
  // Toasts stay white on dark glass whatever the theme.
  panel->showStatusToast("x");
  auto* toastGlass = qobject_cast<GlassView*>(panel->statusToast()->content());
  EXPECT_FALSE(toastGlass->style().light);
  EXPECT_EQ(toastGlass->paintItems().at(0).textColor, QColor(Qt::white));
}

TEST_F(QtSwitcherPanelUiTest, FirstRenderPlacesLaterRendersKeepTheTopEdge) {
  beginSession();
  ASSERT_TRUE(switcher->active());
  loop.runUntilIdle();
  // Opening the session showed the panel; a hidden panel is placed afresh.
  panel->orderOutPanel();
  switcher->render();
  PanelWindow* main = panel->panel();
  ASSERT_TRUE(main && main->panelVisible());
  const Rect first = main->frame();
  const Rect area = screens.list[0].visibleFrame;
  EXPECT_DOUBLE_EQ(first.minX() + first.width() / 2, area.minX() + area.width() / 2);
  EXPECT_DOUBLE_EQ(first.minY() + first.height() / 2, area.minY() + area.height() / 2);

  // Something else changed the window: the next render restores it.
  main->setWindowFlags(Qt::Window);
  main->show();
  renderTurn();
  EXPECT_EQ(panel->panel(), main);  // reused, not recreated
  EXPECT_TRUE(main->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_TRUE(main->windowFlags() & Qt::Tool);

  // A render at a different size keeps the top edge and the centre.
  plugins.features["appearance"] = {{"iconSize", 160.0}};
  renderTurn();
  const Rect grown = main->frame();
  EXPECT_NE(grown.height(), first.height());
  EXPECT_DOUBLE_EQ(grown.maxY(), first.maxY());
  EXPECT_DOUBLE_EQ(grown.minX() + grown.width() / 2, first.minX() + first.width() / 2);
  EXPECT_TRUE(panel->panelContains({grown.minX() + grown.width() / 2, grown.minY() + grown.height() / 2}));
  EXPECT_FALSE(panel->panelContains({grown.minX() - 5, grown.minY() - 5}));
}

TEST_F(QtSwitcherPanelUiTest, AllDisplaysMirrorTheSessionAndFollowTheScreens) {
  preferences.set("displayID", "__all__");
  screens.pointer = {2000, 500};  // on display 2
  beginSession();
  loop.runUntilIdle();
  renderTurn();
  EXPECT_EQ(switcher->display().multiDisplayPrimaryID, "2");
  ASSERT_EQ(panel->mirrorPanels().size(), 2u);
  EXPECT_TRUE(panel->mirrorPanels().count("1") && panel->mirrorPanels().count("3"));
  // Each mirror sits on its own display.
  const Rect onThird = panel->mirrorPanels().at("3")->frame();
  EXPECT_GE(onThird.minY(), 900);
  const Rect mainFrame = panel->panel()->frame();
  EXPECT_GE(mainFrame.minX(), 1440);

  // The pointer moves: the main panel stays on the recorded display.
  screens.pointer = {100, 100};
  renderTurn();
  EXPECT_GE(panel->panel()->frame().minX(), 1440);

  // A display goes away: its mirror goes at the next render.
  screens.list.pop_back();
  renderTurn();
  EXPECT_EQ(panel->mirrorPanels().size(), 1u);
  EXPECT_FALSE(panel->mirrorPanels().count("3"));

  // The notice shows on every display too.
  panel->drawNotice("Finding matching windows\u2026");
  panel->drawMirrors(std::nullopt, std::string("Finding matching windows\u2026"));
  EXPECT_EQ(panel->mirrorPanels().at("1")->accessibleName(), QString("Finding matching windows\u2026"));

  // Leaving "__all__" removes every mirror at the next render.
  preferences.set("displayID", "1");
  renderTurn();
  EXPECT_TRUE(panel->mirrorPanels().empty());
}

TEST_F(QtSwitcherPanelUiTest, OneDisplayRecordsThePrimaryWithoutMirrors) {
  preferences.set("displayID", "__all__");
  screens.list.resize(1);
  beginSession();
  loop.runUntilIdle();
  renderTurn();
  EXPECT_EQ(switcher->display().multiDisplayPrimaryID, "1");
  EXPECT_TRUE(panel->mirrorPanels().empty());
}

TEST_F(QtSwitcherPanelUiTest, ToastAndNoticeImagesAreWritten) {
  QDir().mkpath(VELKOR_BINARY_DIR "/panel-images");
  auto write = [](QWidget* content, const char* name) {
    QImage image(content->size() + QSize(40, 40), QImage::Format_ARGB32);
    image.fill(QColor(90, 110, 130));
    content->render(&image, QPoint(20, 20), QRegion(), QWidget::DrawChildren);
    EXPECT_TRUE(image.save(QString(VELKOR_BINARY_DIR "/panel-images/") + name));
    // Inside the label's frame, away from the text: the glass shows through
    // (a label must not paint a box of its own).
    const QColor glass = image.pixelColor(20 + 6, 20 + content->height() / 2);
    const QColor label = image.pixelColor(20 + 16, 20 + content->height() - 12);
    EXPECT_EQ(label, glass) << name;
  };
  panel->showStatusToast("Couldn’t minimize the selected window.");
  write(panel->statusToast()->content(), "toast.png");
  panel->drawNotice("Finding matching windows…");
  write(panel->panel()->content(), "notice.png");
}

TEST_F(QtSwitcherPanelUiTest, RepositionMovesVisiblePanelsVertically) {
  plugins.features["appearance"] = {};
  beginSession();
  loop.runUntilIdle();
  renderTurn();
  const Rect before = panel->panel()->frame();
  preferences.set("appearance.panelPosition", "top");
  panel->repositionVisiblePanels();
  const Rect after = panel->panel()->frame();
  EXPECT_EQ(after.minX(), before.minX());
  EXPECT_DOUBLE_EQ(after.maxY(), screens.list[0].visibleFrame.maxY() - 20);
}

TEST_F(QtSwitcherPanelUiTest, RedrawsOfAVisiblePanelCollapseIntoOneShowingTheLastState) {
  showRows();
  PanelWindow* main = panel->panel();
  const int before = panel->rebuildCount();
  const Rect shownFrame = main->frame();

  // Three renders in one turn, each with a different selection and size.
  const std::vector<double> iconSizes{80.0, 120.0, 160.0};
  for (size_t i = 0; i < iconSizes.size(); ++i) {
    plugins.features["appearance"] = {{"iconSize", iconSizes[i]}};
    switcher->select(static_cast<int>(i));
    switcher->render();
  }
  EXPECT_TRUE(panel->drawPending());
  EXPECT_EQ(panel->rebuildCount(), before);
  EXPECT_EQ(main->frame(), shownFrame) << "nothing redrawn before the turn ends";

  loop.runUntilIdle();
  EXPECT_FALSE(panel->drawPending());
  EXPECT_EQ(panel->rebuildCount(), before + 1);
  EXPECT_EQ(panel->panel(), main);
  ASSERT_TRUE(panel->lastScene());
  const PanelScene collapsed = *panel->lastScene();
  const Rect collapsedFrame = main->frame();
  EXPECT_DOUBLE_EQ(collapsedFrame.maxY(), shownFrame.maxY()) << "redrawn in place";
  // The one redraw shows the last render's selection.
  const WindowItem& last = switcher->session().items[2];
  EXPECT_EQ(collapsed.accessibilityName,
            "Selected window: " + last.title + ", " + last.app->localizedName().value_or(""));

  // The same state drawn afresh gives the same scene.
  panel->orderOutPanel();
  switcher->render();
  ASSERT_TRUE(panel->lastScene());
  EXPECT_EQ(panel->lastScene()->size, collapsed.size);
  EXPECT_EQ(panel->lastScene()->accessibilityName, collapsed.accessibilityName);
  EXPECT_EQ(main->accessibleName(), QString::fromStdString(collapsed.accessibilityName));
  EXPECT_EQ(main->frame().size, collapsedFrame.size);

  // The first render's state drawn afresh differs: the collapse kept the last
  // state, not the first.
  plugins.features["appearance"] = {{"iconSize", iconSizes[0]}};
  switcher->select(0);
  panel->orderOutPanel();
  switcher->render();
  ASSERT_TRUE(panel->lastScene());
  EXPECT_LT(panel->lastScene()->size.width, collapsed.size.width);
  EXPECT_NE(panel->lastScene()->accessibilityName, collapsed.accessibilityName);
}

TEST_F(QtSwitcherPanelUiTest, ALoadingListIsRedrawnOnceAFrameAndItsCompletionAtTheNextTurn) {
  showRows();
  const int before = panel->rebuildCount();
  auto& session = SwitcherTestAccess::session(*switcher);
  auto selectedName = [this](size_t index) {
    const WindowItem& row = switcher->session().items[index];
    return "Selected window: " + row.title + ", " + row.app->localizedName().value_or("");
  };
  session.windowsLoaded = false;

  // Batches within the frame of the last draw wait for it to end, and then
  // show the last state.
  for (int index : {1, 2}) {
    session.index = index;
    switcher->render();
    loop.runUntilIdle();
  }
  EXPECT_TRUE(panel->drawPending());
  EXPECT_EQ(panel->rebuildCount(), before);
  loop.advance(1.0 / 60);
  EXPECT_FALSE(panel->drawPending());
  EXPECT_EQ(panel->rebuildCount(), before + 1);
  ASSERT_TRUE(panel->lastScene());
  EXPECT_EQ(panel->lastScene()->accessibilityName, selectedName(2));

  // The list completes while a draw waits: it is drawn at the next turn, and
  // the frame's end draws nothing more.
  session.index = 0;
  switcher->render();
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 1);
  session.windowsLoaded = true;
  session.index = 1;
  switcher->render();
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 2);
  EXPECT_EQ(panel->lastScene()->accessibilityName, selectedName(1));
  loop.advance(1.0);
  EXPECT_EQ(panel->rebuildCount(), before + 2);

  // A loading list a frame after the last draw is drawn at the next turn.
  session.windowsLoaded = false;
  loop.advance(1.0);
  session.index = 2;
  switcher->render();
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 3);
  EXPECT_EQ(panel->lastScene()->accessibilityName, selectedName(2));
}

TEST_F(QtSwitcherPanelUiTest, AWaitingRedrawYieldsToOrderOutAndNotices) {
  showRows();
  const int before = panel->rebuildCount();

  // Ordered out before the turn ends: nothing is drawn and the panel stays hidden.
  switcher->render();
  ASSERT_TRUE(panel->drawPending());
  panel->orderOutPanel();
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before);
  EXPECT_FALSE(panel->panel()->panelVisible());

  // Drawn again, the first render maps the panel at once.
  switcher->render();
  EXPECT_TRUE(panel->panel()->panelVisible());
  EXPECT_EQ(panel->rebuildCount(), before + 1);

  // A notice after a waiting redraw stays on screen.
  switcher->render();
  panel->drawNotice("No matching windows");
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 1);
  EXPECT_EQ(panel->panel()->accessibleName(), QString("No matching windows"));
  EXPECT_TRUE(panel->panel()->panelVisible());

  // flushPendingDraw draws a waiting redraw before the turn ends, once.
  switcher->render();
  ASSERT_TRUE(panel->drawPending());
  panel->flushPendingDraw();
  EXPECT_EQ(panel->rebuildCount(), before + 2);
  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 2);
}

TEST_F(QtSwitcherPanelUiTest, AtRestTheLastSessionsShapesStayAndTheNextSessionReplacesThemRatherThanAdding) {
  showRows();
  auto* glass = qobject_cast<GlassView*>(panel->panel()->content());
  ASSERT_TRUE(glass);
  const QImage shown = glass->grab().toImage();
  const size_t kept = glass->stamps()->count();
  ASSERT_GT(kept, 0u) << "the rows' backgrounds are copied from kept shapes";
  const size_t keptGlass = glass->keptGlass();
  ASSERT_GT(keptGlass, 0u) << "the glass is painted from kept tiles";

  panel->keepLastSessionImages();
  EXPECT_EQ(glass->stamps()->count(), kept) << "kept while the panel shows";
  EXPECT_EQ(glass->keptGlass(), keptGlass) << "kept while the panel shows";

  // At rest the shapes the session painted from stay: a session begun at
  // rest copies them instead of painting them again.
  panel->orderOutPanel();
  loop.runUntilIdle();
  panel->keepLastSessionImages();
  EXPECT_EQ(glass->stamps()->count(), kept) << "the last session's shapes stay at rest";
  EXPECT_EQ(glass->keptGlass(), keptGlass) << "and so does its glass";

  switcher->render();
  ASSERT_TRUE(panel->panel()->panelVisible());
  ASSERT_EQ(panel->panel()->content(), glass) << "the widgets stay between sessions";
  const int passes = glass->stamps()->paintPasses();
  EXPECT_TRUE(glass->grab().toImage() == shown) << "painted again, the same pixels";
  EXPECT_EQ(glass->stamps()->paintPasses(), passes) << "painted from the kept shapes, none made again";
  EXPECT_EQ(glass->stamps()->count(), kept);
  EXPECT_EQ(glass->keptGlass(), keptGlass);

  // A session with larger icons paints other shapes: at the rest after it
  // only its own stay, so what is kept never grows past one session's.
  panel->orderOutPanel();
  loop.runUntilIdle();
  panel->keepLastSessionImages();
  plugins.features["appearance"] = {};
  preferences.set("appearance.iconSize", 140.0);
  switcher->render();
  ASSERT_TRUE(panel->panel()->panelVisible());
  const QImage other = glass->grab().toImage();
  ASSERT_FALSE(other.size() == shown.size()) << "larger icons make a larger panel";
  const size_t made = glass->stamps()->count();
  EXPECT_GT(made, kept) << "its shapes are made beside the kept ones while it shows";
  panel->orderOutPanel();
  loop.runUntilIdle();
  panel->keepLastSessionImages();
  const size_t stayed = glass->stamps()->count();
  EXPECT_GT(stayed, 0u);
  EXPECT_LT(stayed, made) << "the earlier session's shapes went";
  EXPECT_EQ(glass->keptGlass(), 1u) << "only the last session's glass stays";
  switcher->render();
  const int passesNow = glass->stamps()->paintPasses();
  EXPECT_TRUE(glass->grab().toImage() == other) << "painted from what was kept, the same pixels";
  EXPECT_EQ(glass->stamps()->paintPasses(), passesNow);
}

TEST_F(QtSwitcherPanelUiTest, TheRehearsalMakesTheFirstViewsImagesUnseenAndTheFirstSessionPaintsFromThem) {
  panel->prepareWindow();
  ASSERT_TRUE(panel->panel());
  int rehearsed = 0;
  switcher->rehearseFirstView([&](const Switcher& s) { rehearsed += panel->rehearseRows(s) ? 1 : 0; });
  panel->keepLastSessionImages();
  EXPECT_EQ(rehearsed, 2) << "the first view, then the list complete with the start row's tray";
  EXPECT_FALSE(panel->panel()->isVisible()) << "nothing is shown";
  EXPECT_EQ(panel->rebuildCount(), 0) << "nothing counts as drawn";
  EXPECT_FALSE(panel->lastScene().has_value());
  EXPECT_FALSE(switcher->active());
  EXPECT_TRUE(switcher->session().items.empty()) << "the idle controller's rows are as they were";
  EXPECT_FALSE(switcher->expansion().expandedPID.has_value());
  auto* glass = qobject_cast<GlassView*>(panel->panel()->content());
  ASSERT_TRUE(glass);
  EXPECT_EQ(glass->keptGlass(), 2u) << "the first view's glass and the tray's";
  const size_t stamps = glass->stamps()->count();
  EXPECT_GT(stamps, 0u) << "the rows' shapes";
  const int madeGlass = glass->madeGlass(), passes = glass->stamps()->paintPasses();

  // The first session paints from them: no glass or shape is made again.
  beginSession();
  loop.runUntilIdle();
  ASSERT_TRUE(panel->panel()->panelVisible());
  ASSERT_TRUE(switcher->session().windowsLoaded);
  ASSERT_EQ(panel->panel()->content(), glass) << "the rehearsal's widgets are the session's";
  const QImage first = glass->grab().toImage();
  EXPECT_TRUE(switcher->expansion().expandedPID.has_value()) << "the session's tray shows";
  EXPECT_EQ(glass->madeGlass(), madeGlass) << "the session's glass was made at the rehearsal";
  EXPECT_EQ(glass->stamps()->paintPasses(), passes) << "the session's shapes were made at the rehearsal";
  EXPECT_EQ(glass->stamps()->count(), stamps);

  // The same pixels as a panel painted from nothing.
  panel->panel()->setContent(nullptr);
  renderTurn();
  auto* fresh = qobject_cast<GlassView*>(panel->panel()->content());
  ASSERT_TRUE(fresh);
  ASSERT_NE(fresh, glass);
  EXPECT_TRUE(fresh->grab().toImage() == first) << "the first session after the rehearsal looks as any other";
}

TEST_F(QtSwitcherPanelUiTest, MirrorsRedrawWithTheMainPanelOncePerTurn) {
  preferences.set("displayID", "__all__");
  showRows();
  ASSERT_EQ(panel->mirrorPanels().size(), 2u);
  const int before = panel->rebuildCount();

  switcher->render();
  switcher->render();
  screens.list.pop_back();  // display 3 goes before the turn ends
  switcher->render();
  EXPECT_EQ(panel->rebuildCount(), before);
  EXPECT_EQ(panel->mirrorPanels().size(), 2u);

  loop.runUntilIdle();
  EXPECT_EQ(panel->rebuildCount(), before + 2) << "the main panel and the one mirror left";
  EXPECT_EQ(panel->mirrorPanels().size(), 1u);
  EXPECT_FALSE(panel->mirrorPanels().count("3"));

  // Mirrors ordered out while a redraw waits are not brought back by it.
  switcher->render();
  panel->orderOutMirrors();
  loop.runUntilIdle();
  EXPECT_TRUE(panel->mirrorPanels().empty());
  EXPECT_EQ(panel->rebuildCount(), before + 3);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Tray tiles without an image say why: only the user's setting makes it
// "turned off"; a panel without a capture source just has no image.
TEST_F(QtSwitcherPanelUiTest, TrayTextsFollowTheSettingNotTheMissingCaptureSource) {
  beginSession();
  switcher->setExpandedApplication(switcher->session().items[static_cast<size_t>(switcher->session().index)].pid());
  struct Case {
    std::optional<PreferenceValue> enabled;
    const char* text;
  };
  const Case cases[] = {
      {std::nullopt, "Preview unavailable"},
      {PreferenceValue(false), "Window thumbnails are turned off in Settings"},
      {PreferenceValue(std::string("off")), "Preview unavailable"},  // not a number: on
      {PreferenceValue(int64_t{0}), "Window thumbnails are turned off in Settings"},
  };
  for (const auto& c : cases) {
    if (c.enabled)
      preferences.set("previews.enabled", *c.enabled);
    else
      preferences.remove("previews.enabled");
    switcher->render();
    loop.runUntilIdle();
    ASSERT_TRUE(panel->lastScene());
    auto messages = findNodes(panel->lastScene()->root, "message");
    ASSERT_EQ(messages.size(), 2u);
    for (const auto* m : messages) EXPECT_EQ(m->text, c.text);
  }
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// With the display of the front window chosen, the session filters by the
// display it shows on, not by the one under the pointer.
TEST_F(QtSwitcherPanelUiTest, AFrontWindowSessionFiltersByTheFrontWindowsDisplay) {
  preferences.set("displayID", std::string(frontWindowDisplayChoice));
  screens.pointer = {2000, 100};  // on display 2; every window is on display 1
  SwitcherProfile p;
  p.id = "here";
  p.modifiers = 0x100000;
  p.key = 48;
  p.windowFilter = "currentDisplay";
  p.appScope = "all";
  ASSERT_TRUE(switcher->begin(p, {.reportMissingPermission = true}));
  EXPECT_EQ(switcher->display().sessionFrontWindowDisplayID, std::optional<std::string>("1"));
  EXPECT_EQ(switcher->refresh().sessionFilterDisplayID, std::optional<std::string>("1"));
  ASSERT_TRUE(switcher->refresh().sessionFilterDisplayFrame);
  EXPECT_EQ(*switcher->refresh().sessionFilterDisplayFrame, screens.list[0].frame);
  executors.settle();
  loop.runUntilIdle();
  EXPECT_EQ(switcher->session().items.size(), 6u) << "the windows of the panel's display are listed";
  ASSERT_TRUE(panel->panel() && panel->panel()->panelVisible());
  EXPECT_TRUE(screens.list[0].frame.contains(panel->panel()->frame().origin));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The combined window-and-tab list numbers every row it shows, not only as
// many as the collapsed application rows.
TEST_F(QtSwitcherPanelUiTest, EveryCombinedSearchRowCarriesItsNumberBadge) {
  plugins.features["navigation"] = {};
  plugins.features["search"] = {};
  beginSession();
  ASSERT_EQ(switcher->session().items.size(), 6u);
  BrowserBridgeResult tab;
  tab.selection.tabID = 7;
  // Two windows of each of two applications, and a tab.
  switcher->beginSearch("w");
  ASSERT_TRUE(switcher->applySearchMatches({0, 1, 2, 3}, {tab}, false, std::nullopt));
  ASSERT_EQ(switcher->search().combinedSearch.rows.size(), 5u);
  ASSERT_EQ(switcher->search().combinedSearch.selected, 0);
  ASSERT_LT(switcher->visibleIndices().size(), 5u) << "the applications collapse to fewer rows";
  loop.runUntilIdle();
  renderTurn();
  ASSERT_TRUE(panel->lastScene());
  const auto badges = findNodes(panel->lastScene()->root, "badge");
  ASSERT_EQ(badges.size(), 5u);
  for (size_t i = 0; i < badges.size(); ++i) {
    const auto expected = switcher->selectionBadge(static_cast<int>(i));
    ASSERT_TRUE(expected);
    EXPECT_EQ(badges[i]->text, *expected);
    EXPECT_EQ(badges[i]->text.substr(badges[i]->text.size() - 1), std::to_string(i + 1));
  }
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The controller keeps the expansion the applications layout drew: none when
// the expanded application showed no tray, so its tray slides in once drawn.
TEST_F(QtSwitcherPanelUiTest, TheDrawnTrayNotTheRequestedExpansionIsRemembered) {
  ASSERT_TRUE(desktop->closeWindow(1010));  // App0 keeps one window
  loop.runUntilIdle();
  beginSession();
  loop.runUntilIdle();
  auto rowOf = [&](int32_t pid) {
    for (size_t i = 0; i < switcher->session().items.size(); ++i)
      if (switcher->session().items[i].pid() == pid) return static_cast<int>(i);
    return -1;
  };
  // App0's single window: expanded, but no tray is drawn.
  switcher->select(rowOf(101));
  switcher->setExpandedApplication(101);
  renderTurn();
  ASSERT_TRUE(panel->lastScene());
  EXPECT_FALSE(panel->lastScene()->renderedExpandedPID);
  EXPECT_FALSE(switcher->expansion().renderedExpandedPID) << "no tray was drawn";

  // App1's two windows: the tray is drawn and remembered.
  switcher->select(rowOf(102));
  switcher->setExpandedApplication(102);
  renderTurn();
  EXPECT_EQ(panel->lastScene()->renderedExpandedPID, std::optional<int32_t>(102));
  EXPECT_EQ(switcher->expansion().renderedExpandedPID, std::optional<int32_t>(102));
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// Every selection change renames the panel for assistive technologies.
TEST_F(QtSwitcherPanelUiTest, EverySelectionChangeNamesTheSelectionOnThePanel) {
  plugins.features["layouts"] = {};
  preferences.set("switcherLayout", std::string("windows"));
  beginSession();
  loop.runUntilIdle();
  renderTurn();
  PanelWindow* main = panel->panel();
  ASSERT_TRUE(main);
  for (int step = 0; step < 3; ++step) {
    const WindowItem& row = switcher->session().items[static_cast<size_t>(switcher->session().index)];
    ASSERT_TRUE(row.serverWindowID);
    const std::string label = "Selected window: " + row.title + ", " + row.app->localizedName().value_or("");
    const std::string identifier =
        "velkor-window-" + std::to_string(row.pid()) + "-" + std::to_string(*row.serverWindowID);
    EXPECT_EQ(main->accessibleName().toStdString(), label);
    EXPECT_EQ(main->accessibleDescription().toStdString(), identifier);
    EXPECT_EQ(main->objectName().toStdString(), identifier);
    switcher->move(1);
    loop.runUntilIdle();
  }
  // An application row names the application.
  SwitcherTestAccess::session(*switcher)
      .items[static_cast<size_t>(SwitcherTestAccess::session(*switcher).index)]
      .window = nullptr;
  SwitcherTestAccess::session(*switcher)
      .items[static_cast<size_t>(SwitcherTestAccess::session(*switcher).index)]
      .serverWindowID.reset();
  renderTurn();
  EXPECT_EQ(main->accessibleName().toStdString().rfind("Selected application: ", 0), 0u)
      << main->accessibleName().toStdString();
  EXPECT_EQ(main->objectName().toStdString(), "velkor-switcher");
}

}  // namespace
}  // namespace velkor
