// Committing a session on a real controller over the simulated desktop: the
// commit ladder (postponed commit, early selection, stale results, tabs) and
// the search memory that only a confirmed commit feeds.
#include "ActivationRigSupport.h"

#include "activation/ActivationTexts.h"
#include "search/SearchDocumentHistory.h"
#include "support/SettableApplication.h"
#include "support/SwitcherTestAccess.h"
#include "platform/sim/ForwardingApplication.h"

namespace velkor::testing {
namespace {

// The filter is the field the tests vary: with "visible" a release during loading postpones the
// commit, with "all" the same release goes through at once.
SwitcherProfile profile(const std::string& windowFilter = "all") {
  SwitcherProfile p;
  p.id = "test";
  p.layout = "default";
  p.windowFilter = windowFilter;
  p.appScope = "all";
  return p;
}

// Kept apart from the gtest fixture so that a test can build further rigs in its own body: the
// ladder makes one per case, and the tab test a second one with state of its own.
struct CommitRig {
  explicit CommitRig(nlohmann::json scenario = appsScenario(3, 2)) : rig(std::move(scenario)) {}

  // An open session showing these rows, the given one selected.
  void open(std::vector<WindowItem> rows, int index, bool loaded = true, const std::string& filter = "all") {
    // The session is written straight into the controller's state, not begun by it, so the rows
    // and the loaded flag are just what the test passed. It becomes active last, when rows, index
    // and flag are in place.
    auto& s = *rig.switcher;
    SwitcherTestAccess::session(s).sessionProfile = profile(filter);
    SwitcherTestAccess::session(s).items = std::move(rows);
    s.select(index);
    SwitcherTestAccess::session(s).windowsLoaded = loaded;
    s.setActive(true);
  }
  // A query and the rows it matched, the first one selected; none matched:
  // a search without a match.
  void search(const std::string& text, std::vector<int> matches) {
    // The matches are positions in the rows given to open(), so open() has to come first: {1}
    // means the second row, window 1020 in the memory tests. The empty second argument means that
    // no browser tab matched.
    auto& s = *rig.switcher;
    s.beginSearch(text);
    s.applySearchMatches(std::move(matches), {}, false, std::nullopt);
  }
  Switcher& s() { return *rig.switcher; }

  ActivationRig rig;
};

class SessionCommitSim : public ::testing::Test, public CommitRig {};

TEST_F(SessionCommitSim, ReleaseDuringAFilteredLoadHidesAtOnceAndCommitsWhenTheListCompletes) {
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1, false, "visible");
  SwitcherTestAccess::partial(s()).partialFilteredVisible = true;
  // The user pointed at the row: it is committed as it is.
  SwitcherTestAccess::partial(s()).partialFilteredAnchor = rig.windowRow(1020);
  // finish(false) is a release, finish(true) an explicit commit. This first call hides the panel
  // and notes what to commit; the session stays active because the second call still needs it for
  // the activation.
  rig.activation->finish(false);
  EXPECT_TRUE(s().active());
  EXPECT_TRUE(s().pending().pendingFrontmostFinish);
  ASSERT_TRUE(s().pending().pendingFilteredSelection);
  EXPECT_EQ(s().pending().pendingFilteredSelection->serverWindowID, 1020u);
  EXPECT_EQ(rig.panel.orderOuts, 1);
  EXPECT_EQ(rig.panel.mirrorOrderOuts, 1);
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 101) << "nothing is activated before the list is complete";

  // The session code's completion: the list arrived, the commit runs again.
  SwitcherTestAccess::session(s()).windowsLoaded = true;
  // The flag is cleared by hand, while pendingFilteredSelection still holds 1020. With the list
  // loaded the second call goes through.
  SwitcherTestAccess::pending(s()).pendingFrontmostFinish = false;
  rig.activation->finish(false);
  EXPECT_FALSE(s().active());
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 102);
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1020u);
}

// A selection the rows read so far implied is not kept: the completed list
// chooses again, from the frontmost application and the steps typed.
TEST_F(SessionCommitSim, ReleaseDuringAFilteredLoadKeepsNoImpliedRow) {
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1, false, "visible");
  SwitcherTestAccess::partial(s()).partialFilteredVisible = true;
  // No anchor is set this time, so row 1020 is only where the incomplete list happened to put the
  // selection. The commit is postponed all the same, but without a row to hold on to.
  rig.activation->finish(false);
  EXPECT_TRUE(s().active());
  EXPECT_TRUE(s().pending().pendingFrontmostFinish);
  EXPECT_FALSE(s().pending().pendingFilteredSelection);

  // Pointed at, then a step further: the steps still count.
  SwitcherTestAccess::pending(s()).pendingFrontmostFinish = false;
  SwitcherTestAccess::partial(s()).partialFilteredAnchor = rig.windowRow(1010);
  // With a buffered step the wanted row is no longer the anchored 1010, but one to be counted in
  // the completed list. Keeping 1010 would lose the step.
  s().bufferFrontmostSteps(1);
  rig.activation->finish(false);
  EXPECT_FALSE(s().pending().pendingFilteredSelection);
}

TEST_F(SessionCommitSim, PlainSessionCommitsAPlaceholderThroughEarlySelection) {
  // Application 102 focuses its second window; the placeholder has no window yet.
  rig.desktop->focusWindow(1021);
  // Application 101 has to be in front before the commit, or finding 102 there afterwards would
  // prove nothing.
  rig.desktop->activate(101);
  rig.executors.settle();
  open({rig.windowRow(1010), rig.applicationRow(102)}, 1, false);
  rig.activation->finish(false);
  // The list is as incomplete as in the filtered tests, yet the session ends at once: the row
  // already names its application, and the window can be found later.
  EXPECT_FALSE(s().active());
  EXPECT_EQ(rig.panel.orderOuts, 1);
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 102);
  // The window comes from the application's own focus: 1021 is expected, not its first window
  // 1020.
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1021u);
  EXPECT_TRUE(rig.panel.toasts.empty());
}

TEST_F(SessionCommitSim, EarlySelectionOfAnApplicationThatQuitSaysSo) {
  open({rig.windowRow(1010), rig.applicationRow(102)}, 1, false);
  rig.activation->finish(false);
  // The application quits between the commit and its activation, which happens in the run below.
  // The session is already over by then, so the failure is reported by a toast.
  rig.desktop->exitProcess(102);
  rig.run(1.0);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::applicationUnavailable});
}

TEST_F(SessionCommitSim, EarlySelectionEndsSilentlyWhenANewSessionOpens) {
  open({rig.windowRow(1010), rig.applicationRow(102)}, 1, false);
  rig.activation->finish(false);
  SwitcherTestAccess::session(s()).sessionID = Uuid::random();  // the next session begins
  rig.activation->cancelPendingActivation();
  s().setActive(true);
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 101);
  EXPECT_TRUE(rig.panel.toasts.empty());
}

TEST_F(SessionCommitSim, NewSessionWithinTheCommitDelayCancelsTheCommit) {
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  rig.activation->finish(true);
  // Nothing calls cancelPendingActivation() here, unlike in the test before: the changed session
  // number and the active session must stop the delayed commit by themselves.
  SwitcherTestAccess::session(s()).sessionID = Uuid::random();
  s().setActive(true);
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 101);
}

TEST_F(SessionCommitSim, LadderOfEndingsWithoutActivation) {
  struct Case {
    const char* name;
    // Runs after open() has shown 1010 and 1020 with 1020 selected, and before finish(), so a case
    // spells out only what goes wrong.
    std::function<void(CommitRig&)> setUp;
    bool explicitCommit;
    std::vector<std::string> toasts;
    // Also gives the expected number of panel hides: 0 when the session stays open, otherwise
    // exactly 1.
    bool stillOpen;
  };
  const std::vector<Case> cases = {
      {"selection left the desktop, released",
       [](CommitRig& t) {
         // This ends the session only on a release: with finish(true) the same flag does not keep
         // the row from being committed, as a later test shows.
         SwitcherTestAccess::refresh(t.s()).displayRefreshNeedsSelection = true;
         SwitcherTestAccess::refresh(t.s()).selectionRefreshLocation = "desktop";
       },
       false,
       {"The selected window is no longer on this desktop. Select another window."},
       false},
      {"stale index", [](CommitRig& t) { t.s().select(7); }, false, {}, false},
      {"search without a match", [](CommitRig& t) { t.search("zzz", {}); }, false, {}, false},
      {"tray tab gone",
       [](CommitRig& t) {
         BrowserBridgeSelection tab;
         tab.snapshot = "old";
         t.s().replaceSelectedBrowserTab(tab);
       },
       false,
       {ActivationTexts::tabGone},
       false},
      {"combined result gone",
       [](CommitRig& t) {
         t.search("app", {0, 1});
         SwitcherTestAccess::search(t.s()).combinedSearchVisible = true;
         SwitcherTestAccess::search(t.s()).combinedSearch.rows = {SwitcherSearchWindow{0}};
         // There is one combined row, so 0 is the last valid position and 3 points past it.
         SwitcherTestAccess::search(t.s()).combinedSearch.selected = 3;
       },
       false,
       {ActivationTexts::resultGone},
       false},
      {"stale combined window row in a released session ends it",
       [](CommitRig& t) {
         t.search("app", {0});
         SwitcherTestAccess::search(t.s()).combinedSearchVisible = true;
         // Position 1 is a real row of the session, but the query matched row 0 alone, so the
         // combined row is out of date.
         SwitcherTestAccess::search(t.s()).combinedSearch.rows = {SwitcherSearchWindow{1}};
         SwitcherTestAccess::search(t.s()).combinedSearch.selected = 0;
       },
       false,
       {ActivationTexts::resultGone},
       false},
      {"stale combined window row in a persistent session stays",
       [](CommitRig& t) {
         // Two things differ from the case before: the session is persistent and the commit
         // explicit. The stale row then costs only the commit, and the list stays up without a
         // toast.
         SwitcherTestAccess::session(t.s()).sessionPersistent = true;
         t.search("app", {0});
         SwitcherTestAccess::search(t.s()).combinedSearchVisible = true;
         SwitcherTestAccess::search(t.s()).combinedSearch.rows = {SwitcherSearchWindow{5}};
         SwitcherTestAccess::search(t.s()).combinedSearch.selected = 0;
       },
       true,
       {},
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CommitRig t;
    t.open({t.rig.windowRow(1010), t.rig.windowRow(1020)}, 1);
    c.setUp(t);
    t.rig.activation->finish(c.explicitCommit);
    EXPECT_EQ(t.s().active(), c.stillOpen);
    EXPECT_EQ(t.rig.panel.orderOuts, c.stillOpen ? 0 : 1);
    // Session and panel are checked before time passes, since the ending is immediate. Toasts and
    // the frontmost application are checked after it, so that a delayed activation would have
    // shown.
    t.rig.run(1.0);
    EXPECT_EQ(t.rig.panel.toasts, c.toasts);
    EXPECT_EQ(t.rig.frontmostPID(), 101);
  }
}

TEST_F(SessionCommitSim, ExplicitCommitAfterARefreshCommitsTheCurrentRow) {
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  SwitcherTestAccess::refresh(s()).displayRefreshNeedsSelection = true;
  rig.activation->finish(true);
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 102);
}

TEST_F(SessionCommitSim, TabsAreCommittedThroughTheTabCommit) {
  BrowserBridgeSelection tab;
  tab.snapshot = "s1";
  tab.tabID = 4;
  // The tabs are filed by process number, and the selected row 1020 belongs to process 102.
  rig.tabs.tabs[102] = {BrowserBridgeResult{tab}};
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  s().replaceSelectedBrowserTab(tab);
  rig.activation->finish(false);
  ASSERT_EQ(rig.port.finishedTabs.size(), 1u);
  EXPECT_EQ(rig.port.finishedTabs.front().selection, tab);

  CommitRig other;
  other.open({other.rig.windowRow(1010)}, 0);
  // A query that matched the window and the tab, the tab's result selected.
  other.s().beginSearch("tab");
  ASSERT_TRUE(other.s().applySearchMatches({0}, {BrowserBridgeResult{tab}}, false, std::nullopt));
  // The window result comes before the tab here: position 0 is window 1010, position 1 the tab.
  ASSERT_TRUE(other.s().selectCombinedResult(1));
  other.rig.activation->finish(false);
  EXPECT_EQ(other.rig.port.finishedTabs.size(), 1u);
}

// Two stores are involved: rig.port.choices holds the remembered choices in memory, while
// SearchDocumentHistory keeps its document records in the preferences. The tests check them
// separately because one can change without the other.
struct MemoryRig : CommitRig {
  MemoryRig() {
    rig.preferences.set("search.rememberChoices", PreferenceValue(true));
    rig.preferences.set("search.persistDocuments", PreferenceValue(true));
  }
  std::optional<SearchDocumentChoice> stored(const std::string& query) {
    return SearchDocumentHistory::choice(query, rig.preferences, "en");
  }
  // Gives the query an earlier record, so that the outcomes can be told apart: "local.test.old"
  // means kept, "local.test.app1" means replaced. The URL is dereferenced without a check, so the
  // literal has to stay parseable.
  void rememberOld(const std::string& query) {
    auto url = DocumentUrl::parse("file:///home/u/old.txt");
    SearchDocumentHistory::remember(SearchDocumentChoice::make("local.test.old", *url), query, rig.preferences, "en");
  }
};

class SearchMemorySim : public ::testing::Test, public MemoryRig {};

TEST_F(SearchMemorySim, ConfirmedCommitRemembersTheChoiceAndTheVerifiedDocument) {
  rememberOld("app1");
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  search("app1", {1});
  rig.activation->finish(false);
  rig.run(1.0);
  ASSERT_TRUE(rig.port.choices.choice("app1", "en"));
  auto doc = stored("app1");
  ASSERT_TRUE(doc);
  // Window 1020 belongs to the second application, whose bundle ends in app1, so this value shows
  // that the commit replaced the old record.
  EXPECT_EQ(doc->bundle, "local.test.app1");
}

TEST_F(SearchMemorySim, UnconfirmedCommitRecordsNothing) {
  rememberOld("app1");
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  SwitcherTestAccess::session(s()).items[1].app = nullptr;  // replaced below by an application that never comes forward
  auto row = rig.windowRow(1020);
  row.app = std::make_shared<test::InertApplication<ForwardingApplication>>(row.app);
  SwitcherTestAccess::session(s()).items[1] = row;
  search("app1", {1});
  rig.activation->finish(false);
  rig.run(2.0);
  // An unconfirmed commit must touch neither store, or the search would learn a window the user
  // never reached.
  EXPECT_FALSE(rig.port.choices.choice("app1", "en"));
  ASSERT_TRUE(stored("app1"));
  EXPECT_EQ(stored("app1")->bundle, "local.test.old");
}

TEST_F(SearchMemorySim, DocumentThatDoesNotVerifyKeepsTheOldRecord) {
  rememberOld("app1");
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  // Only the row changes; the window on the desktop is left alone, so the two disagree when the
  // document is verified. The stored record depends on that check, the in-memory choice only on
  // the confirmed activation.
  SwitcherTestAccess::session(s()).items[1].document =
      "file:///home/u/elsewhere.txt";  // the window now shows another file
  search("app1", {1});
  rig.activation->finish(false);
  rig.run(1.0);
  EXPECT_TRUE(rig.port.choices.choice("app1", "en")) << "the in-memory choice is kept";
  ASSERT_TRUE(stored("app1"));
  EXPECT_EQ(stored("app1")->bundle, "local.test.old");
}

TEST_F(SearchMemorySim, CommitWithoutSearchOrWithMemoryOffRecordsNothing) {
  open({rig.windowRow(1010), rig.windowRow(1020)}, 1);
  rig.activation->finish(false);
  rig.run(1.0);
  EXPECT_TRUE(rig.port.choices.order().empty());

  MemoryRig off;
  // Overrides what the constructor set. search.persistDocuments stays on, so the empty stored()
  // below shows that turning off the choices stops the document records too.
  off.rig.preferences.set("search.rememberChoices", PreferenceValue(false));
  off.open({off.rig.windowRow(1010), off.rig.windowRow(1020)}, 1);
  off.search("app1", {1});
  off.rig.activation->finish(false);
  off.rig.run(1.0);
  // The commit itself has to succeed, otherwise the empty stores would say nothing about the
  // preference.
  EXPECT_EQ(off.rig.frontmostPID(), 102);
  EXPECT_TRUE(off.rig.port.choices.order().empty());
  EXPECT_FALSE(off.stored("app1"));
}

}  // namespace
}  // namespace velkor::testing
