// Opening a session, progressive rows and completion on a simulated desktop.
#include <algorithm>
#include <map>
#include <string>

#include "SwitcherRigSupport.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor::testing {
namespace {

using ::testing::ElementsAre;

TEST(SwitcherSessionSimTest, AllFilterShowsPlaceholdersAtOnceThenWindows) {
  SwitcherRig rig(scenarioOf(3, 2));
  rig.panel.background = &rig.executors.userInitiated;
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  // Drawn before any window is read: one placeholder per application.
  ASSERT_EQ(rig.panel.events.size(), 1u);
  EXPECT_EQ(rig.panel.events[0], "rows");
  EXPECT_THAT(rig.panel.drawnRows[0], ElementsAre("App0", "App1", "App2"));
  // The window list starts once the panel is drawn: the display server
  // otherwise answers its reads of every window before it maps the panel.
  EXPECT_THAT(rig.panel.backgroundAtDraw, ElementsAre(0u));
  EXPECT_EQ(rig.executors.userInitiated.pendingCount(), 1u);
  EXPECT_EQ(rig.switcher->session().index, 1);
  EXPECT_FALSE(rig.switcher->session().windowsLoaded);
  EXPECT_EQ(rig.desktop->requestCount(ax::windows), 0u);

  rig.settle();
  EXPECT_TRUE(rig.switcher->session().windowsLoaded);
  EXPECT_THAT(rig.titles(), ElementsAre("App0-w0", "App0-w1", "App1-w0", "App1-w1", "App2-w0", "App2-w1"));
  // The selection stayed on the application it started on.
  EXPECT_EQ(rig.selectedTitle(), "App1-w0");
  EXPECT_FALSE(rig.switcher->session().currentNotice);
}

TEST(SwitcherSessionSimTest, FilteredProfileShowsFindingNoticeFirst) {
  auto scenario = scenarioOf(2, 2);
  scenario["windows"][1]["minimized"] = true;  // App0-w1
  SwitcherRig rig(scenario);
  ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
  ASSERT_FALSE(rig.panel.events.empty());
  EXPECT_EQ(rig.panel.events[0], "notice:Finding matching windows\u2026");
  EXPECT_EQ(rig.switcher->session().currentNotice, "Finding matching windows\u2026");
  rig.settle();
  EXPECT_THAT(rig.titles(), ElementsAre("App0-w0", "App1-w0", "App1-w1"));
  EXPECT_FALSE(rig.switcher->session().currentNotice);
  EXPECT_EQ(rig.panel.events.back(), "rows");
}

TEST(SwitcherSessionSimTest, NoApplicationGivesNoMatchingWindows) {
  SwitcherRig rig(nlohmann::json{{"applications", nlohmann::json::array()}});
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_TRUE(rig.switcher->session().windowsLoaded);
  EXPECT_THAT(rig.panel.events, ElementsAre("notice:No matching windows"));
  EXPECT_EQ(rig.switcher->session().index, 0);
}

TEST(SwitcherSessionSimTest, RefusalsLeaveThePreviousSessionAlone) {
  SwitcherRig rig(scenarioOf(2, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  const Uuid before = rig.switcher->session().sessionID;

  rig.desktop->setTrusted(false);
  EXPECT_FALSE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  EXPECT_FALSE(rig.switcher->begin(profileWith()));
  // The settings window's Permissions tab explains it (SwitcherStartSimTest);
  // no other system's settings page is opened.
  EXPECT_TRUE(rig.openedURLs.empty());

  rig.desktop->setTrusted(true);
  auto searching = profileWith();
  searching.searchOnOpen = true;
  EXPECT_FALSE(rig.switcher->begin(searching, {.reportMissingPermission = true}));
  EXPECT_EQ(rig.panel.events.back(), "toast:Enable the Search plugin to use this profile.");
  EXPECT_EQ(rig.switcher->session().sessionID, before);
}

TEST(SwitcherSessionSimTest, BatchesArriveInPriorityOrderAndTogetherAreDrawnOnce) {
  // Start row is App1 (recent order, forward), then the frontmost App0, then the rest.
  SwitcherRig rig(scenarioOf(4, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  std::vector<int32_t> listed;
  for (const SimRequest& request : rig.desktop->requestLog())
    if (request.name == ax::windows && request.windowId == 0) listed.push_back(request.pid);
  EXPECT_THAT(listed, ElementsAre(102, 101, 103, 104));
  // Every batch was in before the main loop turned: the completed list
  // follows them at once, and its drawing is the one that shows their rows.
  auto& draws = rig.panel.drawnRows;
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_THAT(draws[0], ElementsAre("App0", "App1", "App2", "App3"));
  EXPECT_THAT(draws[1], ElementsAre("App0-w0", "App1-w0", "App2-w0", "App3-w0"));
  EXPECT_EQ(rig.selectedTitle(), "App1-w0");
}

TEST(SwitcherSessionSimTest, RecencyOrderedSessionShowsNothingBeforeCompletion) {
  SwitcherRig rig(scenarioOf(2, 2));
  rig.plugins.features["layouts"] = {};
  rig.preferences.set("switcherLayout", "windows");
  auto profile = profileWith();
  profile.sortRecentWindows = true;
  ASSERT_TRUE(rig.switcher->begin(profile, {.reportMissingPermission = true}));
  EXPECT_EQ(rig.panel.events.front(), "notice:Finding matching windows\u2026");
  rig.settle();
  EXPECT_EQ(std::count(rig.panel.events.begin(), rig.panel.events.end(), "rows"), 1);
}

struct CompletionCase {
  std::string name;
  std::string appScope;
  bool reverse;
  int pendingSteps;
  std::string expected;
};

class FrontmostCompletionSimTest : public ::testing::TestWithParam<CompletionCase> {};

TEST_P(FrontmostCompletionSimTest, SelectsByStartAndSteps) {
  const auto& c = GetParam();
  SwitcherRig rig(scenarioOf(2, 3));
  ASSERT_TRUE(
      rig.switcher->begin(profileWith("all", c.appScope), {.reverse = c.reverse, .reportMissingPermission = true}));
  rig.switcher->bufferFrontmostSteps(c.pendingSteps);
  rig.settle();
  EXPECT_EQ(rig.selectedTitle(), c.expected);
  EXPECT_EQ(rig.switcher->pending().pendingFrontmostSteps, 0);
  EXPECT_EQ(rig.switcher->expansion().expandedPID, std::optional<int32_t>(101));
}

INSTANTIATE_TEST_SUITE_P(Rules, FrontmostCompletionSimTest,
                         ::testing::Values(CompletionCase{"forward", "frontmost", false, 0, "App0-w1"},
                                           CompletionCase{"reverse", "frontmost", true, 0, "App0-w2"},
                                           CompletionCase{"stepsWrap", "frontmost", false, 4, "App0-w2"},
                                           CompletionCase{"negativeSteps", "frontmost", false, -2, "App0-w2"}),
                         [](const auto& info) { return info.param.name; });

TEST(SwitcherCompletionSimTest, FilteredCompletionCountsFromTheFrontmostApplication) {
  SwitcherRig rig(scenarioOf(3, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reverse = true, .reportMissingPermission = true}));
  rig.settle();
  // Reverse from the frontmost application's row: the last row.
  EXPECT_EQ(rig.selectedTitle(), "App2-w0");
}

// The frontmost application's rows are read first: a first batch that holds
// only them selects their own row, which is no choice of the user's. Once the
// other rows come, the selection counts from the frontmost application again,
// also when that application has two windows, whose row the selection opened
// into one row per window meanwhile, and when the rest come with the
// completed list at once.
TEST(SwitcherCompletionSimTest, AFirstBatchOfTheFrontmostApplicationAloneDoesNotKeepTheSelection) {
  struct Case {
    int windows;
    bool anotherBatch;  // a batch with the last application's rows before the completed list
  };
  for (const Case c : {Case{1, true}, Case{2, true}, Case{1, false}, Case{2, false}}) {
    const int windows = c.windows;
    SCOPED_TRACE(std::to_string(windows) + " windows per application" +
                 (c.anotherBatch ? ", another batch" : ", then the completed list"));
    const size_t perApp = static_cast<size_t>(windows);
    SwitcherRig rig(scenarioOf(3, windows));
    ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
    rig.settle();
    const auto rows = rig.switcher->session().items;
    ASSERT_EQ(rows.size(), 3 * perApp);
    rig.switcher->setActive(false);

    auto rowsOf = [&](size_t app) {
      return std::vector<WindowItem>(rows.begin() + static_cast<std::ptrdiff_t>(app * perApp),
                                     rows.begin() + static_cast<std::ptrdiff_t>((app + 1) * perApp));
    };
    ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
    rig.switcher->applyPartialFilteredBatches({rowsOf(0), {}, {}}, rig.switcher->session().sessionID);
    EXPECT_EQ(rig.selectedTitle(), "App0-w0") << "the only row so far";
    if (c.anotherBatch) {
      rig.switcher->applyPartialFilteredBatches({rowsOf(0), {}, rowsOf(2)}, rig.switcher->session().sessionID);
      EXPECT_EQ(rig.selectedTitle(), "App2-w0") << "the row after the frontmost application's";
    }
    rig.settle();
    EXPECT_EQ(rig.selectedTitle(), "App1-w0") << "the application used before the frontmost one";
  }
}

TEST(SwitcherCompletionSimTest, WaitingCommitFindsItsRowAndFinishes) {
  SwitcherRig rig(scenarioOf(2, 2));
  ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
  WindowItem waiting;
  waiting.app = rig.desktop->runningApplications()[1];
  waiting.window = rig.desktop->windowElement(1021);
  waiting.processIdentity = ProcessIdentity{102, 501, "/usr/bin/App1", 0, 0};
  // The identity as the kernel reports it.
  auto resolved = resolveApplicationProcess(*rig.desktop, *waiting.app, *rig.desktop);
  ASSERT_TRUE(resolved && resolved->identity);
  waiting.processIdentity = resolved->identity;
  // The rows read so far show that window; the user points at it and lets go
  // while the list still loads.
  rig.switcher->applyPartialFilteredBatches({{}, {waiting}}, rig.switcher->session().sessionID);
  ASSERT_TRUE(rig.switcher->partial().partialFilteredVisible);
  rig.switcher->chooseRow(0);
  rig.switcher->postponeFinish();
  ASSERT_TRUE(rig.switcher->pending().pendingFilteredSelection);
  rig.settle();
  EXPECT_EQ(rig.selectedTitle(), "App1-w1");
  EXPECT_THAT(rig.activation.finishes, ElementsAre(false));
  EXPECT_FALSE(rig.switcher->pending().pendingFrontmostFinish);
}

TEST(SwitcherCompletionSimTest, WaitingCommitWhoseRowVanishedClosesWithToast) {
  SwitcherRig rig(scenarioOf(2, 2));
  ASSERT_NO_FATAL_FAILURE(closeTheRowACommitWaitsFor(rig));
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_EQ(rig.panel.events.back(), "toast:The selected window is no longer available.");
  EXPECT_TRUE(rig.activation.finishes.empty());
}

TEST(SwitcherCompletionSimTest, EmptyResultNotices) {
  // Two applications whose window lists stay unreadable: undecided under a filter.
  auto scenario = scenarioOf(2, 1);
  scenario["faults"] = {{{"target", "application"}, {"attribute", "AXWindows"}, {"error", -25211}, {"count", -1}}};
  {
    SwitcherRig rig(scenario);
    ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
    rig.settle();
    EXPECT_EQ(rig.panel.events.back(), "notice:No confirmed matches \u00B7 2 unknown");
    EXPECT_EQ(rig.switcher->session().filterUnknownCount, 2);
  }
  {
    SwitcherRig rig(scenarioOf(2, 1));
    ASSERT_TRUE(rig.switcher->begin(profileWith("minimized"), {.reportMissingPermission = true}));
    rig.settle();
    EXPECT_EQ(rig.panel.events.back(), "notice:No matching windows");
  }
  {
    SwitcherRig rig(scenarioOf(2, 1));
    ASSERT_TRUE(rig.switcher->begin(profileWith("minimized"), {.reportMissingPermission = true}));
    rig.switcher->postponeFinish();
    rig.settle();
    EXPECT_FALSE(rig.switcher->active());
    EXPECT_EQ(rig.panel.events.back(), "toast:No matching windows were found.");
  }
}

TEST(SwitcherStaleResultSimTest, OldSessionResultsAreDropped) {
  SwitcherRig rig(scenarioOf(3, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  auto firstGate = rig.switcher->session().windowEnumerationGate;
  // A second session opens before the first one's job ran.
  ASSERT_TRUE(rig.switcher->begin(profileWith("visible"), {.reportMissingPermission = true}));
  EXPECT_TRUE(firstGate->isCancelled());
  const size_t drawnBefore = rig.panel.drawnRows.size();
  rig.settle();
  // Only the second (filtered) session's rows: no unfiltered batch of the first
  // session replaced a placeholder.
  EXPECT_THAT(rig.titles(), ElementsAre("App0-w0", "App1-w0", "App2-w0"));
  for (size_t i = drawnBefore; i < rig.panel.drawnRows.size(); ++i)
    for (const auto& title : rig.panel.drawnRows[i]) EXPECT_NE(title, "App0") << "a drawing of the first session";
}

TEST(SwitcherStaleResultSimTest, ClosedSessionChangesNothing) {
  SwitcherRig rig(scenarioOf(2, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  auto gate = rig.switcher->session().windowEnumerationGate;
  rig.switcher->setActive(false);
  EXPECT_TRUE(gate->isCancelled());
  EXPECT_FALSE(rig.switcher->session().windowEnumerationGate);
  const size_t draws = rig.panel.events.size();
  rig.settle();
  EXPECT_FALSE(rig.switcher->session().windowsLoaded);
  EXPECT_EQ(rig.panel.events.size(), draws);
  EXPECT_THAT(rig.titles(), ElementsAre("App0", "App1"));  // the last rows stay readable
}

TEST(SwitcherStaleResultSimTest, CompletionWithStaleIdentityOrCancelledGateIsIgnored) {
  SwitcherRig rig(scenarioOf(1, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  SessionWindowListResult stale;
  stale.gate = std::make_shared<WindowEnumerationGate>();
  stale.session = Uuid::random();
  stale.rows = {WindowItem{}};
  rig.switcher->applyCompletedWindowList(stale);
  EXPECT_FALSE(rig.switcher->session().windowsLoaded);

  SessionWindowListResult cancelled;
  cancelled.gate = std::make_shared<WindowEnumerationGate>();
  cancelled.gate->cancel();
  cancelled.session = rig.switcher->session().sessionID;
  rig.switcher->applyCompletedWindowList(cancelled);
  EXPECT_FALSE(rig.switcher->session().windowsLoaded);
  EXPECT_THAT(rig.titles(), ElementsAre("App0"));
}

TEST(SwitcherDiagnosticsSimTest, EnumerationLinesByteForByte) {
  auto scenario = scenarioOf(2, 2);
  scenario["faults"] = {{{"pid", 102}, {"target", "application"}, {"attribute", "AXWindows"}, {"error", -25204}}};
  SwitcherRig rig(scenario);
  rig.switcher->setDiagnostics(true);
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  std::vector<std::string> lines = rig.errorLines;
  std::sort(lines.begin(), lines.end());
  EXPECT_THAT(lines, ElementsAre("Velkor enumeration: local.test.App0 pid=101 status=0 windows=2 attempts=1\n",
                                 "Velkor enumeration: local.test.App1 pid=102 status=0 windows=2 attempts=2\n"));
}

TEST(SwitcherDiagnosticsSimTest, NoLinesWithoutTheOption) {
  SwitcherRig rig(scenarioOf(2, 1));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  EXPECT_TRUE(rig.errorLines.empty());
  EXPECT_EQ(enumerationDiagnosticsLine(std::nullopt, 7, -25211, -1, 1),
            "Velkor enumeration: unknown pid=7 status=-25211 windows=-1 attempts=1\n");
}

TEST(SwitcherControllerSimTest, NewControllerAndRepeatedTeardown) {
  SwitcherRig rig(scenarioOf(1, 1));
  auto& s = *rig.switcher;
  EXPECT_FALSE(s.active());
  EXPECT_EQ(s.session().index, 0);
  EXPECT_TRUE(s.session().items.empty());
  EXPECT_EQ(s.session().sessionTriggerKey, 48);
  EXPECT_EQ(s.session().sessionModifier, 0x100000u);
  EXPECT_EQ(s.refresh().selectionRefreshLocation, "display");
  EXPECT_TRUE(s.search().searchMatched);
  s.setActive(false);
  s.setActive(false);
  EXPECT_FALSE(s.session().windowEnumerationGate);
  EXPECT_EQ(s.pending().pendingFrontmostSteps, 0);
}

// At rest the last session's rows go; during a session they stay, and the
// next press makes its own.
TEST(SwitcherSessionSimTest, AtRestTheLastSessionsRowsGoAndTheNextSessionListsItsOwn) {
  SwitcherRig rig(scenarioOf(2, 2));
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  ASSERT_EQ(rig.titles().size(), 4u);
  rig.switcher->releaseRestingRows();
  EXPECT_EQ(rig.titles().size(), 4u) << "kept while the session is open";

  rig.switcher->setActive(false);
  EXPECT_EQ(rig.switcher->session().items.size(), 4u) << "kept until the rest";
  rig.switcher->releaseRestingRows();
  EXPECT_TRUE(rig.switcher->session().items.empty());
  EXPECT_EQ(rig.switcher->session().items.capacity(), 0u) << "their storage goes too";

  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  EXPECT_THAT(rig.titles(), ElementsAre("App0-w0", "App0-w1", "App1-w0", "App1-w1"));
  EXPECT_EQ(rig.selectedTitle(), "App1-w0");
}

}  // namespace
}  // namespace velkor::testing

namespace velkor::testing {
namespace {

// A browser's windows as the finished list describes them: a window number
// that two rows carry names neither, so that window counts as not listed.
TEST(SwitcherSessionSimTest, ABrowserWindowNumberCarriedByTwoRowsIsNotIncluded) {
  auto scenario = scenarioOf(2, 3);
  scenario["applications"][0]["bundleId"] = "org.mozilla.firefox";
  scenario["windows"][1]["axWindowNumber"] = 1010;  // App0-w1's element reports App0-w0's number
  SwitcherRig rig(scenario);
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  rig.settle();
  ASSERT_TRUE(rig.switcher->session().windowsLoaded);
  const auto& natives = rig.switcher->browserWindows().browserNativeWindows;
  ASSERT_EQ(natives.size(), 3u);  // the browser's three windows on the window server
  std::vector<bool> included;
  for (const auto& w : natives) {
    EXPECT_EQ(w.pid, 101);
    included.push_back(w.included);
  }
  // In the window server's order 1010, 1011, 1012: only 1012 names one row.
  std::sort(included.begin(), included.end());
  EXPECT_THAT(included, ElementsAre(false, false, true));
}

// A window that Accessibility reaches on a desktop not shown (as every window
// on X11) says so on its row under every filter that lists it; a window on
// every desktop and the ones here do not.
TEST(SwitcherSessionSimTest, RowsOfWindowsOnADesktopNotShownSaySo) {
  struct Case {
    const char* filter;
    std::map<std::string, bool> marked;  // title: on another desktop
  };
  const Case cases[] = {
      {"all", {{"App0-w0", false}, {"App0-w1", true}, {"App1-w0", false}, {"App1-w1", false}}},
      {"visible", {{"App0-w0", false}, {"App0-w1", true}, {"App1-w0", false}, {"App1-w1", false}}},
      {"currentSpace", {{"App0-w0", false}, {"App1-w0", false}, {"App1-w1", false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.filter);
    auto scenario = scenarioOf(2, 2);
    scenario["windows"][0]["spaces"] = {1};  // App0-w0, here
    scenario["windows"][1]["spaces"] = {2};  // App0-w1, on the desktop not shown
    scenario["windows"][1]["axListed"] = true;
    scenario["windows"][2]["spaces"] = {1, 2};                   // App1-w0, on both
    scenario["windows"][3]["spaces"] = nlohmann::json::array();  // App1-w1, on every desktop
    SwitcherRig rig(scenario);
    ASSERT_TRUE(rig.switcher->begin(profileWith(c.filter), {.reportMissingPermission = true}));
    rig.settle();
    ASSERT_TRUE(rig.switcher->session().windowsLoaded);
    std::map<std::string, bool> marked;
    for (const auto& row : rig.switcher->session().items) marked[row.title] = row.onAnotherDesktop();
    EXPECT_EQ(marked, c.marked);
  }
}

// A window minimized or restored while the session is open: its row's
// minimized state follows, and the rows are drawn again; a change while the
// list loads is read once the list is in.
TEST(SwitcherSessionSimTest, RowsFollowWindowsMinimizedAndRestoredDuringTheSession) {
  SwitcherRig rig(scenarioOf(2, 2));
  rig.switcher->start();
  rig.settle();
  ASSERT_TRUE(rig.switcher->begin(profileWith(), {.reportMissingPermission = true}));
  // Before the list is in.
  ASSERT_TRUE(rig.desktop->setMinimized(1021, true));
  rig.settle();
  ASSERT_TRUE(rig.switcher->session().windowsLoaded);
  auto minimized = [&] {
    std::map<std::string, std::optional<bool>> states;
    for (const auto& row : rig.switcher->session().items) states[row.title] = row.minimized;
    return states;
  };
  struct Step {
    const char* what;
    uint32_t window;
    bool minimize;
    std::map<std::string, std::optional<bool>> states;
  };
  const Step steps[] = {
      {"minimized while the list loaded",
       0,
       false,
       {{"App0-w0", false}, {"App0-w1", false}, {"App1-w0", false}, {"App1-w1", true}}},
      {"one minimized", 1011, true, {{"App0-w0", false}, {"App0-w1", true}, {"App1-w0", false}, {"App1-w1", true}}},
      {"one restored", 1021, false, {{"App0-w0", false}, {"App0-w1", true}, {"App1-w0", false}, {"App1-w1", false}}},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    const size_t drawings = rig.panel.drawnRows.size();
    if (step.window) ASSERT_TRUE(rig.desktop->setMinimized(step.window, step.minimize));
    rig.settle();
    EXPECT_EQ(minimized(), step.states);
    if (step.window) EXPECT_GT(rig.panel.drawnRows.size(), drawings) << "the rows were not drawn again";
  }
}

}  // namespace
}  // namespace velkor::testing
