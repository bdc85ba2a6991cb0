// The other-desktop activation after its start: the desktop switch after
// 0.08 s, the found row and the action run on it, the bounded waits and
// searches with their failures, and cancellation by later work.
#include "ColdSpaceActivationRig.h"

namespace velkor::testing {
namespace {

using Action = ColdWindowAction;

// The found row is an ordinary window row for "Away".
void expectFoundRow(ColdRig& rig, const WindowItem& row, const std::string& title) {
  // Checks the row field by field against the rig, so it proves both which window was found and
  // that nothing of the waiting state clings to the row. The title is a parameter because it comes
  // from the request, not from the window.
  EXPECT_EQ(row.app, rig.app(101));
  // Compares accessibility elements rather than titles or numbers, so a second window that merely
  // looks like "Away" would not pass.
  EXPECT_TRUE(axEqual(row.window, rig.overlay->windowElement(1011)));
  EXPECT_EQ(row.title, title);
  EXPECT_EQ(row.serverWindowID, 1011u);
  EXPECT_EQ(row.processIdentity, rig.identity(101));
  // A set coldCandidate marks a row whose window is still on another desktop; handing one back
  // would ask for the switch again. Frame and document stay unset too, although the scenario gives
  // window 1011 both.
  EXPECT_FALSE(row.coldCandidate);
  EXPECT_FALSE(row.minimized);
  EXPECT_FALSE(row.frame);
  EXPECT_FALSE(row.document);
  EXPECT_FALSE(row.titleUnknown);
  EXPECT_FALSE(row.enumerationUnknown);
}

TEST(ColdSpaceActivationSim, ResolveSwitchesAfterEightHundredthsAndHandsBackTheFoundRow) {
  ColdRig rig;
  Answers answers;
  rig.activate(Action::resolve, answers.completion());
  // Stops at 0.07 s, just short of the 0.08 s delay; the next run reaches 0.09 s. The two checks
  // bracket the start without relying on what happens exactly at 0.08 s.
  rig.run(0.07);
  EXPECT_EQ(rig.helper->opens, 0);
  EXPECT_EQ(rig.shown(), std::vector<uint64_t>{1});
  rig.run(0.02);
  EXPECT_EQ(rig.helper->spaces, std::vector<uint64_t>{2});
  EXPECT_EQ(rig.shown(), std::vector<uint64_t>{2});
  // The switch and the answer are separate stages: at 0.09 s the desktop is shown, and by 0.19 s
  // the row has been found and handed over.
  rig.run(0.1);
  ASSERT_EQ(answers.got.size(), 1u);
  ASSERT_TRUE(answers.got.front());
  expectFoundRow(rig, *answers.got.front(), "Away");
  EXPECT_FALSE(rig.activation->state.activationGate) << "cleared on success";
  EXPECT_FALSE(rig.cold->helperOpen());
  EXPECT_EQ(rig.helper->closes, 1);
  EXPECT_FALSE(rig.cold->resolutionPending());
  EXPECT_TRUE(rig.panel.toasts.empty());
  EXPECT_TRUE(rig.actions.closed.empty());
  EXPECT_TRUE(rig.actions.performed.empty());
  // Later cancellations have nothing left to answer.
  rig.activation->cancelPendingActivation();
  // Cancellations answer on the main loop, so a second answer would appear only after the loop
  // runs again.
  rig.run(0.1);
  EXPECT_EQ(answers.got.size(), 1u);
}

TEST(ColdSpaceActivationSim, ResolveWithoutACompletionShowsTheDesktopAndDoesNothingElse) {
  ColdRig rig;
  // With a null completion there is nobody to take the found row, so the request ends once the
  // desktop is shown and the helper is closed.
  rig.activate(Action::resolve, nullptr);
  rig.run(0.3);
  EXPECT_EQ(rig.shown(), std::vector<uint64_t>{2});
  EXPECT_EQ(rig.helper->closes, 1);
  EXPECT_FALSE(rig.activation->state.activationGate);
  EXPECT_TRUE(rig.panel.toasts.empty());
  EXPECT_TRUE(rig.actions.closed.empty());
  EXPECT_TRUE(rig.actions.performed.empty());
  // Compares with an optional, so this also holds when the application has no focused window at
  // all.
  EXPECT_NE(rig.desktop->focusedWindowOf(101), std::optional<uint32_t>(1011)) << "nothing was activated";
}

// The window's own title is "Away" in all three cases. The results "App0" and "Window" therefore
// show that the fallback does not read the title from the window.
TEST(ColdSpaceActivationSim, FoundRowTitleComesFromTheRecordElseTheApplicationElseWindow) {
  struct Case {
    const char* name;
    bool withRecord;
    std::optional<std::string> appName;
    std::string title;
  };
  for (const auto& c : {Case{"record", true, "App0", "Away"}, Case{"application name", false, "App0", "App0"},
                        Case{"no name", false, std::nullopt, "Window"}}) {
    SCOPED_TRACE(c.name);
    auto scenario = coldScenario();
    // Takes the name from App0, the first application in the scenario, so that neither a record
    // nor a name is left to use.
    if (!c.appName) scenario["applications"][0].erase("name");
    ColdRig rig(scenario);
    Answers answers;
    // The empty record is passed explicitly, because leaving the argument out would bring back the
    // default away().
    rig.activate(Action::resolve, answers.completion(), c.withRecord ? std::optional(ColdRig::away()) : std::nullopt);
    rig.run(0.3);
    ASSERT_EQ(answers.got.size(), 1u);
    ASSERT_TRUE(answers.got.front());
    EXPECT_EQ(answers.got.front()->title, c.title);
  }
}

// A close is recorded in a list of its own, while the other actions are recorded as pairs of
// action and row. Each case therefore checks that one list has exactly one entry and the other
// none.
TEST(ColdSpaceActivationSim, WindowActionsRunOnTheFoundRow) {
  struct Case {
    Action action;
    std::optional<WindowAction> performed;  // none: the close
  };
  for (const auto& c :
       {Case{Action::close, std::nullopt}, Case{Action::minimize, WindowAction::minimize},
        Case{Action::toggleFullScreen, WindowAction::toggleFullScreen}, Case{Action::zoom, WindowAction::zoom}}) {
    SCOPED_TRACE(static_cast<int>(c.action.kind));
    ColdRig rig;
    // These actions need no completion: the action itself consumes the found row.
    rig.activate(c.action, nullptr);
    rig.run(0.3);
    if (c.performed) {
      EXPECT_TRUE(rig.actions.closed.empty());
      ASSERT_EQ(rig.actions.performed.size(), 1u);
      EXPECT_EQ(rig.actions.performed.front().first, *c.performed);
      expectFoundRow(rig, rig.actions.performed.front().second, "Away");
    } else {
      EXPECT_TRUE(rig.actions.performed.empty());
      ASSERT_EQ(rig.actions.closed.size(), 1u);
      expectFoundRow(rig, rig.actions.closed.front(), "Away");
    }
    EXPECT_EQ(rig.shown(), std::vector<uint64_t>{2});
    EXPECT_FALSE(rig.cold->helperOpen());
    EXPECT_TRUE(rig.panel.toasts.empty());
  }
}

// A completion passed with an action such as minimize is kept but not called when the action
// succeeds. It stays pending until something cancels it, and then gets an empty answer, so callers
// must not take that answer as a failed action.
TEST(ColdSpaceActivationSim, ActionOtherThanResolveLeavesAStoredCompletionForTheNextCancellation) {
  ColdRig rig;
  Answers answers;
  rig.activate(Action::minimize, answers.completion());
  rig.run(0.3);
  EXPECT_EQ(rig.actions.performed.size(), 1u);
  EXPECT_TRUE(answers.got.empty());
  EXPECT_TRUE(rig.cold->resolutionPending());
  rig.activation->cancelPendingActivation();
  // A short run is enough, since the answer is queued on the main loop by the cancellation and has
  // no delay to wait out.
  rig.run(0.01);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_FALSE(answers.got.front());
}

TEST(ColdSpaceActivationSim, CancellationBeforeAndDuringTheWaitAnswersNothingAndStaysQuiet) {
  // Cancelled before the delayed start (nothing switched yet), and while the
  // desktop refuses to show up (the helper is up and must come down).
  for (bool duringWait : {false, true}) {
    SCOPED_TRACE(duringWait ? "during the wait" : "before the delayed start");
    ColdRig rig;
    // With switching off, the helper opens but desktop 2 does not appear, which holds the request
    // in its wait long enough to cancel it there.
    rig.helper->switching = !duringWait;
    Answers answers;
    rig.activate(Action::resolve, answers.completion());
    // 0.05 s is before the delayed start at 0.08 s, so no helper is open yet; 0.5 s is well inside
    // the wait, with the helper up.
    rig.run(duringWait ? 0.5 : 0.05);
    EXPECT_EQ(rig.cold->helperOpen(), duringWait);
    // Keeps its own hold on the gate so that it can still be asked about cancellation afterwards,
    // whatever the activation state then holds.
    auto gate = rig.activation->state.activationGate;
    ASSERT_TRUE(gate);
    rig.activation->cancelPendingActivation();
    EXPECT_TRUE(gate->isCancelled());
    EXPECT_FALSE(rig.cold->helperOpen());
    EXPECT_EQ(rig.helper->closes, duringWait ? 1 : 0);
    EXPECT_TRUE(answers.got.empty()) << "answered on the main loop, not inside the cancellation";
    // Runs past the point near 2.48 s where an uncancelled wait would fail, so a leftover timer
    // would show up as a second answer, a toast or another opened helper.
    rig.run(3.0);
    ASSERT_EQ(answers.got.size(), 1u);
    EXPECT_FALSE(answers.got.front());
    EXPECT_EQ(rig.helper->opens, duringWait ? 1 : 0);
    EXPECT_TRUE(rig.panel.toasts.empty());
    EXPECT_EQ(rig.shown(), std::vector<uint64_t>{1});
  }
}

TEST(ColdSpaceActivationSim, SessionOpenedDuringTheWaitEndsItSilently) {
  ColdRig rig;
  rig.helper->switching = false;
  Answers answers;
  rig.activate(Action::resolve, answers.completion());
  rig.run(0.3);
  // Becoming active is all that happens here; no cancellation is called. The remaining 3 s take
  // the clock to 3.3 s, beyond the end of the wait, and still bring neither an answer nor a toast.
  rig.switcher->setActive(true);
  rig.run(3.0);
  EXPECT_TRUE(answers.got.empty()) << "an open session silences every later stage";
  EXPECT_TRUE(rig.panel.toasts.empty());
}

TEST(ColdSpaceActivationSim, NewActivationSupersedesTheRunningOne) {
  ColdRig rig;
  Answers first;
  Answers second;
  rig.activate(Action::resolve, first.completion());
  // At 0.04 s the first request is still waiting for its start at 0.08 s. The second replaces it
  // there, so the first gets an empty answer and the helper opens once, for the second.
  rig.run(0.04);
  rig.activate(Action::resolve, second.completion());
  rig.run(0.5);
  ASSERT_EQ(first.got.size(), 1u);
  EXPECT_FALSE(first.got.front());
  ASSERT_EQ(second.got.size(), 1u);
  EXPECT_TRUE(second.got.front());
  EXPECT_EQ(rig.helper->opens, 1) << "the first never reached its delayed start";
}

// One row of the failure table. Cases use designated initializers, so fields must be named in the
// order declared here, and those left out keep these defaults.
struct FailureCase {
  const char* name;
  // The callbacks default to functions that do nothing, because the test calls them
  // unconditionally and calling an empty std::function throws.
  std::function<void(nlohmann::json&)> scenario = [](nlohmann::json&) {};
  std::function<void(ColdRig&)> setup = [](ColdRig&) {};
  // Runs at `meanwhileAt` (by default between the start and the delayed start).
  std::function<void(ColdRig&)> meanwhile = [](ColdRig&) {};
  // Half of the 0.08 s delay, so by default the change lands after the request was accepted but
  // before the switch.
  double meanwhileAt = 0.04;
  std::optional<std::string> expectedDocument{};
  std::string message{};
  // Virtual time by which it has failed, and before which it has not.
  double failsBy = 0.3;
  // Zero skips the check for an early failure. Otherwise it must not be less than meanwhileAt, and
  // failsBy must not be less than either, because the test subtracts them to get its run lengths.
  double notBefore = 0;
};

std::vector<FailureCase> failureCases() {
  std::vector<FailureCase> cases;
  // The switch request itself is refused, so the failure comes within the default 0.3 s instead of
  // after the whole wait.
  cases.push_back({.name = "desktop refuses the switch",
                   .scenario =
                       [](auto& s) {
                         s["functions"] = {{"switchSpace", false}};
                       },
                   .message = ColdSpaceTexts::desktopUnopened});
  // The first check comes right after the request at 0.08 s; the 21st 2.4 s later.
  cases.push_back({.name = "desktop never shows",
                   .setup = [](ColdRig& r) { r.helper->switching = false; },
                   .message = ColdSpaceTexts::desktopUnopened,
                   .failsBy = 2.5,
                   .notBefore = 2.45});
  // The loss is noticed without a repeated search: the message arrives within 0.3 s and says the
  // window is unavailable, not that it was not found.
  cases.push_back({.name = "window closed before the delayed start",
                   .meanwhile = [](ColdRig& r) { r.desktop->closeWindow(1011); },
                   .message = ColdSpaceTexts::windowUnavailable});
  // The window still exists, but it is now on desktop 1 while the record names desktop 2. Going
  // ahead would show a desktop that no longer holds it.
  cases.push_back({.name = "window moved to another desktop before the delayed start",
                   .meanwhile =
                       [](ColdRig& r) {
                         uint32_t ids[] = {1011};
                         r.desktop->moveWindowsToSpace(ids, 1);
                       },
                   .message = ColdSpaceTexts::windowUnavailable});
  // The quit comes at 0.3 s, in the middle of the wait. Failing by 0.8 s, long before the wait
  // runs out near 2.48 s, shows that the application is checked during the wait as well.
  cases.push_back({.name = "application quits while the desktop does not show",
                   .setup = [](ColdRig& r) { r.helper->switching = false; },
                   .meanwhile = [](ColdRig& r) { r.app(101)->terminate(); },
                   .meanwhileAt = 0.3,
                   .message = ColdSpaceTexts::applicationUnavailable,
                   .failsBy = 0.8,
                   .notBefore = 0.3});
  // Window 1012 reports 1011 as its number, so two elements match and neither may be picked. The
  // search keeps trying until its attempts run out, hence no failure before 2.4 s.
  cases.push_back(
      {.name = "two windows report the number",
       .scenario =
           [](auto& s) {
             s["windows"].push_back(
                 {{"id", 1012}, {"pid", 101}, {"title", "Twin"}, {"spaces", {2}}, {"axWindowNumber", 1011}});
           },
       .message = ColdSpaceTexts::windowNotFound,
       .failsBy = 3.0,
       .notBefore = 2.4});
  // Entry 1 is "Away". Its number still matches, but a sheet must not be returned as a window row.
  cases.push_back({.name = "element is not a window",
                   .scenario = [](auto& s) { s["windows"][1]["role"] = "AXSheet"; },
                   .message = ColdSpaceTexts::windowNotFound,
                   .failsBy = 3.0,
                   .notBefore = 2.4});
  // "Away" shows away.txt. Number and title both fit, yet a differing document is enough to refuse
  // the window.
  cases.push_back({.name = "window shows another document",
                   .expectedDocument = "file:///home/u/other.txt",
                   .message = ColdSpaceTexts::windowNotFound,
                   .failsBy = 3.0,
                   .notBefore = 2.4});
  // Entry 0 is "Front", put on desktop 2 next to "Away". While its document is unreadable it might
  // be the same file, so "Away" can't be proven to be the one window showing it.
  cases.push_back({.name = "another window's document can't be read",
                   .scenario =
                       [](auto& s) {
                         s["windows"][0]["documentSupported"] = false;
                         s["windows"][0]["spaces"] = {2};
                       },
                   .expectedDocument = "file:///home/u/away.txt",
                   .message = ColdSpaceTexts::windowNotFound,
                   .failsBy = 3.0,
                   .notBefore = 2.4});
  // Both windows now show the expected file, so the document no longer tells them apart, even
  // though the number 1011 does fit "Away".
  cases.push_back({.name = "another window shows the same document",
                   .scenario =
                       [](auto& s) {
                         s["windows"][0]["document"] = "file:///home/u/away.txt";
                         s["windows"][0]["spaces"] = {2};
                       },
                   .expectedDocument = "file:///home/u/away.txt",
                   .message = ColdSpaceTexts::windowNotFound,
                   .failsBy = 3.0,
                   .notBefore = 2.4});
  // %61 is the letter a, and localhost names the same host as an empty one, so both addresses mean
  // /home/u/away.txt. Comparing the raw strings would miss the second window and wrongly accept
  // "Away".
  cases.push_back({.name = "another window shows the same document, its address written otherwise",
                   .scenario =
                       [](auto& s) {
                         s["windows"][0]["document"] = "file://localhost/home/u/%61way.txt";
                         s["windows"][0]["spaces"] = {2};
                       },
                   .expectedDocument = "file:///home/u/away.txt",
                   .message = ColdSpaceTexts::windowNotFound,
                   .failsBy = 3.0,
                   .notBefore = 2.4});
  return cases;
}

// Runs each case twice, since a failure is reported in one of two ways: as an empty answer to the
// completion, or as a toast when there is none.
TEST(ColdSpaceActivationSim, LaterFailuresShowTheirMessageOrAnswerNothing) {
  for (const auto& c : failureCases()) {
    for (bool withCompletion : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (withCompletion ? ", with a completion" : ", without a completion"));
      auto scenario = coldScenario();
      c.scenario(scenario);
      ColdRig rig(scenario);
      c.setup(rig);
      Answers answers;
      rig.activate(Action::resolve, withCompletion ? answers.completion() : nullptr, ColdRig::away(),
                   c.expectedDocument);
      // Taken right after the start, because a failure clears the gate from the state and it could
      // not be checked for cancellation later.
      auto gate = rig.activation->state.activationGate;
      rig.run(c.meanwhileAt);
      c.meanwhile(rig);
      if (c.notBefore > 0) {
        // Run lengths are relative to the time already spent. For "desktop never shows" the clock
        // goes 0.04, then 2.41 more to 2.45, then 0.05 more to 2.5.
        rig.run(c.notBefore - c.meanwhileAt);
        EXPECT_TRUE(rig.panel.toasts.empty());
        EXPECT_TRUE(answers.got.empty());
      }
      rig.run(c.failsBy - std::max(c.notBefore, c.meanwhileAt));
      if (withCompletion) {
        ASSERT_EQ(answers.got.size(), 1u);
        EXPECT_FALSE(answers.got.front());
        EXPECT_TRUE(rig.panel.toasts.empty()) << "a completion replaces the toast";
      } else {
        EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{c.message});
      }
      EXPECT_TRUE(gate->isCancelled());
      EXPECT_FALSE(rig.activation->state.activationGate);
      EXPECT_FALSE(rig.cold->helperOpen());
      // Compares the two counts instead of expecting 1, so it holds whether or not the helper had
      // been opened when the case failed.
      EXPECT_EQ(rig.helper->closes, rig.helper->opens);
      EXPECT_FALSE(rig.cold->resolutionPending());
      // Nothing more after a failure.
      rig.run(3.0);
      EXPECT_LE(rig.panel.toasts.size(), 1u);
      EXPECT_LE(answers.got.size(), 1u);
    }
  }
}

TEST(ColdSpaceActivationSim, ExpectedDocumentShownOnlyByTheFoundWindowPasses) {
  // The expected document is standardized as the window's own document read
  // standardizes, so whatever a window shows can be expected of it.
  struct Case {
    // What the window reports, against what the caller asks for. For example,
    // /home/u/./docs/../away.txt reduces to /home/u/away.txt, %2C equals a plain comma, and %c3
    // equals %C3.
    const char* shown;
    const char* expected;
  } cases[] = {
      {"file:///home/u/away.txt", "file:///home/u/./docs/../away.txt"},
      {"file:///home/u/[draft].txt", "file:///home/u/[draft].txt"},
      {"file:///home/u/[v2]/notes.txt", "file:///home/u/x/../[v2]/./notes.txt"},
      // A restore expects the address it reopened the file with; the window
      // may write the same file with a host or other escapes.
      {"file://localhost/home/u/away.txt", "file:///home/u/away.txt"},
      {"file://LOCALHOST/home/u/away.txt", "file:///home/u/away.txt"},
      {"file:///home/u/My%20notes%2C%201.txt", "file:///home/u/My%20notes,%201.txt"},
      {"file:///home/u/%c3%b6.txt", "file:///home/u/%C3%B6.txt"},
      {"file:///home/u/%61way.txt", "file:///home/u/away.txt"},
      {"file:/home/u/away.txt", "file:///home/u/away.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    auto scenario = coldScenario();
    // Gives "Front" a readable document that differs from every expected one, so it can't count as
    // a second window showing the file.
    scenario["windows"][0]["document"] = "file:///home/u/front.txt";
    scenario["windows"][1]["document"] = c.shown;
    ColdRig rig(scenario);
    Answers answers;
    rig.activate(Action::resolve, answers.completion(), ColdRig::away(), c.expected);
    rig.run(0.3);
    ASSERT_EQ(answers.got.size(), 1u);
    ASSERT_TRUE(answers.got.front());
    expectFoundRow(rig, *answers.got.front(), "Away");
  }
}

TEST(ColdSpaceActivationSim, WindowProvenOnALaterAttemptStillResolves) {
  // The first two window-list reads fail: each costs one attempt and 0.12 s.
  auto scenario = coldScenario();
  scenario["faults"] = {{{"pid", 101}, {"attribute", "AXWindows"}, {"error", -25204}, {"count", 2}}};
  ColdRig rig(scenario);
  Answers answers;
  rig.activate(Action::resolve, answers.completion());
  // The search can't begin before 0.08 s, and two failed reads add 0.24 s, so the third comes no
  // earlier than 0.32 s: nothing at 0.3 s, an answer by 0.4 s.
  rig.run(0.3);
  EXPECT_TRUE(answers.got.empty());
  rig.run(0.1);
  ASSERT_EQ(answers.got.size(), 1u);
  EXPECT_TRUE(answers.got.front());
  // Two failed reads and one good one; the search stops as soon as the window is proven.
  EXPECT_EQ(rig.desktop->requestCount("AXWindows", 101), 3u);
}

TEST(ColdSpaceActivationSim, CommittingARowOnAnotherDesktopBringsItsWindowForward) {
  // The activation route hands the row over, gets the found row back and
  // activates it as an ordinary window.
  ColdRig rig;
  WindowItem row;
  row.app = rig.app(101);
  row.title = "Away";
  row.processIdentity = rig.identity(101);
  // The record is the sole place in this row that carries the number 1011 and desktop 2; no window
  // element is set. Its presence sends the activation through the desktop switch first.
  row.coldCandidate = ColdRig::away();
  std::vector<WindowActivationOutcome> outcomes;
  rig.activation->activate(
      row, false, nullptr, [&](WindowActivationOutcome o) { outcomes.push_back(o); }, true);
  rig.run(2.0);
  EXPECT_EQ(rig.shown(), std::vector<uint64_t>{2});
  EXPECT_EQ(rig.desktop->focusedWindowOf(101), 1011u);
  // Exactly one outcome is expected for the whole trip, so the inner resolve must not report one
  // of its own.
  EXPECT_EQ(outcomes, std::vector<WindowActivationOutcome>{WindowActivationOutcome::confirmed});
  EXPECT_TRUE(rig.panel.toasts.empty());
}

}  // namespace
}  // namespace velkor::testing
