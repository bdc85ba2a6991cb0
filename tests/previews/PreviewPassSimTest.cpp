// The capture pass on virtual time: what a pass captures, in which order the
// grid is walked, how requests during a pass are served, and that a pass
// whose session moved on keeps nothing.
#include <gtest/gtest.h>

#include <algorithm>

#include "PreviewsRigSupport.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::previewtest {
namespace {

TEST(PreviewPassSim, ExpandedApplicationsWindowsAreCapturedAtThumbnailSize) {
  PreviewsRig rig(scenario(2, 2));
  rig.openSession(101);
  const int rendersBefore = rig.panel.renders;
  rig.previews->refreshPreviews();
  EXPECT_TRUE(rig.previews->captureInProgress());
  rig.settle();
  EXPECT_FALSE(rig.previews->captureInProgress());
  ASSERT_EQ(rig.previews->previews().size(), 2u);
  for (const char* title : {"App0-w0", "App0-w1"}) {
    auto shown = rig.previews->displayWindowPreview(rig.row(title), std::nullopt);
    ASSERT_TRUE(shown) << title;
    EXPECT_FALSE(shown->lastAvailable);
    // 600 x 400 fitted into 360 x 300.
    EXPECT_EQ(shown->image->width, 360u);
    EXPECT_EQ(shown->image->height, 240u);
  }
  EXPECT_FALSE(rig.previews->displayWindowPreview(rig.row("App1-w0"), std::nullopt));
  EXPECT_GT(rig.panel.renders, rendersBefore);

  // Another application expanded: after its pass only its thumbnails remain.
  rig.switcher->setExpandedApplication(102);
  rig.previews->refreshPreviews();
  rig.settle();
  EXPECT_FALSE(rig.previews->displayWindowPreview(rig.row("App0-w0"), std::nullopt));
  EXPECT_TRUE(rig.previews->displayWindowPreview(rig.row("App1-w1"), std::nullopt));
}

TEST(PreviewPassSim, GridPassesWalkTheWindowsFourAtATime) {
  PreviewsRig rig(scenario(1, 10));
  rig.preferences.set("switcherLayout", PreferenceValue(std::string("grid")));
  rig.openSession(101);
  ASSERT_TRUE(rig.switcher->settings().windowGridLayout());
  // The loading session already ran passes of its own; the walk starts over
  // as at a session's start.
  rig.settle();
  rig.previews->resetSessionPreviews();
  const std::vector<std::vector<int>> batches = {{0, 1, 2, 3}, {4, 5, 6, 7}, {8, 9, 0, 1}, {2, 3, 4, 5}};
  const std::vector<int> cursors = {4, 8, 2, 6};
  std::vector<std::string> rows;
  for (const auto& r : rig.switcher->session().items)
    if (r.representsWindow()) rows.push_back(r.title);
  ASSERT_EQ(rows.size(), 10u);
  for (size_t pass = 0; pass < batches.size(); ++pass) {
    rig.previews->refreshPreviews();
    std::vector<std::string> expected;
    for (int i : batches[pass]) expected.push_back(rows[static_cast<size_t>(i)]);
    EXPECT_EQ(rig.titles(rig.previews->lastTargets()), expected) << "pass " << pass;
    EXPECT_EQ(rig.previews->previewCursor(), cursors[pass]) << "pass " << pass;
    rig.settle();
  }
  // Each batch replaced only its own entries: all ten are there now.
  EXPECT_EQ(rig.previews->previews().size(), 10u);
}

// A grid over many large windows captures each in turn: the remembered
// previews stay within their bytes, and a window minimized since its last
// capture keeps its last preview while the others are captured again and
// again.
TEST(PreviewPassSim, AGridOfManyLargeWindowsKeepsTheMinimizedOnesLastPreviewWithinItsBytes) {
  PreviewsRig rig(scenario(1, 30));
  rig.preferences.set("switcherLayout", PreferenceValue(std::string("grid")));
  rig.openSession(101);
  rig.settle();
  rig.previews->resetSessionPreviews();
  // A pass a second, as the session's timer starts them.
  auto walk = [&](int passes) {
    for (int pass = 0; pass < passes; ++pass) {
      rig.loop.advance(1.0);
      rig.previews->refreshPreviews();
      rig.settle();
    }
  };
  // Every window at least once; the one the last pass took first is minimized next.
  walk(8);
  // 30 thumbnails of 360 x 240 would be 9.9 MiB.
  constexpr size_t held = size_t{4} << 20;
  const SavedWindowPreviews& store = rig.previews->savedWindowPreviews();
  EXPECT_LE(store.bytes(), held);
  EXPECT_GT(store.entries.size(), 4u);
  const std::string chosen = rig.titles(rig.previews->lastTargets()).front();
  // That window is minimized now, as the session's rows tell.
  auto& rows = SwitcherTestAccess::session(*rig.switcher).items;
  auto minimized = std::find_if(rows.begin(), rows.end(), [&](const WindowItem& r) { return r.title == chosen; });
  ASSERT_NE(minimized, rows.end());
  ASSERT_TRUE(minimized->serverWindowID);
  ASSERT_TRUE(rig.desktop->setMinimized(*minimized->serverWindowID, true));
  minimized->minimized = true;
  // Two rounds of every other window.
  walk(16);
  EXPECT_LE(store.bytes(), held);
  auto shown = rig.previews->displayWindowPreview(rig.row(chosen), std::nullopt);
  ASSERT_TRUE(shown) << chosen << ": its last preview was pushed out";
  EXPECT_TRUE(shown->lastAvailable);
  EXPECT_EQ(shown->image->width, 360u);
}

TEST(PreviewPassSim, AGridOfFourOrFewerWindowsIsCapturedWholeAndTheCursorStays) {
  PreviewsRig rig(scenario(1, 3));
  rig.preferences.set("switcherLayout", PreferenceValue(std::string("grid")));
  rig.openSession(101);
  rig.settle();
  const int cursor = rig.previews->previewCursor();
  for (int pass = 0; pass < 2; ++pass) {
    rig.previews->refreshPreviews();
    EXPECT_EQ(rig.previews->lastTargets().size(), 3u) << "pass " << pass;
    EXPECT_EQ(rig.previews->previewCursor(), cursor) << "pass " << pass;
    rig.settle();
  }
  EXPECT_EQ(rig.previews->previews().size(), 3u);
}

// A pass that starts while the session's list is still coming in takes the
// rows listed meanwhile before it draws: the first drawing with thumbnails has
// every row's, in the grid and for the expanded application alike.
TEST(PreviewPassSim, RowsListedDuringAPassAreCapturedBeforeItsDrawing) {
  for (const bool grid : {true, false}) {
    SCOPED_TRACE(grid ? "grid" : "expanded application");
    PreviewsRig rig(scenario(1, 4));
    if (grid) rig.preferences.set("switcherLayout", PreferenceValue(std::string("grid")));
    rig.openSession(101);
    rig.settle();
    rig.previews->resetSessionPreviews();
    auto& items = SwitcherTestAccess::session(*rig.switcher).items;
    // The last window's row has not come yet when the pass starts.
    auto late = std::find_if(items.begin(), items.end(), [](const WindowItem& r) { return r.title == "App0-w3"; });
    ASSERT_NE(late, items.end());
    const WindowItem lateRow = *late;
    items.erase(late);
    rig.previews->refreshPreviews();
    ASSERT_EQ(rig.previews->lastTargets().size(), 3u);
    rig.executors.userInitiated.runAll();
    // The list completes while the pass captures; the session asks again.
    items.push_back(lateRow);
    rig.previews->refreshPreviews();
    std::vector<size_t> shown;
    rig.panel.drawn = [&] { shown.push_back(rig.previews->previews().size()); };
    rig.settle();
    rig.panel.drawn = nullptr;
    auto first = std::find_if(shown.begin(), shown.end(), [](size_t n) { return n > 0; });
    ASSERT_NE(first, shown.end());
    EXPECT_EQ(*first, 4u) << "thumbnails at the first drawing with any";
    EXPECT_EQ(rig.previews->previews().size(), 4u);
  }
}

TEST(PreviewPassSim, AWindowListThatCannotBeReadDropsTheThumbnailsAndSaysSo) {
  PreviewsRig rig(scenario(1, 2));
  rig.openSession(101);
  rig.previews->refreshPreviews();
  rig.settle();
  ASSERT_EQ(rig.previews->previews().size(), 2u);
  SimFunctions broken;
  broken.windowList = false;
  rig.desktop->setFunctions(broken);
  rig.logLines.clear();
  const int renders = rig.panel.renders;
  rig.previews->refreshPreviews();
  rig.settle();
  EXPECT_TRUE(rig.previews->previews().empty());
  EXPECT_GT(rig.panel.renders, renders);
  EXPECT_TRUE(std::any_of(rig.logLines.begin(), rig.logLines.end(),
                          [](const std::string& line) { return line.rfind("Window preview unavailable: ", 0) == 0; }));
  EXPECT_FALSE(rig.previews->captureInProgress());

  // The next request tries again.
  rig.desktop->setFunctions(SimFunctions{});
  rig.previews->refreshPreviews();
  rig.settle();
  EXPECT_EQ(rig.previews->previews().size(), 2u);
}

TEST(PreviewPassSim, RequestsDuringAPassStartExactlyOneMore) {
  PreviewsRig rig(scenario(1, 2));
  rig.openSession(101);
  const int before = rig.previews->passesStarted();  // the expansion's own passes
  rig.previews->refreshPreviews();
  rig.previews->refreshPreviews();
  rig.previews->refreshPreviews();
  EXPECT_EQ(rig.previews->passesStarted(), before + 1);
  EXPECT_TRUE(rig.previews->previewRefreshPending());
  rig.settle();
  EXPECT_EQ(rig.previews->passesStarted(), before + 2);
  EXPECT_FALSE(rig.previews->previewRefreshPending());
  EXPECT_FALSE(rig.previews->captureInProgress());
}

TEST(PreviewPassSim, APassWhoseSessionOrExpansionChangedKeepsNothing) {
  struct Case {
    const char* name;
    std::function<void(PreviewsRig&)> change;
  };
  const Case cases[] = {
      {"session closed", [](PreviewsRig& r) { r.switcher->setActive(false); }},
      // What a new session's start does to the identifier (without the new
      // session's own passes, which would store their own thumbnails).
      {"session identifier renewed",
       [](PreviewsRig& r) { SwitcherTestAccess::session(*r.switcher).sessionID = Uuid::random(); }},
      {"other application expanded", [](PreviewsRig& r) { r.switcher->setExpandedApplication(102); }},
  };
  for (const auto& c : cases) {
    PreviewsRig rig(scenario(2, 2));
    rig.openSession(101);
    // Only what the pass below captures counts.
    rig.previews->resetSessionPreviews();
    rig.previews->clearSavedPreviews();
    rig.previews->refreshPreviews();
    // The pass waits for its window list; the session moves on meanwhile.
    rig.executors.userInitiated.runAll();
    c.change(rig);
    rig.settle();
    EXPECT_TRUE(rig.previews->previews().empty()) << c.name;
    EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty()) << c.name;
    EXPECT_FALSE(rig.previews->captureInProgress()) << c.name;
  }
}

TEST(PreviewPassSim, ThumbnailsOffEmptiesEverythingOnceAndTheTrayTextSaysSo) {
  PreviewsRig rig(scenario(1, 2));
  rig.openSession(101);
  rig.previews->refreshPreviews();
  rig.settle();
  ASSERT_FALSE(rig.previews->previews().empty());
  ASSERT_FALSE(rig.previews->savedWindowPreviews().entries.empty());
  rig.preferences.set("previews.enabled", PreferenceValue(int64_t{0}));
  const int renders = rig.panel.renders;
  rig.previews->refreshPreviews();
  EXPECT_TRUE(rig.previews->previews().empty());
  EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty());
  EXPECT_FALSE(rig.previews->savedPreviewTimerRunning());
  EXPECT_EQ(rig.panel.renders, renders + 1);
  rig.previews->refreshPreviews();
  EXPECT_EQ(rig.panel.renders, renders + 1) << "nothing left to clear: no second redraw";
  // A stored string is not a number: thumbnails count as on.
  rig.preferences.set("previews.enabled", PreferenceValue(std::string("no")));
  EXPECT_TRUE(rig.previews->windowThumbnailsEnabled());
}

TEST(PreviewDisplaySim, AskingWithoutPermissionForgetsNothingAndMinimizedWindowsShowTheirLastPreview) {
  PreviewsRig rig(scenario(1, 2));
  rig.openSession(101);
  rig.previews->refreshPreviews();
  rig.settle();
  ASSERT_EQ(rig.previews->savedWindowPreviews().entries.size(), 2u);
  ASSERT_TRUE(rig.previews->savedPreviewTimerRunning());

  // The draw path asks without permission: nothing comes back, nothing is lost.
  EXPECT_FALSE(rig.previews->displayWindowPreview(rig.row("App0-w0"), false));
  EXPECT_EQ(rig.previews->savedWindowPreviews().entries.size(), 2u);
  EXPECT_TRUE(rig.previews->savedPreviewTimerRunning());

  // A minimized window gets its remembered image, flagged; the live one is
  // not consulted for it.
  WindowItem minimized = rig.row("App0-w0");
  minimized.minimized = true;
  auto shown = rig.previews->displayWindowPreview(minimized, std::nullopt);
  ASSERT_TRUE(shown);
  EXPECT_TRUE(shown->lastAvailable);
  rig.preferences.set("previews.keepLast", PreferenceValue(false));
  EXPECT_FALSE(rig.previews->displayWindowPreview(minimized, std::nullopt));
  rig.preferences.set("previews.keepLast", PreferenceValue(true));

  // Remembered for less than 300 s: the 30 s ageing forgets it and then stops.
  rig.loop.advance(299);
  EXPECT_TRUE(rig.previews->displayWindowPreview(minimized, std::nullopt));
  rig.loop.advance(31);
  EXPECT_FALSE(rig.previews->displayWindowPreview(minimized, std::nullopt));
  EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty());
  EXPECT_FALSE(rig.previews->savedPreviewTimerRunning());
}

// Between sessions the ageing step lets go of the last session's thumbnails
// and, later, of the remembered ones; each time the program is told once, so
// that the memory goes back to the system then rather than at the next
// session's end. During a session nothing is let go that way.
TEST(PreviewPassSim, ImagesLetGoBetweenSessionsAreReportedOnceEach) {
  PreviewsRig rig(scenario(1, 2));
  int letGo = 0;
  rig.previews->onImagesLetGo = [&] { ++letGo; };
  rig.openSession(101);
  rig.previews->refreshPreviews();
  rig.settle();
  ASSERT_EQ(rig.previews->previews().size(), 2u);
  ASSERT_EQ(rig.previews->savedWindowPreviews().entries.size(), 2u);
  auto prune = [&] {
    rig.loop.advance(WindowPreviews::pruneInterval);
    rig.settle();
  };
  prune();
  EXPECT_EQ(letGo, 0) << "let go during the session";
  EXPECT_EQ(rig.previews->previews().size(), 2u);

  rig.switcher->setActive(false);
  prune();
  EXPECT_TRUE(rig.previews->previews().empty());
  EXPECT_EQ(rig.previews->savedWindowPreviews().entries.size(), 2u);
  EXPECT_EQ(letGo, 1);
  prune();
  EXPECT_EQ(letGo, 1) << "a prune that let nothing go";

  rig.loop.advance(rig.previews->savedWindowPreviews().lifetime);
  rig.settle();
  EXPECT_TRUE(rig.previews->savedWindowPreviews().entries.empty());
  EXPECT_EQ(letGo, 2);
}

}  // namespace
}  // namespace velkor::previewtest
