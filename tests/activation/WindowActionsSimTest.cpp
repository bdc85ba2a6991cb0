/*
 * Checks window and application actions by what the user sees: toasts, alerts, rows, selection and
 * whether the switcher stays open. A test builds a rig, sets simulated behaviours and preferences,
 * performs an action and advances virtual time, often stopping just before and just after a
 * deadline so that a toast too early fails as well as one missing. Checks made before the first
 * advance cover what happens inside the call itself. The Persistent groups list rows in the host
 * and follow sessions that may stay open; the last group covers the context menu.
 */
#include <gtest/gtest.h>

#include "WindowActionsRig.h"
#include "activation/WindowActionTexts.h"

namespace velkor::testing {
namespace {

using Texts = std::vector<std::string>;
namespace T = WindowActionTexts;

TEST(WindowActions, RefusedActionsLeaveTheSwitcherOpen) {
  // The actions that need a window, asked for on an application row.
  for (WindowAction action :
       {WindowAction::close, WindowAction::minimize, WindowAction::toggleFullScreen, WindowAction::zoom}) {
    SCOPED_TRACE(static_cast<int>(action));
    WindowActionsRig rig(1, 1);
    const Uuid before = rig.actions->windowActionGeneration();
    rig.actions->performWindowAction(action, rig.appRow(101));
    rig.advance(0.1);
    EXPECT_TRUE(rig.host.isActive);
    EXPECT_NE(rig.actions->windowActionGeneration(), before) << "a refused action still draws a generation";
    EXPECT_EQ(rig.host.toasts, Texts{T::selectWindow});
  }
}

// The session ends inside the call, while the change to the window and any word about it come
// later. The second half runs with the host already inactive, so the report does not depend on an
// open switcher.
TEST(WindowActions, MinimizeIsConfirmedSilentlyOrReported) {
  WindowActionsRig rig(1, 2);
  rig.host.persistent = false;
  rig.actions->performWindowAction(WindowAction::minimize, rig.windowRow(1010));
  EXPECT_FALSE(rig.host.isActive);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized) << "the change waits 0.01 s";
  rig.advance(1.2);
  EXPECT_TRUE(rig.desktop->window(1010)->minimized);
  EXPECT_TRUE(rig.host.toasts.empty());

  // An application that ignores the request.
  rig.behaviours->ignoreWrites(1011, ax::minimized);
  rig.actions->performWindowAction(WindowAction::minimize, rig.windowRow(1011));
  rig.advance(2.8);
  EXPECT_TRUE(rig.host.toasts.empty()) << "the manager has until about 3 s after the request";
  rig.advance(0.4);
  EXPECT_EQ(rig.host.toasts, Texts{T::minimizeUnconfirmed});
}

// The minimized state shows when the window manager gets to the request, and
// a look at it may go unanswered while the display is busy: the user is told
// only when no look finds the window minimized from 1.0 s to about 3 s after
// it, in a session that ends and in one that stays open with a follow-up
// selection alike. A window that shows minimized only for an instant right
// after the request is told.
TEST(WindowActions, AMinimizeThatShowsLateIsConfirmedSilently) {
  struct Case {
    const char* name;
    std::optional<double> shownAfter;  // seconds after the request; none: never
    bool firstLookUnanswered;
    std::optional<double> restoredAfter;  // the window comes back by itself
    bool reported;
  };
  // The late cases approach the end of the watch at about 3 s. In the last one the window is back
  // at 0.5 s, before the first look at 1.0 s, so no look finds it minimized and the user is told.
  const Case cases[] = {
      {"shown at once", 0.0, false, std::nullopt, false},
      {"shown 1.5 s later (a busy window manager)", 1.5, false, std::nullopt, false},
      {"shown 2.5 s later", 2.5, false, std::nullopt, false},
      {"shown 2.9 s later", 2.9, false, std::nullopt, false},
      {"shown at once, the first look unanswered", 0.0, true, std::nullopt, false},
      {"never shown", std::nullopt, false, std::nullopt, true},
      {"shown at once, back 0.5 s later", 0.0, false, 0.5, true},
  };
  for (const bool stayOpen : {false, true}) {
    SCOPED_TRACE(stayOpen ? "a session that stays open" : "a session that ends");
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      WindowActionsRig rig(1, 2);
      rig.host.persistent = stayOpen;
      if (stayOpen) {
        // "retain" keeps the selection on the minimized row, and the default filter "all" leaves
        // that row in the list, so rows[0] can be checked at the end.
        rig.host.rows = {rig.windowRow(1010), rig.windowRow(1011)};
        rig.host.prefs.set("windowActions.afterMinimizeSelection", "retain");
      }
      // For a delay above zero, or none, the window ignores the request and the test changes its
      // state itself at the set time. A delay of 0.0 leaves the simulated window to carry the
      // request out.
      if (!c.shownAfter || *c.shownAfter > 0) rig.behaviours->ignoreWrites(1010, ax::minimized);
      // The failed read has to pass for no answer, not for a window that is still up: a later look
      // must confirm it without a toast.
      if (c.firstLookUnanswered) {
        SimFaultSpec fault;
        fault.target = SimFaultSpec::Target::window;
        fault.pid = 101;
        fault.windowId = 1010;
        fault.name = ax::minimized;
        fault.error = AXError::cannotComplete;
        // A session that stays open reads the state once before the request.
        fault.skip = stayOpen ? 1 : 0;
        rig.desktop->injectFault(fault);
      }
      rig.actions->performWindowAction(WindowAction::minimize, rig.windowRow(1010));
      EXPECT_EQ(rig.host.isActive, stayOpen);
      double now = 0;
      if (c.restoredAfter) {
        rig.advance(*c.restoredAfter);
        now = *c.restoredAfter;
        rig.desktop->setMinimized(1010, false);
      }
      if (c.shownAfter && *c.shownAfter > 0) {
        rig.advance(*c.shownAfter - now);
        now = *c.shownAfter;
        rig.desktop->setMinimized(1010, true);
      }
      // Stops at 2.8 s, before the verdict. For the 2.9 s case the difference is -0.1, which moves
      // no time, so the check falls at 2.9 s and the next wait ends at 3.5 s instead of 3.4 s.
      rig.advance(2.8 - now);
      EXPECT_TRUE(rig.host.toasts.empty());
      rig.advance(0.6);
      EXPECT_EQ(rig.host.toasts, c.reported ? Texts{T::minimizeUnconfirmed} : Texts{});
      EXPECT_EQ(rig.host.diagnostics, c.reported ? Texts{} : Texts{"window action: minimize confirmed"});
      if (stayOpen) {
        EXPECT_TRUE(rig.host.isActive);
        ASSERT_FALSE(rig.host.rows.empty());
        EXPECT_EQ(rig.host.rows[0].minimized, !c.reported) << "the row shows what the window is";
      }
    }
  }
}

// A full screen is judged about 3 s after the request, as a window may cover
// the screen for a moment and shrink back; a window the manager marks full
// screen but leaves as it was is told within half a second and loses the mark
// again, so that F on it again asks for full screen again.
TEST(WindowActions, AFullScreenMarkedButNotCarriedOutIsToldSoonAndTakenBack) {
  struct Case {
    const char* name;
    bool markOnly;  // the request only marks the window
    bool ignored;   // the request changes nothing at all
    int presses;    // F once, or again after the first was told
    double toldBy;  // seconds after the request by which the toast has come; 0: never
    Texts diagnostics;
  };
  // The cases differ in when the verdict can come: the marked window is told by 0.6 s, the
  // unmarked one by 3.4 s, and the one carried out gets its diagnostic between 2.8 s and 3.4 s.
  const Case cases[] = {
      {"carried out: confirmed after the wait", false, false, 1, 0, {"window action: full screen confirmed"}},
      {"marked and left as it was: told at once, the mark taken back",
       true,
       false,
       1,
       0.6,
       {"window action: full screen refused"}},
      {"marked and left as it was, F again: told again",
       true,
       false,
       2,
       0.6,
       {"window action: full screen refused", "window action: full screen refused"}},
      {"not marked at all: told after the wait, as for a manager that is late", false, true, 1, 3.4, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowActionsRig rig(1, 1);
    rig.host.persistent = false;
    if (c.markOnly) rig.behaviours->markFullScreenOnly(1010);
    if (c.ignored) rig.behaviours->ignoreWrites(1010, ax::fullScreen);
    // Toasts expected so far; the host's list grows over both presses, so the second one expects
    // two entries.
    Texts told;
    for (int press = 1; press <= c.presses; ++press) {
      rig.actions->performWindowAction(WindowAction::toggleFullScreen, rig.windowRow(1010));
      if (c.toldBy == 0) {
        rig.advance(2.8);
        EXPECT_TRUE(rig.host.toasts.empty() && rig.host.diagnostics.empty()) << "judged before the wait";
        rig.advance(0.6);
        EXPECT_TRUE(rig.host.toasts.empty());
        EXPECT_TRUE(rig.desktop->window(1010)->fullScreen);
        continue;
      }
      if (c.toldBy > 2.8) {
        rig.advance(2.8);
        EXPECT_EQ(rig.host.toasts, told) << "told before the wait";
        rig.advance(c.toldBy - 2.8);
      } else {
        rig.advance(c.toldBy);
      }
      told.push_back(T::fullScreenUnconfirmed);
      EXPECT_EQ(rig.host.toasts, told);
      EXPECT_FALSE(rig.behaviours->fullScreenMarked(1010)) << "the mark stayed";
      EXPECT_FALSE(rig.desktop->window(1010)->fullScreen);
      // Runs past the ordinary 3 s verdict of the same request, which must not add a second toast
      // after the early one.
      rig.advance(3.0);
      EXPECT_EQ(rig.host.toasts, told) << "told once";
    }
    EXPECT_EQ(rig.host.diagnostics, c.diagnostics);
  }
}

TEST(WindowActions, ALaterActionSilencesAPendingConfirmation) {
  WindowActionsRig rig(1, 1);
  rig.host.persistent = false;
  rig.behaviours->ignoreWrites(1010, ax::minimized);
  rig.actions->performWindowAction(WindowAction::minimize, rig.windowRow(1010));
  rig.advance(0.5);
  rig.actions->performWindowAction(WindowAction::close, rig.appRow(101));  // refused, but newer
  rig.advance(1.0);
  EXPECT_EQ(rig.host.toasts, Texts{T::selectWindow}) << "no word of the earlier minimize";
}

// Renewing the generation by hand takes the place of a second action, so no other action can
// explain the result. The minimize is still waiting for its 0.01 s step at that point, and the
// step must leave the window alone.
TEST(WindowActions, StaleWorkDoesNotActAfterANewerAction) {
  WindowActionsRig rig(1, 1);
  rig.host.persistent = false;
  rig.actions->performWindowAction(WindowAction::minimize, rig.windowRow(1010));
  rig.actions->renewWindowActionGeneration();  // another action before the 0.01 s step
  rig.advance(1.2);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  EXPECT_TRUE(rig.host.toasts.empty());
}

// Each block has a rig of its own. An ignored hide is reported by 1.1 s, a refused quit by 0.1 s,
// and a process that has gone inside the call, before any time passes.
TEST(WindowActions, HideShowAndQuitOutcomes) {
  {
    WindowActionsRig rig(2, 1);
    rig.behaviours->ignoreHide(101);
    rig.actions->performWindowAction(WindowAction::hide, rig.appRow(101));
    rig.advance(1.1);
    EXPECT_EQ(rig.host.toasts, Texts{T::hideUnconfirmed});
  }
  {
    WindowActionsRig rig(2, 1);
    rig.actions->performWindowAction(WindowAction::toggleHidden, rig.windowRow(1020));  // not hidden: hides
    rig.advance(1.1);
    EXPECT_TRUE(rig.app(102)->isHidden());
    rig.host.isActive = true;
    rig.host.session = Uuid::random();
    rig.actions->performWindowAction(WindowAction::toggleHidden, rig.windowRow(1020));  // hidden: shows
    rig.advance(1.1);
    EXPECT_FALSE(rig.app(102)->isHidden());
    EXPECT_TRUE(rig.host.toasts.empty());
  }
  {
    WindowActionsRig rig(1, 1);
    rig.host.persistent = false;
    rig.behaviours->setQuitBehaviour(101, SimQuitBehaviour::refuses);
    rig.actions->performWindowAction(WindowAction::quit, rig.windowRow(1010));
    rig.advance(0.1);
    EXPECT_EQ(rig.host.toasts, Texts{T::quitRefused});
  }
  {
    WindowActionsRig rig(1, 1);
    const auto row = rig.windowRow(1010);
    rig.desktop->exitProcess(101);
    rig.actions->performWindowAction(WindowAction::hide, row);
    EXPECT_EQ(rig.host.toasts, Texts{T::applicationGone});
    EXPECT_TRUE(rig.host.isActive);
  }
}

// Reopen takes a window row but activates the application, so the row handed to the host has its
// window removed. A row for a window on another space carries a coldCandidate instead of a window;
// its action goes to activateColdSpaceWindow(), which the host records with the window id and
// action kind.
TEST(WindowActions, ReopenAndOtherSpaceRows) {
  WindowActionsRig rig(1, 1);
  rig.actions->performWindowAction(WindowAction::reopen, rig.windowRow(1010));
  ASSERT_EQ(rig.host.activated.size(), 1u);
  EXPECT_EQ(rig.host.activated[0].window, nullptr) << "reopen activates an application row";
  EXPECT_FALSE(rig.host.isActive);

  WindowActionsRig cold(1, 1);
  auto row = cold.appRow(101);
  row.coldCandidate = ColdWindowCandidate{77, "Far", Rect{}, 2};
  cold.actions->performWindowAction(WindowAction::zoom, row);
  EXPECT_EQ(cold.host.events.back(), "cold:77:" + std::to_string(static_cast<int>(ColdWindowAction::zoom.kind)));
  row.processIdentity.reset();
  cold.host.isActive = true;
  cold.actions->performWindowAction(WindowAction::toggleFullScreen, row);
  EXPECT_EQ(cold.host.toasts, Texts{T::windowGone});
}

// An absent preference counts like "dismiss". The host completes the zoom inside the call, so a
// reopening is already in events without advancing time.
TEST(WindowActions, ZoomReopensAPersistentSwitcherOnlyWithAFollowUp) {
  for (const auto& [preference, reopened] : std::vector<std::pair<std::optional<std::string>, bool>>{
           {std::nullopt, false}, {"dismiss", false}, {"next", true}}) {
    WindowActionsRig rig(1, 1);
    if (preference) rig.host.prefs.set("windowActions.afterZoomSelection", *preference);
    rig.actions->performWindowAction(WindowAction::zoom, rig.windowRow(1010));
    EXPECT_FALSE(rig.host.isActive);
    const bool sawReopen =
        std::find(rig.host.events.begin(), rig.host.events.end(), "reopen:next") != rig.host.events.end();
    EXPECT_EQ(sawReopen, reopened) << preference.value_or("<absent>");
  }
}

// ---------------------------------------------------------------- closing

struct CloseRig : WindowActionsRig {
  CloseRig() : WindowActionsRig(2, 2) {
    host.prefs.set("windowActions.keepOpenAfterClose", true);
    host.rows = {windowRow(1010), windowRow(1011), windowRow(1020), windowRow(1021)};
  }
};

TEST(PersistentClose, AcceptedCloseRemovesTheRowAndMovesTheSelection) {
  CloseRig rig;
  rig.host.selection = 1;
  rig.actions->performWindowAction(WindowAction::close, rig.host.rows[1]);
  EXPECT_TRUE(rig.host.isActive);
  // No time has passed, so rows[1] still holds 1011 and the pending close has to absorb the
  // repeat: one press in total.
  rig.actions->performWindowAction(WindowAction::close, rig.host.rows[1]);  // same window again: ignored
  rig.advance(0.5);
  EXPECT_EQ(rig.behaviours->closePresses(1011), 1);
  EXPECT_EQ(rig.titles(), (Texts{"W1010", "W1020", "W1021"}));
  EXPECT_EQ(rig.host.selection, 1) << "absent preference keeps the index: the next row";
  EXPECT_TRUE(rig.host.toasts.empty());
  EXPECT_TRUE(rig.host.isActive);
}

// Window 1011 is still open on the desktop but has no row here: what counts is that no other row
// of process 101 is listed. The row is replaced in place, titled with the application's name from
// the scenario, and "previous" from index 0 stays at 0.
TEST(PersistentClose, LastWindowLeavesAnApplicationRow) {
  CloseRig rig;
  rig.host.rows = {rig.windowRow(1010), rig.windowRow(1020)};
  rig.host.prefs.set("windowActions.afterCloseSelection", "previous");
  rig.actions->performWindowAction(WindowAction::close, rig.host.rows[0]);
  rig.advance(0.5);
  EXPECT_EQ(rig.titles(), (Texts{"App0", "W1020"}));
  EXPECT_EQ(rig.host.rows[0].window, nullptr);
  EXPECT_EQ(rig.host.selection, 0);
}

// None of these closes is confirmed, so the session ends and all four rows stay although the
// preference asks to keep it open. A save prompt needs no word, a missing button or a refusal
// raises an alert, and a busy application gives a toast, since the outcome is unknown.
TEST(PersistentClose, OutcomeTable) {
  struct Case {
    SimCloseBehaviour behaviour;
    bool busy;
    Texts toasts;
    Texts alerts;
    bool stillOpen;
  };
  for (const auto& c : std::vector<Case>{
           {SimCloseBehaviour::savePrompt, false, {}, {}, false},
           {SimCloseBehaviour::noButton, false, {}, {T::closeFailedMessage}, false},
           {SimCloseBehaviour::refuses, false, {}, {T::closeFailedMessage}, false},
           {SimCloseBehaviour::closes, true, {T::closeUnconfirmed}, {}, false},
       }) {
    CloseRig rig;
    rig.behaviours->setCloseBehaviour(1010, c.behaviour);
    if (c.busy) {
      SimFaultSpec fault;
      fault.pid = 101;
      fault.name = "AXCloseButton";
      fault.error = AXError::cannotComplete;
      rig.desktop->injectFault(fault);
    }
    rig.actions->performWindowAction(WindowAction::close, rig.host.rows[0]);
    rig.advance(0.6);
    EXPECT_EQ(rig.host.toasts, c.toasts) << static_cast<int>(c.behaviour);
    EXPECT_EQ(rig.host.alerts, c.alerts) << static_cast<int>(c.behaviour);
    EXPECT_EQ(rig.host.isActive, c.stillOpen) << static_cast<int>(c.behaviour);
    EXPECT_EQ(rig.host.rows.size(), 4u);
  }
}

// The row is copied while its process runs and then outlives it. The loss of the process must be
// noticed before the button is used, so the press count stays at 0.
TEST(PersistentClose, AWindowOfAGoneApplicationIsNotPressed) {
  CloseRig rig;
  const auto row = rig.host.rows[0];
  rig.desktop->exitProcess(101);
  rig.actions->performWindowAction(WindowAction::close, row);
  rig.advance(0.3);
  EXPECT_EQ(rig.host.toasts, Texts{T::windowGone});
  EXPECT_EQ(rig.behaviours->closePresses(1010), 0);
}

// FakeHost::endSession() does not call sessionDidEnd(), so the test clears the flag and then makes
// the call itself. The 4.0 s that follow are longer than the 3 s or so that the minimize and quit
// watches last, and must bring no toast and no row change.
TEST(PersistentClose, EndingTheSessionStopsTheWatch) {
  CloseRig rig;
  rig.behaviours->setCloseBehaviour(1010, SimCloseBehaviour::savePrompt);
  rig.behaviours->closeSheet(1010);
  rig.actions->performWindowAction(WindowAction::close, rig.host.rows[0]);
  rig.advance(0.1);
  rig.host.isActive = false;
  rig.actions->sessionDidEnd();
  rig.advance(4.0);
  EXPECT_TRUE(rig.host.toasts.empty());
  EXPECT_EQ(rig.host.rows.size(), 4u);
}

// ---------------------------------------------------------------- minimize

TEST(PersistentMinimize, KeepsTheSwitcherAndFollowsThePreference) {
  struct Case {
    std::string filter, preference;
    Texts titles;
    int selection;
  };
  // Under "visible" the minimized row leaves the list, so index 0 under "retain" is now W1011 and
  // "last" is 1 of two rows. Under "all" the row stays and is marked, and "next" moves from 0 to
  // 1.
  for (const auto& c : std::vector<Case>{{"all", "retain", {"W1010", "W1011", "W1020"}, 0},
                                         {"all", "next", {"W1010", "W1011", "W1020"}, 1},
                                         {"visible", "retain", {"W1011", "W1020"}, 0},
                                         {"visible", "last", {"W1011", "W1020"}, 1}}) {
    WindowActionsRig rig(2, 2);
    rig.host.rows = {rig.windowRow(1010), rig.windowRow(1011), rig.windowRow(1020)};
    rig.host.filter = c.filter;
    rig.host.prefs.set("windowActions.afterMinimizeSelection", c.preference);
    rig.actions->performWindowAction(WindowAction::minimize, rig.host.rows[0]);
    rig.advance(1.2);
    EXPECT_TRUE(rig.host.isActive);
    EXPECT_TRUE(rig.desktop->window(1010)->minimized);
    EXPECT_EQ(rig.titles(), c.titles) << c.filter << " " << c.preference;
    EXPECT_EQ(rig.host.selection, c.selection) << c.filter << " " << c.preference;
    if (c.filter == "all") EXPECT_EQ(rig.host.rows[0].minimized, true);
  }
}

TEST(PersistentMinimize, UnconfirmedAfterTheLastLookAndToggleRestores) {
  WindowActionsRig rig(1, 2);
  rig.host.rows = {rig.windowRow(1010), rig.windowRow(1011)};
  rig.host.prefs.set("windowActions.afterMinimizeSelection", "retain");
  rig.behaviours->ignoreWrites(1010, ax::minimized);
  rig.actions->performWindowAction(WindowAction::minimize, rig.host.rows[0]);
  rig.advance(2.8);
  EXPECT_TRUE(rig.host.toasts.empty()) << "looks from 1.0 s to about 3 s";
  rig.advance(0.6);
  EXPECT_EQ(rig.host.toasts, Texts{T::minimizeUnconfirmed});

  // The row was built with minimized false; the toggle still has to restore the window, which goes
  // through activate() and ends the session.
  rig.desktop->setMinimized(1011, true);
  rig.actions->performWindowAction(WindowAction::toggleMinimized, rig.host.rows[1]);
  rig.advance(0.1);
  EXPECT_FALSE(rig.host.isActive);
  ASSERT_EQ(rig.host.activated.size(), 1u);
  EXPECT_EQ(rig.host.activated[0].serverWindowID, 1011u);
}

// The toggle minimizes here, since the window is up. Its row leaves the list under "onScreen", and
// with no row left for "next" to select, the notice must be the last event.
TEST(PersistentMinimize, LastRowOfAVisibleSessionLeavesTheNotice) {
  WindowActionsRig rig(1, 1);
  rig.host.rows = {rig.windowRow(1010)};
  rig.host.filter = "onScreen";
  rig.host.prefs.set("windowActions.afterMinimizeSelection", "next");
  rig.actions->performWindowAction(WindowAction::toggleMinimized, rig.host.rows[0]);
  rig.advance(1.2);
  EXPECT_TRUE(rig.host.rows.empty());
  EXPECT_EQ(rig.host.events.back(), std::string("notice:") + T::noMatches);
}

// ---------------------------------------------------------------- quit

TEST(PersistentQuit, RemovesEveryRowOfTheProcessIncludingRowsWithoutIdentity) {
  // Rows 1 and 2 belong to process 101 and go together, the second without an identity to match
  // by. The selection was at 1; the first row behind it that remains is W1021, old index 3, which
  // becomes 1 once two rows are gone.
  WindowActionsRig rig(2, 2);
  auto noIdentity = rig.windowRow(1011);
  noIdentity.processIdentity.reset();
  rig.host.rows = {rig.windowRow(1020), rig.windowRow(1010), noIdentity, rig.windowRow(1021)};
  rig.host.selection = 1;
  rig.host.prefs.set("windowActions.afterQuitSelection", "next");
  rig.actions->performWindowAction(WindowAction::quit, rig.host.rows[1]);
  rig.advance(0.15);
  EXPECT_TRUE(rig.host.isActive);
  EXPECT_EQ(rig.titles(), (Texts{"W1020", "W1021"}));
  EXPECT_EQ(rig.host.selection, 1) << "the first remaining row after the selected one";
}

TEST(PersistentQuit, OutcomeTable) {
  struct Case {
    SimQuitBehaviour behaviour;
    double wait;
    Texts toasts;
    bool stillOpen;
  };
  // "ignores" appears twice to bracket the 3 s deadline: open and silent at 2.8 s, ended with a
  // toast at 3.2 s. A refusal is told early and keeps the switcher open, while a save prompt ends
  // the session without a word. Both rows stay in each case, as no quit was carried out.
  for (const auto& c : std::vector<Case>{{SimQuitBehaviour::refuses, 0.2, {T::quitRefused}, true},
                                         {SimQuitBehaviour::ignores, 2.8, {}, true},
                                         {SimQuitBehaviour::ignores, 3.2, {T::quitStillOpen}, false},
                                         {SimQuitBehaviour::savePrompt, 0.5, {}, false}}) {
    WindowActionsRig rig(2, 1);
    rig.host.rows = {rig.windowRow(1010), rig.windowRow(1020)};
    rig.host.prefs.set("windowActions.afterQuitSelection", "first");
    rig.behaviours->setQuitBehaviour(101, c.behaviour);
    rig.actions->performWindowAction(WindowAction::quit, rig.host.rows[0]);
    rig.advance(c.wait);
    EXPECT_EQ(rig.host.toasts, c.toasts) << static_cast<int>(c.behaviour) << " after " << c.wait;
    EXPECT_EQ(rig.host.isActive, c.stillOpen) << static_cast<int>(c.behaviour) << " after " << c.wait;
    EXPECT_EQ(rig.host.rows.size(), 2u);
  }
}

// For a quit, "retain" does not keep the switcher open as "next" does: the session ends inside the
// call.
TEST(PersistentQuit, RetainGoesTheOrdinaryWay) {
  WindowActionsRig rig(2, 1);
  rig.host.rows = {rig.windowRow(1010), rig.windowRow(1020)};
  rig.host.prefs.set("windowActions.afterQuitSelection", "retain");
  rig.actions->performWindowAction(WindowAction::quit, rig.host.rows[0]);
  EXPECT_FALSE(rig.host.isActive);
  rig.advance(0.1);
  EXPECT_TRUE(rig.app(101) == nullptr || rig.app(101)->isTerminated());
}

// ---------------------------------------------------------------- context menu

std::string nameOf(WindowAction action) {
  // Indexed by the enumerator's value without a range check, so the names must follow the declared
  // order of WindowAction, and a new enumerator needs its name here.
  static constexpr const char* names[] = {
      "close", "minimize", "toggleMinimized", "toggleFullScreen", "zoom", "hide", "toggleHidden", "quit", "reopen"};
  return names[static_cast<int>(action)];
}

std::vector<std::string> menuTitles(const std::optional<WindowContextMenu>& menu) {
  std::vector<std::string> out;
  if (menu)
    for (auto& i : menu->items) out.push_back(i.title + "=" + nameOf(i.action.action));
  return out;
}

// The label Restore comes from the row's own minimized flag, set by hand here while the window on
// the desktop is up. Show comes from the application being hidden.
TEST(WindowContextMenu, ItemsFollowTheRowAndTheFeature) {
  WindowActionsRig rig(1, 1);
  auto minimized = rig.windowRow(1010);
  minimized.minimized = true;
  rig.host.rows = {minimized, rig.appRow(101)};
  EXPECT_EQ(menuTitles(rig.actions->installWindowContextMenu(0, true)),
            (Texts{"Close Window=close", "Restore Window=toggleMinimized", "Toggle Full Screen=toggleFullScreen",
                   "Zoom Window=zoom", "Hide Application=toggleHidden", "Quit Application=quit",
                   "Reopen Application=reopen"}));
  rig.app(101)->hide();
  EXPECT_EQ(menuTitles(rig.actions->installWindowContextMenu(1, false)),
            (Texts{"Show Application=toggleHidden", "Quit Application=quit", "Reopen Application=reopen"}));
  // Without the feature Close Window is what remains, so an application row has nothing to offer
  // and gets no menu. Row 2 lies past the end of the list, and a list still loading gives no menu
  // even for row 0, which had one before.
  rig.host.features.clear();
  EXPECT_EQ(menuTitles(rig.actions->installWindowContextMenu(0, true)), Texts{"Close Window=close"});
  EXPECT_FALSE(rig.actions->installWindowContextMenu(1, false));
  EXPECT_FALSE(rig.actions->installWindowContextMenu(2, true));
  rig.host.loading = true;
  EXPECT_FALSE(rig.actions->installWindowContextMenu(0, true));
}

TEST(WindowContextMenu, ActsOnlyWhileItsSessionIsCurrent) {
  WindowActionsRig rig(1, 2);
  rig.host.rows = {rig.windowRow(1010), rig.windowRow(1011)};
  auto menu = rig.actions->installWindowContextMenu(1, true);
  ASSERT_TRUE(menu);
  // Positions follow the order checked in the test above: 3 is zoom and 5 is quit. The assertion
  // below stops the test if zoom has moved, before a wrong action is performed.
  const auto zoom = menu->items[3].action;
  const auto quit = menu->items[5].action;
  ASSERT_EQ(zoom.action, WindowAction::zoom);

  rig.host.session = Uuid::random();  // a later session
  rig.actions->contextWindowAction(zoom);
  EXPECT_TRUE(rig.host.events.empty());

  // Back to the session the menu was made in, so that the missing row is what stops the action.
  // Zoom needs that exact window: the row of 1010, of the same application, is no substitute.
  rig.host.session = zoom.session;
  rig.host.rows.erase(rig.host.rows.begin() + 1);  // the row went away
  rig.actions->contextWindowAction(zoom);
  EXPECT_EQ(rig.host.toasts, Texts{T::windowGone});
  EXPECT_TRUE(rig.host.isActive);

  // Starting from -1 shows that the fallback set the selection: row 0 holds 1010 of the same
  // process, and a quit is meant for the process.
  rig.host.selection = -1;
  rig.actions->contextWindowAction(quit);  // application actions fall back to the application's row
  EXPECT_EQ(rig.host.selection, 0);
  EXPECT_FALSE(rig.host.isActive);
}

}  // namespace
}  // namespace velkor::testing
