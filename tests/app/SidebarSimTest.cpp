// The edge sidebar as the program's root composes it (with its trackers,
// activation, input host and plugin hooks) on the simulated desktop, over
// recording sidebar panels: the edge-hover cycle through mouse events, the
// refresh cadence, the window filters, the title order, the thumbnail batches
// and row activation.
#include <algorithm>
#include <map>

#include "AppRigSupport.h"
#include "app/SidebarWiring.h"
#include "app/SwivaneSettingsNeighbours.h"
#include "settings/SettingsChangeHandlers.h"
#include "platform/sim/SimWindowCapture.h"
#include "previews/WindowPreviews.h"
#include "sidebar/SidebarInteraction.h"

namespace velkor::testing {
namespace {

// Draws nothing; remembers what it was asked to show.
class RecordingSurface : public SidebarSurface {
 public:
  void render(const SidebarScene& scene, const Screen& screen) override {
    last = scene;
    std::vector<std::string> titles;
    for (const auto& row : scene.rows) titles.push_back(row.title);
    drawn.push_back(std::move(titles));
    frame_ = SidebarPresentation::metrics(screen.visibleFrame, scene.rows.size(), scene.largePreviews,
                                          scene.preferredWidth, scene.edge)
                 .frame;
    ++renders;
  }
  void orderFront() override { visible = true; }
  void orderOut() override { visible = false; }
  bool isVisible() const override { return visible; }
  std::optional<Rect> frame() const override { return visible ? std::optional<Rect>(frame_) : std::nullopt; }

  SidebarScene last;
  // The titles of every scene drawn, in turn.
  std::vector<std::vector<std::string>> drawn;
  bool visible = false;
  int renders = 0;

 private:
  Rect frame_;
};

nlohmann::json filterScenario() {
  return {
      {"displays",
       {{{"id", 1},
         {"identifier", "D1"},
         {"bounds", {0, 0, 1440, 900}},
         {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}},
        {{"id", 2}, {"identifier", "D2"}, {"bounds", {1440, 0, 1280, 800}}, {"spaces", {{{"id", 3}, {"type", 0}}}}}}},
      {"frontmost", 101},
      {"applications",
       {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}},
        {{"pid", 102},
         {"bundleId", "local.test.viewer"},
         {"name", "Viewer"},
         {"executable", "/usr/bin/viewer"},
         {"hidden", true}},
        {{"pid", 103}, {"bundleId", "local.test.mail"}, {"name", "Mail"}, {"executable", "/usr/bin/mail"}}}},
      {"windows",
       {{{"id", 1010}, {"pid", 101}, {"title", "Report 10"}, {"spaces", {1}}, {"frame", {10, 40, 500, 400}}},
        {{"id", 1011}, {"pid", 101}, {"title", "Report 9"}, {"spaces", {1}}, {"frame", {60, 80, 500, 400}}},
        {{"id", 1012},
         {"pid", 101},
         {"title", "Draft"},
         {"spaces", {1}},
         {"frame", {90, 90, 400, 300}},
         {"minimized", true}},
        {{"id", 1014}, {"pid", 101}, {"title", "Unknown state"}, {"spaces", {1}}, {"frame", {120, 120, 400, 300}}},
        {{"id", 1013}, {"pid", 101}, {"title", "Far away"}, {"spaces", {2}}, {"frame", {20, 50, 500, 400}}},
        {{"id", 1020}, {"pid", 102}, {"title", "photo.png"}, {"spaces", {1}}, {"frame", {300, 200, 400, 300}}},
        {{"id", 1030}, {"pid", 103}, {"title", "Inbox"}, {"spaces", {3}}, {"frame", {1500, 100, 600, 400}}}}},
      {"faults", {{{"window", 1014}, {"attribute", "AXMinimized"}, {"error", -25212}, {"count", -1}}}}};
}

nlohmann::json manyWindowsScenario(int count) {
  nlohmann::json windows = nlohmann::json::array();
  for (int i = 0; i < count; ++i)
    windows.push_back({{"id", 2000 + i},
                       {"pid", 101},
                       {"title", "Window " + std::to_string(i)},
                       {"spaces", {1}},
                       {"frame", {10 + i, 40, 500, 400}}});
  return {{"displays",
           {{{"id", 1}, {"identifier", "D1"}, {"bounds", {0, 0, 1440, 900}}, {"spaces", {{{"id", 1}, {"type", 0}}}}}}},
          {"frontmost", 101},
          {"applications",
           {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}}}},
          {"windows", windows}};
}

// The program as its root builds it, with window images and panels that
// record what the sidebar shows.
AppRigSetup sidebarSetup(const nlohmann::json& scenario, std::vector<RecordingSurface*>& surfaces) {
  AppRigSetup setup;
  setup.scenario = scenario;
  setup.features = {"sidebar", "window-actions", "menu-switcher"};
  setup.windowImages = true;
  setup.sidebarSurfaces = [&surfaces](SidebarGestures) -> std::unique_ptr<SidebarSurface> {
    auto made = std::make_unique<RecordingSurface>();
    surfaces.push_back(made.get());
    return made;
  };
  return setup;
}

// The program's own sidebar, with its refusal sound counted.
struct SidebarRig {
  explicit SidebarRig(const nlohmann::json& scenario = filterScenario())
      : app(sidebarSetup(scenario, surfaces)),
        previews(app.program().previews),
        sidebar(app.program().sidebar),
        beeps(app.beeps) {}

  void set(const std::string& key, const std::string& value) { app.preferences.set(key, PreferenceValue(value)); }

  void mode(const std::string& value) {
    set("sidebarMode", value);
    sidebar->configureSidebar();
  }

  // The pointer moves to a top-left, y-down point.
  void moveTo(Point topLeft) {
    app.desktop->setPointer(topLeft);
    InputEvent event;
    event.type = InputEventType::mouseMoved;
    app.input->handle(InputEventType::mouseMoved, event);
  }

  RecordingSurface& surface() { return *surfaces.front(); }

  // The id of the shown row titled `title`; empty when there is none.
  std::string rowId(const std::string& title) const {
    for (const auto& row : sidebar->controller().snapshots())
      if (row.title == title) return row.id;
    return {};
  }

  // The pointer rests at the left edge until the edge sidebar shows.
  void showAtTheEdge() {
    mode("edgeHover");
    moveTo({0, 400});
    app.run(1.0);
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const auto& row : sidebar->controller().snapshots()) out.push_back(row.title);
    return out;
  }

  // Made by the program's sidebar, which the app below owns.
  std::vector<RecordingSurface*> surfaces;
  AppRig app;
  std::shared_ptr<WindowPreviews> previews;
  std::shared_ptr<Sidebar> sidebar;
  // The program's refusal sound (the window actions' and the sidebar's).
  int& beeps;
};

std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(SidebarSimTest, TheFeatureDecidesTheModeAndReapplyingItChangesNothing) {
  SidebarRig rig;
  rig.set("sidebarMode", "always");
  // Mode stored, but with the feature off by the user the sidebar stays off.
  rig.app.preferences.set("plugin.sidebar.enabled", PreferenceValue(false));
  rig.sidebar->configureSidebar();
  EXPECT_EQ(rig.sidebar->mode(), SidebarMode::disabled);
  EXPECT_FALSE(rig.sidebar->timerRunning());
  rig.app.preferences.remove("plugin.sidebar.enabled");
  rig.sidebar->configureSidebar();
  EXPECT_EQ(rig.sidebar->mode(), SidebarMode::always);
  EXPECT_TRUE(rig.sidebar->panelVisible());
  const uint64_t generation = rig.sidebar->sidebarGeneration;
  rig.sidebar->configureSidebar();
  EXPECT_EQ(rig.sidebar->sidebarGeneration, generation);
  rig.app.run(1.0);
  EXPECT_EQ(sorted(rig.titles()),
            sorted({"Report 10", "Report 9", "Draft", "Unknown state", "Far away", "photo.png", "Inbox"}));
  rig.mode("disabled");
  EXPECT_FALSE(rig.sidebar->panelVisible());
  EXPECT_TRUE(rig.sidebar->controller().orderedIDs().empty());
  EXPECT_FALSE(rig.sidebar->timerRunning());
}

// A window on a desktop not shown says so under its title, as in the Open
// Windows menu; windows of the shown desktops do not. Accessibility reaches
// it, as the X desktops hand out every managed window.
TEST(SidebarSimTest, AWindowOnAnotherDesktopIsMarked) {
  auto scenario = filterScenario();
  ASSERT_EQ(scenario["windows"][4]["title"], "Far away");
  scenario["windows"][4]["axListed"] = true;
  SidebarRig rig(scenario);
  rig.mode("always");
  rig.app.run(1.0);
  std::map<std::string, std::string> subtitles;
  for (const auto& row : rig.sidebar->controller().snapshots())
    subtitles[row.title] = SidebarPresentation::subtitle(row);
  ASSERT_EQ(subtitles.count("Far away"), 1u);
  EXPECT_EQ(subtitles["Far away"], "Editor \u00B7 Another desktop");
  for (const char* here : {"Report 10", "photo.png", "Inbox"})
    EXPECT_EQ(subtitles[here].find("Another desktop"), std::string::npos) << here << ": " << subtitles[here];
}

TEST(SidebarSimTest, EdgeHoverShowsAtTheEdgeAndHidesAQuarterSecondAfterLeaving) {
  SidebarRig rig;
  rig.mode("edgeHover");
  rig.moveTo({600, 400});
  rig.app.run(0.5);
  EXPECT_FALSE(rig.sidebar->panelVisible());

  // Band: 3 points from the left edge shows it, 3.1 does not.
  rig.moveTo({3.1, 400});
  rig.app.run(0.1);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  rig.moveTo({3.0, 400});
  rig.app.run(0.1);
  ASSERT_TRUE(rig.sidebar->panelVisible());
  rig.app.run(1.0);
  EXPECT_FALSE(rig.titles().empty());
  EXPECT_EQ(rig.surface().last.edge, SidebarEdge::left);

  // Over the panel the deadline never starts; away from both it hides on the
  // first tick at least 0.25 s later.
  const Rect panel = *rig.sidebar->controller().frame();
  rig.moveTo({panel.minX() + 20, 900 - (panel.minY() + 20)});
  rig.app.run(1.0);
  EXPECT_TRUE(rig.sidebar->panelVisible());
  rig.moveTo({900, 400});
  const double left = rig.app.loop.clock().now();
  rig.moveTo({910, 400});  // a second leave keeps the first deadline
  ASSERT_TRUE(rig.sidebar->interaction.hideDeadline);
  EXPECT_DOUBLE_EQ(*rig.sidebar->interaction.hideDeadline, left + 0.25);
  rig.app.run(0.2);
  EXPECT_TRUE(rig.sidebar->panelVisible());
  rig.app.run(0.25);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  EXPECT_TRUE(rig.sidebar->interaction.edgeArmed);

  // Back to the edge: shown again; a click outside hides and disarms it until
  // the pointer has left the band.
  rig.moveTo({0, 400});
  rig.app.run(0.1);
  ASSERT_TRUE(rig.sidebar->panelVisible());
  InputEvent click;
  click.type = InputEventType::leftMouseDown;
  rig.app.desktop->setPointer({900, 400});
  rig.app.input->handle(InputEventType::leftMouseDown, click);
  rig.app.run(0.1);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  rig.moveTo({1, 400});
  rig.app.run(0.5);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  rig.moveTo({200, 400});
  rig.moveTo({0, 400});
  rig.app.run(0.1);
  EXPECT_TRUE(rig.sidebar->panelVisible());
}

// A pointer moved with no event of its own (as a warped pointer moves) still
// reaches the edge hover: the sidebar's tick reads where the pointer is.
TEST(SidebarSimTest, APointerMovedWithoutAnEventReachesTheEdgeHover) {
  SidebarRig rig;
  rig.mode("edgeHover");
  rig.app.desktop->setPointer({700, 400});
  rig.app.run(0.5);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  rig.app.desktop->setPointer({0, 400});
  rig.app.run(1.0);
  EXPECT_TRUE(rig.sidebar->panelVisible());
  rig.app.desktop->setPointer({900, 400});
  rig.app.run(1.0);
  EXPECT_FALSE(rig.sidebar->panelVisible()) << "leaving hides it again";
}

TEST(SidebarSimTest, AVisibleSidebarRereadsItsWindowsAtMostEveryTwoSeconds) {
  SidebarRig rig;
  rig.mode("always");
  rig.app.run(3.0);
  std::vector<double> starts;
  int seen = rig.sidebar->refreshesStarted();
  for (int step = 0; step < 1000; ++step) {
    rig.app.run(0.01);
    if (rig.sidebar->refreshesStarted() != seen) {
      seen = rig.sidebar->refreshesStarted();
      starts.push_back(rig.app.loop.clock().now());
    }
  }
  ASSERT_GE(starts.size(), 4u);
  for (size_t i = 1; i < starts.size(); ++i) {
    EXPECT_GE(starts[i] - starts[i - 1], 2.0 - 1e-6) << i;
    EXPECT_LE(starts[i] - starts[i - 1], 2.2 + 1e-6) << i;
  }
}

TEST(SidebarSimTest, TheSevenFiltersListAndCountTheirWindows) {
  struct Case {
    std::string filter;
    std::vector<std::string> titles;
    int undecided;
  };
  const std::vector<Case> cases = {
      {"all", {"Report 10", "Report 9", "Draft", "Unknown state", "Far away", "photo.png", "Inbox"}, 0},
      // Unreadable minimized state and the other desktop's window are counted.
      {"visible", {"Report 10", "Report 9", "Inbox"}, 2},
      {"minimized", {"Draft"}, 2},
      {"hidden", {"photo.png"}, 0},
      {"currentSpace", {"Report 10", "Report 9", "Draft", "Unknown state", "photo.png", "Inbox"}, 0},
      // The first display only; the other desktop's window lies on it.
      {"currentDisplay", {"Report 10", "Report 9", "Draft", "Unknown state", "Far away", "photo.png"}, 0},
      // No application remembered as frontmost yet: nothing, nothing counted.
      {"currentApp", {}, 0},
      // Raw values are case-sensitive: anything else lists everything.
      {"currentapp", {"Report 10", "Report 9", "Draft", "Unknown state", "Far away", "photo.png", "Inbox"}, 0},
  };
  for (const auto& c : cases) {
    SidebarRig rig;
    rig.set("sidebarWindowFilter", c.filter);
    rig.mode("always");
    rig.app.run(1.0);
    EXPECT_EQ(sorted(rig.titles()), sorted(c.titles)) << c.filter;
    EXPECT_EQ(rig.sidebar->controller().unknownCount(), c.undecided) << c.filter;
    EXPECT_EQ(rig.surface().last.unknownCount, c.undecided) << c.filter;
  }
}

TEST(SidebarSimTest, TheCurrentApplicationFilterFollowsTheRememberedFrontApplication) {
  SidebarRig rig;
  rig.set("sidebarWindowFilter", "currentApp");
  rig.mode("always");
  rig.app.run(1.0);
  EXPECT_TRUE(rig.titles().empty());
  for (const auto& app : rig.app.workspace().runningApplications())
    if (app->processIdentifier() == 101) rig.app.tracking->rememberSidebarFrontApp(app);
  rig.app.run(1.0);
  EXPECT_EQ(sorted(rig.titles()), sorted({"Report 10", "Report 9", "Draft", "Unknown state", "Far away"}));
  for (const auto& app : rig.app.workspace().runningApplications())
    if (app->processIdentifier() == 103) rig.app.tracking->rememberSidebarFrontApp(app);
  // The list is emptied at once and refilled for the new application.
  EXPECT_TRUE(rig.titles().empty());
  rig.app.run(1.0);
  EXPECT_EQ(rig.titles(), std::vector<std::string>{"Inbox"});
}

TEST(SidebarSimTest, TitleOrderPutsReport9BeforeReport10WithinItsApplication) {
  SidebarRig rig;
  rig.set("sidebarWindowOrder", "title");
  rig.mode("always");
  rig.app.run(1.0);
  auto titles = rig.titles();
  auto at = [&](const std::string& t) { return std::find(titles.begin(), titles.end(), t) - titles.begin(); };
  EXPECT_LT(at("Report 9"), at("Report 10"));
  // Editor's rows stay together: no other application's row between them.
  const auto editor = {at("Draft"), at("Far away"), at("Report 9"), at("Report 10"), at("Unknown state")};
  EXPECT_EQ(std::max(editor) - std::min(editor), 4);
  // Back to recency order: the list is reordered without a new enumeration.
  const int refreshes = rig.sidebar->refreshesStarted();
  rig.set("sidebarWindowOrder", "recent");
  rig.sidebar->reorderSidebarRows();
  EXPECT_EQ(rig.sidebar->refreshesStarted(), refreshes);
  EXPECT_EQ(rig.sidebar->controller().orderedIDs(), rig.sidebar->controller().sourceOrder());
}

// What the panel draws while the list comes in: the rows of each publication
// in their order (never in the order read first), and a list whose reads all
// finished before the loop came to it drawn once, whole.
TEST(SidebarSimTest, EveryDrawnListIsInItsOrderAndAFinishedReadIsDrawnWhole) {
  struct Case {
    const char* name;
    const char* order;
    // Before `second` within Editor's rows.
    const char* first;
    const char* second;
  };
  const Case cases[] = {{"title order", "title", "Report 9", "Report 10"},
                        {"recency order", "recent", "Report 10", "Report 9"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SidebarRig rig;
    rig.set("sidebarWindowOrder", c.order);
    rig.showAtTheEdge();
    ASSERT_TRUE(rig.sidebar->panelVisible());
    const auto shown = rig.titles();
    ASSERT_EQ(shown.size(), 7u);
    const auto& drawn = rig.surface().drawn;
    ASSERT_FALSE(drawn.empty());
    EXPECT_EQ(drawn.back(), shown);
    for (size_t i = 0; i < drawn.size(); ++i) {
      const auto& titles = drawn[i];
      if (titles.empty()) continue;
      EXPECT_EQ(titles, shown) << "scene " << i << " of " << drawn.size();
      auto first = std::find(titles.begin(), titles.end(), c.first);
      auto second = std::find(titles.begin(), titles.end(), c.second);
      if (first != titles.end() && second != titles.end()) EXPECT_LT(first, second) << "scene " << i;
    }
  }
}

TEST(SidebarSimTest, ThumbnailBatchesTakeFourTargetsInTurn) {
  SidebarRig rig(manyWindowsScenario(10));
  rig.app.preferences.set("sidebarPreviews", PreferenceValue(true));
  rig.mode("always");
  rig.app.run(7.0);
  const auto& batches = rig.sidebar->captureBatches();
  ASSERT_GE(batches.size(), 3u);
  // The targets in list order, as the first publication had them.
  std::vector<std::string> order = rig.titles();
  ASSERT_EQ(order.size(), 10u);
  auto positions = [&](const std::vector<std::string>& batch) {
    std::vector<long> out;
    for (const auto& t : batch) out.push_back(std::find(order.begin(), order.end(), t) - order.begin());
    return out;
  };
  EXPECT_EQ(positions(batches[0]), (std::vector<long>{0, 1, 2, 3}));
  EXPECT_EQ(positions(batches[1]), (std::vector<long>{4, 5, 6, 7}));
  EXPECT_EQ(positions(batches[2]), (std::vector<long>{8, 9, 0, 1}));
  EXPECT_EQ(rig.sidebar->sidebarPreviewCursor, (2u + 4u * (batches.size() - 3)) % 10);
  // Captured rows carry their thumbnail.
  const auto& rows = rig.sidebar->controller().snapshots();
  EXPECT_GE(std::count_if(rows.begin(), rows.end(), [](const auto& r) { return r.preview != nullptr; }), 8);
  EXPECT_LE(rig.sidebar->sidebarPreviewCache.size(), Sidebar::previewCacheLimit);
}

TEST(SidebarSimTest, ClickingARowActivatesItsWindowAndHidesAnEdgeSidebar) {
  SidebarRig rig;
  rig.showAtTheEdge();
  ASSERT_TRUE(rig.sidebar->panelVisible());
  const std::string id = rig.rowId("Inbox");
  ASSERT_FALSE(id.empty());
  rig.sidebar->controller().activate(id);
  rig.app.run(1.0);
  EXPECT_EQ(rig.app.frontmostPID(), 103);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  EXPECT_FALSE(rig.sidebar->interaction.edgeArmed);
  EXPECT_EQ(rig.beeps, 0);
}

TEST(SidebarSimTest, AClickAnsweredAfterARefreshStillActivatesItsWindow) {
  SidebarRig rig;
  rig.showAtTheEdge();
  ASSERT_TRUE(rig.sidebar->panelVisible());
  const std::string id = rig.rowId("Inbox");
  ASSERT_FALSE(id.empty());
  // A reread in flight publishes its rows, under new ids, before the click's
  // window check answers.
  const int published = rig.sidebar->publications();
  rig.sidebar->refreshSidebar();
  rig.sidebar->controller().activate(id);
  rig.app.executors.utility.runAll();
  rig.app.loop.runUntilIdle();
  EXPECT_GT(rig.sidebar->publications(), published);
  EXPECT_FALSE(rig.sidebar->sidebarHandles.contains(id));
  rig.app.run(1.0);
  EXPECT_EQ(rig.app.frontmostPID(), 103);
  EXPECT_FALSE(rig.sidebar->panelVisible());
  EXPECT_EQ(rig.beeps, 0);
}

TEST(SidebarSimTest, ARowWhoseWindowClosedBeepsAndIsRefreshedAway) {
  SidebarRig rig;
  rig.mode("always");
  rig.app.run(1.0);
  std::string id;
  for (const auto& row : rig.sidebar->controller().snapshots())
    if (row.title == "Report 9") id = row.id;
  ASSERT_FALSE(id.empty());
  rig.app.desktop->closeWindow(1011);
  rig.sidebar->controller().activate(id);
  rig.app.run(1.0);
  EXPECT_EQ(rig.beeps, 1);
  auto titles = rig.titles();
  EXPECT_EQ(std::find(titles.begin(), titles.end(), "Report 9"), titles.end());
  EXPECT_TRUE(rig.sidebar->panelVisible());

  // A settings change between the click and the answer: nothing at all.
  for (const auto& row : rig.sidebar->controller().snapshots())
    if (row.title == "Report 10") id = row.id;
  rig.app.desktop->closeWindow(1010);
  rig.sidebar->controller().activate(id);
  rig.sidebar->resetSidebarRows();
  rig.app.run(0.05);
  EXPECT_EQ(rig.beeps, 1);
}

TEST(SidebarSimTest, TheSidebarTabsControlsReachTheSidebar) {
  SidebarRig rig;
  SwivaneSettingsNeighbours neighbours(
      SwivaneSettingsNeighbours::Parts{rig.app.switcher, nullptr, nullptr, nullptr, nullptr, nullptr, rig.sidebar});
  SettingsChangeHandlers handlers(rig.app.switcher->settings(), neighbours);
  auto choose = [&](const char* message, int index) {
    auto control = PlainSettingControl::popUpAt(index);
    EXPECT_TRUE(handlers.perform(message, control)) << message;
  };
  choose("changeSidebarMode:", 1);  // Always
  EXPECT_EQ(rig.sidebar->mode(), SidebarMode::always);
  EXPECT_TRUE(rig.sidebar->panelVisible());
  rig.app.run(1.0);
  EXPECT_EQ(rig.titles().size(), 7u);
  choose("changeSidebarWidth:", 2);  // Wide
  EXPECT_EQ(rig.sidebar->controller().preferredWidth(), 420);
  choose("changeSidebarEdge:", 1);  // Right
  EXPECT_EQ(rig.surface().last.edge, SidebarEdge::right);
  // A new filter empties the list at once and fills it again.
  choose("changeSidebarFilter:", 3);  // Hidden applications
  EXPECT_TRUE(rig.titles().empty());
  rig.app.run(1.0);
  EXPECT_EQ(rig.titles(), std::vector<std::string>{"photo.png"});
  choose("changeSidebarMode:", 0);  // Off
  EXPECT_FALSE(rig.sidebar->panelVisible());
}

TEST(SidebarSimTest, InteractionEdgeCases) {
  SidebarInteraction s;
  s.changeMode(SidebarMode::edgeHover);
  s.pointerChanged(true, false, std::nan(""));
  EXPECT_FALSE(s.visible);
  s.pointerChanged(true, false, 1.0);
  EXPECT_TRUE(s.visible);
  // A click on the visible sidebar changes nothing; outside hides and disarms.
  s.click(SidebarRegion::sidebar);
  EXPECT_TRUE(s.visible);
  s.click(SidebarRegion::outside);
  EXPECT_FALSE(s.visible);
  EXPECT_FALSE(s.edgeArmed);
  s.pointerChanged(true, false, 2.0);
  EXPECT_FALSE(s.visible);
  // Always mode: a click outside keeps it, only edgeArmed follows the pointer.
  SidebarInteraction a;
  a.changeMode(SidebarMode::always);
  a.edgeArmed = false;
  EXPECT_FALSE(a.click(SidebarRegion::outside).switcherHidden);
  EXPECT_TRUE(a.visible);
  a.pointerChanged(false, false, 1.0);
  EXPECT_TRUE(a.edgeArmed);
  EXPECT_FALSE(a.hideDeadline);
  a.switcherVisible = true;
  EXPECT_TRUE(a.click(SidebarRegion::outside).switcherHidden);
}

TEST(SidebarSimTest, PanelRulesNormaliseRowsAndMeasureThePanel) {
  std::vector<SidebarWindowSnapshot> rows(4);
  rows[0].id = "a";
  rows[1].id = "b";
  rows[2].id = "b";
  rows[3].id = " ";
  rows[0].title = "  ";
  rows[0].previewIsLast = true;
  auto kept = SidebarSnapshotSet::normalized(rows);
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].title, "Untitled window");
  EXPECT_EQ(kept[0].application, "Application");
  EXPECT_FALSE(kept[0].previewIsLast);
  EXPECT_EQ(SidebarPresentation::subtitle(kept[0]), "Application · State unknown");
  EXPECT_EQ(SidebarPresentation::header(3), "Windows · 3 could not be checked");
  EXPECT_EQ(SidebarPresentation::clampWidth(100), 260);
  EXPECT_EQ(SidebarPresentation::clampWidth(1000), 420);
  EXPECT_EQ(SidebarPresentation::clampWidth(std::nan("")), 320);
  auto empty = SidebarPresentation::metrics(Rect{{0, 0}, {1440, 800}}, 0, false, 320, SidebarEdge::left);
  EXPECT_EQ(empty.height, 100);
  auto thirty = SidebarPresentation::metrics(Rect{{0, 0}, {1440, 800}}, 30, false, 320, SidebarEdge::right);
  EXPECT_EQ(thirty.height, 780);
  EXPECT_EQ(thirty.documentHeight, 1620);
  EXPECT_EQ(thirty.frame.minX(), 1440 - 320 - 10);
  auto narrow = SidebarPresentation::metrics(Rect{{0, 0}, {250, 800}}, 1, false, 320, SidebarEdge::left);
  EXPECT_EQ(narrow.width, 230);
}

}  // namespace
}  // namespace velkor::testing
