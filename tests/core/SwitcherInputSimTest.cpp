// The input state machine driven through the filter by event scripts.
#include "InputScriptSupport.h"
#include "support/SwitcherTestAccess.h"

namespace velkor::testing {
namespace {

// Feeds scripted key, mouse and scroll events to the switcher and checks three things: what
// happens to the events, which session state follows, and what the host is asked to do.
// InputRig::run() returns one word per event, "pass" or "swallow"; settle and wait add none. A
// filtered profile that has not settled keeps a session loading, where steps are buffered; after
// settle the rows are final and keys act. A recorded commit does not close the session, so tests
// close it themselves or use a new rig. Modifiers stay down from one script to the next until
// released.
constexpr uint64_t kCommand = 0x100000;
// Both are flag bits joined with |, so command + shift is 0x120000.
constexpr uint64_t kShift = 0x20000;

TEST(SwitcherInputSimTest, ShortcutOpensStepsAndCommitsOnRelease) {
  InputRig r(4, 1, {shortcutProfile("main")});
  // Three events, three words: the modifier passes on to the application, while both Tab events
  // are kept back.
  EXPECT_EQ(r.run("down cmd; down tab; up tab; settle"), "pass swallow swallow");
  ASSERT_TRUE(r.switcher().active());
  const std::string first = r.selected();
  // With four rows, a press and a repeat can't lead back round to the first selection, so a change
  // shows that stepping happened.
  EXPECT_EQ(r.run("down tab; repeat tab; up tab"), "swallow swallow swallow");
  EXPECT_NE(r.selected(), first);
  const std::string twoOn = r.selected();
  EXPECT_EQ(r.run("down shift; down tab; up tab; up shift"), "pass swallow swallow pass");
  EXPECT_NE(r.selected(), twoOn);
  // Command + option + Tab is not the shortcut: consumed, no step.
  const std::string before = r.selected();
  EXPECT_EQ(r.run("down opt; down tab; up tab; up opt"), "pass swallow swallow pass");
  EXPECT_EQ(r.selected(), before);
  EXPECT_EQ(r.commits(), "");
  EXPECT_EQ(r.run("up cmd"), "pass");
  EXPECT_EQ(r.commits(), "commit");
}

}  // namespace
}  // namespace velkor::testing

namespace velkor::testing {
namespace {

const std::vector<std::string> kAllFeatures = {"navigation", "search", "quicklook", "groups", "window-actions"};

// An open, loaded session on four applications of one window each.
std::unique_ptr<InputRig> openSession(const std::vector<std::string>& features = kAllFeatures,
                                      bool typeToSearch = false) {
  // The session is settled and command is still down, so the next script acts on final rows. The
  // preference is set before the session opens.
  auto r = std::make_unique<InputRig>(4, 1, std::vector<SwitcherProfile>{shortcutProfile("main")}, features);
  r->setPreference("search.typeToSearch", typeToSearch);
  r->run("down cmd; down tab; up tab; settle");
  return r;
}

TEST(SwitcherInputSimTest, ModifierReleaseRules) {
  {  // command + shift: finishes when either is released; the event passes.
    InputRig r(3, 1, {shortcutProfile("both", kCommand | kShift)});
    EXPECT_EQ(r.run("down cmd; down shift; down tab; up tab; settle"), "pass pass swallow swallow");
    EXPECT_TRUE(r.switcher().active());
    // Option isn't part of the shortcut, so pressing and releasing it leaves the session alone.
    EXPECT_EQ(r.run("down opt; up opt"), "pass pass");
    EXPECT_EQ(r.commits(), "");
    // Command is still down: losing either bit of the shortcut is enough to commit.
    EXPECT_EQ(r.run("up shift"), "pass");
    EXPECT_EQ(r.commits(), "commit");
  }
  {  // persistent: release only marks; the next fresh press commits; repeats do nothing.
    InputRig r(3, 1, {shortcutProfile("main")});
    r.setPreference("persistentSwitcher", true);
    r.run("down cmd; down tab; settle");
    const std::string first = r.selected();
    EXPECT_EQ(r.run("repeat tab; repeat tab; up tab"), "swallow swallow swallow");
    EXPECT_EQ(r.selected(), first);
    r.run("up cmd");
    EXPECT_TRUE(r.switcher().session().persistentCommandReleased);
    EXPECT_EQ(r.commits(), "");
    // With the release marked, pressing command again is still no commit; that takes a fresh Tab.
    r.run("down cmd");
    EXPECT_EQ(r.commits(), "");
    EXPECT_EQ(r.run("down tab"), "swallow");
    EXPECT_EQ(r.commits(), "commit");
  }
}

TEST(SwitcherInputSimTest, ExactProfileWinsOverTheShiftRule) {
  InputRig r(3, 1, {shortcutProfile("plain"), shortcutProfile("shifted", kCommand | kShift)});
  r.run("down cmd; down tab");
  EXPECT_EQ(r.switcher().session().sessionProfile->id, "plain");
  EXPECT_FALSE(r.switcher().partial().partialFilteredReverse);
  r.run("up tab; up cmd");
  // The release above recorded a commit but left the session open; without this the next shortcut
  // would meet that session instead of opening one.
  r.switcher().setActive(false);
  r.run("down cmd; down shift; down tab");
  EXPECT_EQ(r.switcher().session().sessionProfile->id, "shifted");
  // With no profile for command + shift, the same keys fall back to the plain profile, opened in
  // reverse.
  InputRig only(3, 1, {shortcutProfile("plain")});
  only.run("down cmd; down shift; down tab");
  EXPECT_TRUE(only.switcher().active());
  EXPECT_TRUE(only.switcher().partial().partialFilteredReverse);
}

TEST(SwitcherInputSimTest, RepeatOfAHeldShortcutDoesNotReopenAClosedSession) {
  InputRig r(3, 1, {shortcutProfile("main")});
  r.setPreference("persistentSwitcher", true);
  r.run("down cmd; down tab; settle");
  r.host.pointer = {2000, 2000};  // off every panel
  // The click still reaches the application and closes the persistent session; a session that
  // isn't persistent stays open on such a click.
  EXPECT_EQ(r.run("click"), "pass");
  EXPECT_FALSE(r.switcher().active());
  // Tab is still held: its repeats stay swallowed but open nothing.
  EXPECT_EQ(r.run("repeat tab; repeat tab; up tab"), "swallow swallow swallow");
  EXPECT_FALSE(r.switcher().active());
  EXPECT_EQ(r.run("down tab"), "swallow");
  EXPECT_TRUE(r.switcher().active());
}

TEST(SwitcherInputSimTest, FastSearchSideMasks) {
  struct Case {
    const char* script;
    bool opens;
  };
  // The setting names the right command key alone. Shift may be added, but option or the other
  // command key spoils it, and a letter opens a session where "." does not.
  const Case cases[] = {
      {"down rcmd; down a", true},
      {"down lcmd; down a", false},
      {"down rcmd; down shift; down a", true},
      {"down rcmd; down lcmd; down a", false},
      {"down rcmd; down é", true},
      {"down rcmd; down .", false},
      {"down rcmd; down opt; down a", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    InputRig r(3, 1, {shortcutProfile("main")}, {"fast-search", "search"});
    r.setPreference("fastSearch.enabled", true);
    r.setPreference("fastSearch.modifier", std::string("rightCommand"));
    const std::string out = r.run(c.script);
    EXPECT_EQ(r.switcher().active(), c.opens);
    // The last word is the verdict on the character; the modifiers before it pass either way.
    EXPECT_EQ(out.substr(out.rfind(' ') + 1), c.opens ? "swallow" : "pass");
    if (c.opens) {
      EXPECT_TRUE(r.switcher().session().sessionFastSearch);
      EXPECT_TRUE(r.switcher().search().searching);
      // The character that opened the session is its first query text. It is cut from the script
      // after the last space, which also works for "é" with its more than one byte.
      EXPECT_EQ(r.switcher().search().searchText, std::string(c.script).substr(std::string(c.script).rfind(' ') + 1));
      EXPECT_EQ(r.switcher().session().sessionModifier, kCommand);
    }
  }
}

TEST(SwitcherInputSimTest, FastSearchSessionHeldBySideAndEscapeClosesAtOnce) {
  InputRig r(3, 1, {shortcutProfile("main")}, {"fast-search", "search", "navigation"});
  r.setPreference("fastSearch.enabled", true);
  r.setPreference("fastSearch.modifier", std::string("rightOption"));
  // Left option goes down after the session opened with the right one and must not end it.
  r.run("down ropt; down a; up a; settle; down lopt");
  ASSERT_TRUE(r.switcher().active());
  // Tab steps in a fast-search session; Escape closes even while searching.
  EXPECT_EQ(r.run("down tab; up tab"), "swallow swallow");
  EXPECT_EQ(r.run("down esc"), "swallow");
  EXPECT_FALSE(r.switcher().active());
  // Right option released while left is still down finishes the session.
  InputRig h(3, 1, {shortcutProfile("main")}, {"fast-search", "search"});
  h.setPreference("fastSearch.enabled", true);
  h.setPreference("fastSearch.modifier", std::string("rightOption"));
  // Left option keeps the option modifier down, so the release can be recognised only by its side.
  h.run("down ropt; down a; up a; settle; down lopt; up ropt");
  EXPECT_EQ(h.commits(), "commit");
}

TEST(SwitcherInputSimTest, FastSearchNamesAProfileOrNothing) {
  InputRig r(3, 1, {shortcutProfile("main"), shortcutProfile("second", kCommand, 50)}, {"fast-search", "search"});
  r.setPreference("fastSearch.enabled", true);
  // A profile id that doesn't exist opens nothing and the letter passes, rather than falling back
  // to "main".
  r.setPreference("fastSearch.profile", std::string("gone"));
  EXPECT_EQ(r.run("down fn; down a"), "pass pass");
  EXPECT_FALSE(r.switcher().active());
  r.setPreference("fastSearch.profile", std::string("second"));
  r.run("up a; down a");
  ASSERT_TRUE(r.switcher().active());
  EXPECT_EQ(r.switcher().session().sessionProfile->id, "second");
}

TEST(SwitcherInputSimTest, ScrollGesturesAndThrottle) {
  InputRig r(5, 1, {shortcutProfile("main")}, {"gestures"});
  r.setPreference("gesture.scroll.modifier", std::string("option"));
  r.setPreference("gesture.scroll.profile", std::string("main"));
  EXPECT_EQ(r.run("scroll -3"), "pass");  // no modifier
  // The first scroll with option down opens the session; settle makes the rows final before the
  // start is noted.
  EXPECT_EQ(r.run("down opt; scroll -3 1; settle"), "pass swallow");
  ASSERT_TRUE(r.switcher().session().sessionScrollGesture);
  const std::string start = r.selected();
  // Every 0.05 s for 0.3 s: consumed each time, steps at 0.15 and 0.30 only.
  std::string stepsSeen;
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(r.run("wait 0.05; scroll -1"), "swallow");
    // An "s" means away from the start, not one step: the first step comes with the third scroll,
    // at 0.15 s, and the second at 0.30 s moves further on. Five rows keep that from coming back
    // to the start.
    stepsSeen += r.selected() == start ? "." : "s";
  }
  EXPECT_EQ(stepsSeen, "..ssss");
  const std::string now = r.selected();
  // Vertical 2 and horizontal -2: the tie goes to vertical, a step back.
  r.run("wait 0.2; scroll 2 -2");
  EXPECT_NE(r.selected(), now);
  // One forward step after the wait undoes the last one, which proves that the tie went backward.
  r.run("wait 0.2; scroll -1");
  EXPECT_EQ(r.selected(), now);
}

TEST(SwitcherInputSimTest, ScrollInAKeyboardSession) {
  InputRig r(4, 1, {shortcutProfile("main")}, {"gestures"});
  r.run("down cmd; down tab; up tab; settle");
  const std::string start = r.selected();
  r.host.pointer = {2000, 2000};
  // The one-second wait rules out the throttle as the reason; the pointer is.
  EXPECT_EQ(r.run("wait 1; scroll -1"), "pass");  // outside every panel
  EXPECT_EQ(r.selected(), start);
  r.host.pointer = {100, 100};
  // Follows with no wait, so a scroll that passed does not start the throttle.
  EXPECT_EQ(r.run("scroll -1"), "swallow");
  EXPECT_NE(r.selected(), start);
}

TEST(SwitcherInputSimTest, ScrollStepsOfALoadingSessionAreBuffered) {
  SwitcherProfile filtered = shortcutProfile("main");
  // The session is filtered and the script does not settle, so its list is still loading when the
  // scrolls arrive; they are counted instead of moving the index.
  filtered.windowFilter = "visible";
  InputRig r(4, 1, {filtered}, {"gestures"});
  r.run("down cmd; down tab; up tab");
  ASSERT_TRUE(r.switcher().active());
  ASSERT_FALSE(r.switcher().session().windowsLoaded);
  const int index = r.switcher().session().index;
  EXPECT_EQ(r.run("wait 1; scroll -1; wait 1; scroll -1; scroll -1"), "swallow swallow swallow");
  EXPECT_EQ(r.switcher().pending().pendingFrontmostSteps, 2);  // the third came too soon
  EXPECT_EQ(r.switcher().session().index, index);
}

// A scroll-opened session belongs to the scroll modifier: scrolls with it held
// keep stepping wherever the pointer is, and releasing it commits.
TEST(SwitcherInputSimTest, AScrollSessionIsHeldByTheScrollModifier) {
  InputRig r(5, 1, {shortcutProfile("main")}, {"gestures"});  // the profile's own shortcut is on command
  r.setPreference("gesture.scroll.modifier", std::string("option"));
  r.setPreference("gesture.scroll.profile", std::string("main"));
  EXPECT_EQ(r.run("down opt; scroll -1; settle"), "pass swallow");
  ASSERT_TRUE(r.switcher().active());
  // The profile's shortcut uses command, but option opened this session, so the release of option
  // is what commits.
  EXPECT_EQ(r.switcher().session().sessionModifier, eventflag::option);
  const std::string start = r.selected();
  r.host.pointer = {2000, 2000};  // outside every panel
  // Outside the panels a scroll passes in a keyboard session; here the held modifier claims it.
  EXPECT_EQ(r.run("wait 0.2; scroll -1"), "swallow");
  EXPECT_NE(r.selected(), start);
  EXPECT_EQ(r.commits(), "");
  r.run("up opt");
  EXPECT_EQ(r.commits(), "commit");
}

// "/" while partial rows show stores the notice, so a later redraw keeps
// showing it instead of the rows of the loading list.
TEST(SwitcherInputSimTest, SlashInALoadingSessionKeepsItsNoticeAcrossRedraws) {
  SwitcherProfile filtered = shortcutProfile("main");
  filtered.windowFilter = "visible";
  InputRig r(4, 1, {filtered}, {"search"});
  r.setPreference("search.typeToSearch", false);
  r.run("down cmd; down tab; up tab");
  ASSERT_TRUE(r.switcher().active());
  ASSERT_FALSE(r.switcher().session().windowsLoaded);
  SwitcherTestAccess::partial(r.switcher()).partialFilteredVisible = true;  // partial rows on screen
  // Cleared so that the notice checked below can come only from "/".
  SwitcherTestAccess::session(r.switcher()).currentNotice.reset();
  auto& events = r.rig->panel.events;
  events.clear();
  EXPECT_EQ(r.run("down slash"), "swallow");
  EXPECT_TRUE(r.switcher().search().searching);
  EXPECT_EQ(r.switcher().session().currentNotice, std::optional<std::string>(Switcher::findingNotice));
  // Emptied again so that render() alone accounts for what is left: the stored notice and no rows.
  events.clear();
  r.switcher().render();
  EXPECT_EQ(events, std::vector<std::string>{std::string("notice:") + Switcher::findingNotice});
}

TEST(SwitcherInputSimTest, ShortcutStepsOfALoadingSessionAreBufferedAndClamped) {
  SwitcherProfile filtered = shortcutProfile("main");
  filtered.windowFilter = "visible";
  InputRig r(4, 1, {filtered}, {"navigation", "search"});
  r.run("down cmd; down tab; up tab");
  ASSERT_FALSE(r.switcher().session().windowsLoaded);
  // 9999 plus a press and two repeats would be 10002; the buffer stops at 10000. The reverse step
  // then gives 9999, so the excess was dropped and not kept.
  r.switcher().bufferFrontmostSteps(9999);
  r.run("down tab; repeat tab; repeat tab; up tab");
  EXPECT_EQ(r.switcher().pending().pendingFrontmostSteps, 10000);
  r.run("down shift; down tab; up tab; up shift");
  EXPECT_EQ(r.switcher().pending().pendingFrontmostSteps, 9999);
}

TEST(SwitcherInputSimTest, PostponedCommitKeepsLettersAwayFromActions) {
  SwitcherProfile filtered = shortcutProfile("main");
  filtered.windowFilter = "visible";
  InputRig r(4, 1, {filtered}, kAllFeatures);
  r.run("down cmd; down tab; up tab");
  // From here the list is still loading with a commit waiting, so letters belong to the
  // application again.
  r.switcher().postponeFinish();  // the release postponed the commit
  // A held letter's repeats neither act nor end the invisible session.
  EXPECT_EQ(r.run("repeat w"), "pass");
  EXPECT_TRUE(r.switcher().active());
  // A fresh letter passes to the application and acts on nothing.
  EXPECT_EQ(r.run("down q; up q"), "pass pass");
  EXPECT_EQ(r.host.calls, std::vector<std::string>{});
  EXPECT_FALSE(r.switcher().active());
}

TEST(SwitcherInputSimTest, WindowActionLettersHeldThroughAPostponedCommit) {
  SwitcherProfile filtered = shortcutProfile("main");
  filtered.windowFilter = "visible";
  InputRig r(4, 1, {filtered}, kAllFeatures);
  // Settled this time, so w acts. Its key-down was swallowed, so the repeats and the release must
  // be swallowed too: an application would otherwise get an up without a down.
  r.run("down cmd; down tab; up tab; settle");
  EXPECT_EQ(r.run("down w"), "swallow");
  EXPECT_EQ(r.host.calls, std::vector<std::string>{"action:close"});
  r.switcher().postponeFinish();
  EXPECT_EQ(r.run("repeat w; repeat w; up w"), "swallow swallow swallow");
  EXPECT_EQ(r.host.calls, std::vector<std::string>{"action:close"});
  EXPECT_TRUE(r.switcher().active());
}

}  // namespace
}  // namespace velkor::testing

namespace velkor::testing {
namespace {

// Keys of an open, loaded session: one row per rule.
TEST(SwitcherInputSimTest, KeysOfAnOpenSession) {
  struct Case {
    const char* name;
    bool typeToSearch;
    const char* script;  // after the session opened, command still held
    const char* calls;   // host calls, space separated
    // "commit!" is what the rig records for Return or a number; a modifier release records
    // "commit".
    const char* commits;
    bool open;
    const char* searchText;  // "-" when not searching
  };
  // With type-to-search on, one "/" makes the next letter an action, so g saves a group, and a
  // second "/" goes to search, so g is typed. There are four stops, so 3 commits and 9 does
  // nothing. While searching, ctrl+2 picks a match, but with just the held command 2 is typed.
  const Case cases[] = {
      {"return commits", false, "down return", "", "commit!", true, "-"},
      {"delete closes the window", false, "down delete", "closeSelected", "", true, "-"},
      {"space previews", false, "down space", "quickLook", "", true, "-"},
      {"escape closes", false, "down esc", "", "", false, "-"},
      {"slash searches", false, "down slash; type ab", "", "", true, "ab"},
      {"escape leaves search", false, "down slash; type a; down esc", "", "", true, "-"},
      {"second escape closes", false, "down slash; down esc; down esc", "", "", false, "-"},
      {"g saves a group", false, "down g", "groups:save", "", true, "-"},
      {"r restores a group", false, "down r", "groups:restore", "", true, "-"},
      {"m minimizes", false, "down m", "action:toggleMinimized", "", true, "-"},
      {"h hides", false, "down h", "action:toggleHidden", "", true, "-"},
      {"x does nothing", false, "down x", "", "", true, "-"},
      {"3 commits the third stop", false, "down 3", "", "commit!", true, "-"},
      {"9 beyond the stops", false, "down 9", "", "", true, "-"},
      {"type-to-search a", true, "down a", "", "", true, "a"},
      {"slash then g", true, "down slash; down g", "groups:save", "", true, "-"},
      {"slash twice", true, "down slash; down slash; down g", "", "", true, "g"},
      {"option + a is no search", true, "down opt; down a", "", "", true, "-"},
      {"shift + a searches", true, "down shift; down a", "", "", true, "a"},
      {"space types while searching", true, "down a; down space", "", "", true, "a "},
      {"delete on empty query", true, "down a; down delete; down delete", "", "", true, ""},
      {"return without match", true, "type zzz; down return", "", "", true, "zzz"},
      {"ctrl+2 commits a match", true, "type app; down ctrl; down 2", "", "commit!", true, "app"},
      {"cmd+2 types", true, "type app; down 2", "", "", true, "app2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new rig for each row, since a case leaves modifiers, query and host calls behind.
    auto r = openSession(kAllFeatures, c.typeToSearch);
    ASSERT_TRUE(r->switcher().active());
    const std::string out = r->run(c.script);
    // Every key-down and key-up of an open session is swallowed; only modifier changes pass.
    const int modifierEvents = static_cast<int>(std::string(c.script).find("down opt") != std::string::npos) +
                               static_cast<int>(std::string(c.script).find("down shift") != std::string::npos) +
                               static_cast<int>(std::string(c.script).find("down ctrl") != std::string::npos);
    // Each modifier counts once above, so a script may press it a single time and must not release
    // it.
    int passes = 0;
    for (size_t at = 0; (at = out.find("pass", at)) != std::string::npos; ++at) ++passes;
    EXPECT_EQ(passes, modifierEvents) << out;
    std::string calls;
    for (const auto& call : r->host.calls) calls += (calls.empty() ? "" : " ") + call;
    EXPECT_EQ(calls, c.calls);
    EXPECT_EQ(r->commits(), c.commits);
    EXPECT_EQ(r->switcher().active(), c.open);
    if (c.open) {
      if (std::string(c.searchText) == "-")
        EXPECT_FALSE(r->switcher().search().searching);
      else
        EXPECT_EQ(r->switcher().search().searchText, c.searchText);
    }
  }
}

// Keys while a filtered session loads: nothing needing final rows acts.
TEST(SwitcherInputSimTest, KeysWhileLoading) {
  SwitcherProfile filtered = shortcutProfile("main");
  filtered.windowFilter = "visible";
  {
    InputRig r(4, 1, {filtered}, kAllFeatures);
    r.run("down cmd; down tab; up tab");
    ASSERT_FALSE(r.switcher().session().windowsLoaded);
    // In a loaded session several of these commit, close, save or preview; here they are swallowed
    // and do nothing.
    EXPECT_EQ(r.run("down return; down home; down end; down 3; down g; down space; down delete"),
              "swallow swallow swallow swallow swallow swallow swallow");
    EXPECT_TRUE(r.host.calls.empty());
    EXPECT_EQ(r.commits(), "");
    // The second "down" is the arrow key; its step is buffered.
    r.run("down down");
    EXPECT_EQ(r.switcher().pending().pendingFrontmostSteps, 1);
  }
  {
    InputRig r(4, 1, {filtered}, kAllFeatures);
    r.setPreference("search.typeToSearch", true);
    r.run("down cmd; down tab; up tab; down slash");
    EXPECT_FALSE(r.switcher().search().searching);  // no action mode while loading
    // "ab" loses its last letter, and three arrow presses give three buffered steps, counted apart
    // from the frontmost steps.
    r.run("type ab; down delete; down down; down down; down down");
    EXPECT_EQ(r.switcher().search().searchText, "a");
    EXPECT_EQ(r.switcher().pending().pendingSearchSteps, 3);
    // A changed query makes the buffered steps meaningless, as they counted rows of the old
    // matches, so they go back to 0.
    r.run("type c");
    EXPECT_EQ(r.switcher().pending().pendingSearchSteps, 0);
    r.run("down esc");
    EXPECT_FALSE(r.switcher().active());  // escape closes even while searching
  }
}

TEST(SwitcherInputSimTest, GuardsMouseAndTapOutage) {
  {  // a context menu is open: keys pass and change nothing
    auto r = openSession();
    r->switcher().contextMenuWillOpen();
    EXPECT_EQ(r->run("down return"), "pass");
    EXPECT_EQ(r->commits(), "");
  }
  {  // trackpad session: keys cancel it and pass; modifiers do nothing
    auto r = openSession();
    // Set by hand instead of through a gesture. Releasing command would normally commit, but here
    // it does nothing, and the key that follows cancels the gesture once.
    SwitcherTestAccess::session(r->switcher()).sessionTrackpadGesture = true;
    EXPECT_EQ(r->run("up cmd; down x"), "pass pass");
    EXPECT_EQ(r->host.calls, std::vector<std::string>{"cancelTrackpad"});
    EXPECT_EQ(r->commits(), "");
  }
  {  // losing Accessibility trust ends the session at the next event
    auto r = openSession();
    r->switcher().accessibilityTrusted = [] { return false; };
    EXPECT_EQ(r->run("down x"), "pass");
    EXPECT_FALSE(r->switcher().active());
  }
  {  // mouse events never swallowed; a click does not close a non-persistent session
    auto r = openSession();
    r->host.pointer = {3000, 3000};
    EXPECT_EQ(r->run("click; move 5 5"), "pass pass");
    EXPECT_TRUE(r->switcher().active());
  }
  {  // tap outage while Tab is held
    InputRig r(3, 1, {shortcutProfile("main")});
    r.run("down cmd; down tab; settle");
    // The session closes and the source comes back enabled. Tab is still down, so its repeat and
    // release stay swallowed, and a new press is needed to open again.
    r.source.disable();
    EXPECT_FALSE(r.switcher().active());
    EXPECT_TRUE(r.source.isEnabled());
    const std::string index = r.selected();
    EXPECT_EQ(r.run("repeat tab; up tab"), "swallow swallow");
    EXPECT_FALSE(r.switcher().active());
    EXPECT_EQ(r.run("down tab"), "swallow");
    EXPECT_TRUE(r.switcher().active());
  }
}

TEST(SwitcherInputSimTest, EdgeSidebarBand) {
  auto r = openSession();
  r->host.mode = SidebarMode::edgeHover;
  r->run("move 3 100");
  EXPECT_EQ(r->host.calls.back(), "pointer:edge");
  r->host.visible = false;
  r->run("move 3.5 100; move 2 950");
  EXPECT_EQ(r->host.calls.back(), "pointer:-");
  r->setPreference("sidebarEdge", std::string("right"));
  r->run("move 1438 10");
  // The loop runs before the check so that posted work is done; the call is then looked for at any
  // position in the list.
  r->rig->loop.runUntilIdle();
  EXPECT_NE(std::find(r->host.calls.begin(), r->host.calls.end(), "syncSidebar"), r->host.calls.end());
}

TEST(SwitcherInputSimTest, NumberBadges) {
  auto r = openSession();
  // Indexes start at 0 and labels at 1, so index 9 gets "0", as on the number row. The session has
  // four rows, so the label does not depend on a row being there.
  EXPECT_EQ(r->switcher().selectionBadge(0), "1");
  EXPECT_EQ(r->switcher().selectionBadge(9), "0");
  r->run("down slash");
  // U+2303 is the control symbol: while searching, digits are typed unless control is held.
  EXPECT_EQ(r->switcher().selectionBadge(1), "\u23032");
}

// With type-to-search on, a number alone starts a search: the badges say
// that "/" comes first. Once searching, the search modifier's symbol does.
TEST(SwitcherInputSimTest, NumberBadgesUnderTypeToSearch) {
  auto r = openSession(kAllFeatures, true);
  EXPECT_EQ(r->switcher().selectionBadge(0), "/1");
  EXPECT_EQ(r->switcher().selectionBadge(9), "/0");
  r->run("down a");
  ASSERT_TRUE(r->switcher().search().searching);
  EXPECT_EQ(r->switcher().selectionBadge(1), "\u23032");
}

}  // namespace
}  // namespace velkor::testing
