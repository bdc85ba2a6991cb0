// Window activation against the simulated desktop on virtual time: the
// verification loop's observations, its retries, the modal sheet, a window
// that takes no input, a process replaced under the row, and superseded
// activations.
#include "ActivationRigSupport.h"

#include "activation/ActivationTexts.h"
#include "platform/sim/ForwardingApplication.h"

namespace velkor::testing {
namespace {

using O = WindowActivationOutcome;

struct Recorder {
  std::vector<O> outcomes;
  int confirmations = 0;
  ActivationController::OnConfirmed confirmed() {
    return [this] { ++confirmations; };
  }
  ActivationController::OnOutcome outcome() {
    return [this](O o) { outcomes.push_back(o); };
  }
};

TEST(WindowActivationSim, ConfirmsOnTheFirstReadableObservationOrReportsAfterTheThird) {
  // Each failed "AXMinimized" read leaves one observation without a verdict.
  for (int unreadable = 0; unreadable <= 3; ++unreadable) {
    SCOPED_TRACE(unreadable);
    auto scenario = appsScenario(2, 2);
    if (unreadable > 0) {
      scenario["faults"] = {
          {{"pid", 102}, {"window", 1020}, {"attribute", "AXMinimized"}, {"error", -25204}, {"count", unreadable}}};
    }
    ActivationRig rig(scenario);
    Recorder r;
    rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
    rig.run(3.0);
    EXPECT_EQ(rig.frontmostPID(), 102);
    EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1020u);
    EXPECT_EQ(rig.desktop->requestCount("AXMinimized", 102) - 0,
              static_cast<size_t>(std::min(unreadable + 1, 3)) + static_cast<size_t>(std::min(unreadable + 1, 3)))
        << "one set per window pass and one read per observation";
    if (unreadable < 3) {
      EXPECT_EQ(r.outcomes, std::vector<O>{O::confirmed});
      EXPECT_EQ(r.confirmations, 1);
      ASSERT_EQ(rig.port.remembered.size(), 1u);
      EXPECT_EQ(rig.port.remembered.front().id, 1020u);
      // Made active: the workspace tells of its application itself.
      EXPECT_TRUE(rig.port.usedApplications.empty());
      EXPECT_TRUE(rig.panel.toasts.empty());
    } else {
      EXPECT_EQ(r.outcomes, std::vector<O>{O::unverified});
      EXPECT_EQ(r.confirmations, 0);
      EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::unconfirmed});
    }
    EXPECT_FALSE(rig.activation->state.activationRequest);
    EXPECT_FALSE(rig.activation->state.activationGate);
  }
}

TEST(WindowActivationSim, ObservationsFollowThePassByTwoTenthsOfASecond) {
  ActivationRig rig(appsScenario(2, 1));
  Recorder r;
  rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
  rig.run(0.15);
  EXPECT_TRUE(r.outcomes.empty());
  rig.run(0.1);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::confirmed});
}

TEST(WindowActivationSim, WindowThatRefusesToUnminimizeIsRetriedThenUnconfirmed) {
  auto scenario = appsScenario(2, 2);
  scenario["windows"][2]["minimized"] = true;  // window 1020
  ActivationRig rig(scenario);
  rig.overlay->refuseUnminimize(1020);
  Recorder r;
  rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
  rig.run(3.0);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::unverified});
  EXPECT_TRUE(rig.desktop->window(1020)->minimized);
  // The first pass and the retries after attempts 0 and 1.
  EXPECT_EQ(rig.overlay->refusedUnminimizes(), 3);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::unconfirmed});
}

TEST(WindowActivationSim, ModalSheetIsLeftInFrontAndReported) {
  auto scenario = appsScenario(2, 2);
  scenario["windows"].push_back({{"id", 1029}, {"pid", 102}, {"title", "Save changes?"}, {"subrole", "AXDialog"}});
  scenario["applications"][1]["focusedWindow"] = 1029;
  ActivationRig rig(scenario);
  rig.overlay->setModal(1029, true);
  Recorder r;
  rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
  rig.run(2.0);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::blockedByModal});
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1029u);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::modalDialog});
}

TEST(WindowActivationSim, ProcessReplacedBeforeTheStartIsNoLongerAvailable) {
  ActivationRig rig(appsScenario(2, 1));
  auto row = rig.windowRow(1020);
  rig.desktop->reusePid(102, "/usr/bin/Other");
  rig.desktop->launch(
      SimAppSpec{.pid = 102, .bundleId = "local.other", .name = "Other", .executable = "/usr/bin/Other"});
  rig.executors.settle();
  Recorder r;
  rig.activation->activate(row, true, r.confirmed(), r.outcome(), false);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::unverified});
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::windowUnavailable});
  rig.run(1.0);
  EXPECT_EQ(rig.frontmostPID(), 101) << "nothing of the new process was activated";
}

TEST(WindowActivationSim, ProcessReplacedDuringThePassesIsNeverConfirmed) {
  ActivationRig rig(appsScenario(2, 1));
  Recorder r;
  rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
  rig.desktop->reusePid(102, "/usr/bin/Other");  // before the first observation
  rig.run(2.0);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::notFrontmost});
  EXPECT_EQ(r.confirmations, 0);
  EXPECT_TRUE(rig.port.remembered.empty());
}

// An application that accepts activation requests and ignores them.
class StubbornApplication : public ForwardingApplication {
 public:
  using ForwardingApplication::ForwardingApplication;
  bool activate(ActivationOptions) override { return true; }
  bool hide() override { return true; }
  bool unhide() override { return true; }
  bool terminate() override { return true; }
  bool forceTerminate() override { return true; }
};

TEST(WindowActivationSim, ApplicationThatNeverComesForwardIsReported) {
  ActivationRig rig(appsScenario(2, 1));
  auto row = rig.windowRow(1020);
  row.app = std::make_shared<StubbornApplication>(row.app);
  Recorder r;
  rig.activation->activate(row, true, r.confirmed(), r.outcome(), false);
  rig.run(2.0);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::notFrontmost});
  EXPECT_EQ(rig.frontmostPID(), 101);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::notFrontmost});
}

TEST(WindowActivationSim, OnlyTheSecondOfTwoQuickActivationsReports) {
  ActivationRig rig(appsScenario(3, 1));
  Recorder first;
  Recorder second;
  auto stubborn = rig.windowRow(1020);
  stubborn.app = std::make_shared<StubbornApplication>(stubborn.app);  // would fail with a toast
  rig.activation->activate(stubborn, true, first.confirmed(), first.outcome(), false);
  rig.run(0.05);
  rig.activation->activate(rig.windowRow(1030), true, second.confirmed(), second.outcome(), false);
  rig.run(3.0);
  EXPECT_TRUE(first.outcomes.empty());
  EXPECT_EQ(first.confirmations, 0);
  EXPECT_EQ(second.outcomes, std::vector<O>{O::confirmed});
  EXPECT_EQ(rig.frontmostPID(), 103);
  EXPECT_TRUE(rig.panel.toasts.empty());
}

// The user goes on after the activation brought the application forward: to
// another application, or back to another window of the same one. Before the
// next observation, as on a loaded machine; the window work must not pull the
// activated window back over the user's choice.
TEST(WindowActivationSim, AChoiceTheUserMadeAfterTheApplicationCameForwardStays) {
  struct Case {
    const char* name;
    int32_t front;              // before the activation
    std::vector<int32_t> apps;  // activated in turn, then the window focused
    uint32_t focused;
  };
  const Case cases[] = {
      {"the previous application", 101, {101}, 1010},
      {"a third application", 101, {103}, 1030},
      {"another application, then another window of the target's", 101, {101, 102}, 1021},
      {"the target's application was in front; another, then another window of the target's", 102, {103, 102}, 1021},
      // The application stays in front: only the focus within it tells.
      {"another window of the target's", 101, {}, 1021},
      {"the target's application was in front; another window of it", 102, {}, 1021},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = appsScenario(3, 2);
    scenario["frontmost"] = c.front;
    scenario["applications"][1]["focusedWindow"] = 1021;
    ActivationRig rig(scenario);
    Recorder r;
    rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
    rig.run(0.05);
    ASSERT_EQ(rig.frontmostPID(), 102);
    for (int32_t pid : c.apps) {
      rig.desktop->activate(pid);
      rig.executors.settle();
    }
    rig.desktop->focusWindow(c.focused);
    rig.run(3.0);
    EXPECT_EQ(rig.desktop->stackingOrder().front(), c.focused) << "the activated window came back over the choice";
    EXPECT_EQ(rig.desktop->focusedWindowOf(c.focused / 10), c.focused);
    EXPECT_TRUE(rig.panel.toasts.empty());
    EXPECT_EQ(r.confirmations, 0);
    EXPECT_FALSE(rig.activation->state.activationRequest);
  }
}

// Another window of the application focused before the target ever held the
// focus is the application's own doing (here after a raise it lost): the next
// look's re-do brings the target.
TEST(WindowActivationSim, AnotherWindowFocusedBeforeTheTargetHeldTheFocusIsMended) {
  struct Case {
    const char* name;
    int32_t front;  // before the activation
    std::optional<uint32_t> thenFocused;
  };
  const Case cases[] = {
      {"the focus stays where it was", 101, std::nullopt},
      {"the application focuses a third window", 101, 1022},
      {"the application was in front and focuses a third window", 102, 1022},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = appsScenario(3, 3);
    scenario["frontmost"] = c.front;
    scenario["applications"][1]["focusedWindow"] = 1021;
    scenario["faults"] = {{{"pid", 102}, {"operation", "action"}, {"action", "AXRaise"}, {"error", -25204}}};
    ActivationRig rig(scenario);
    Recorder r;
    rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
    rig.run(0.05);
    ASSERT_EQ(rig.frontmostPID(), 102);
    if (c.thenFocused) rig.desktop->focusWindow(*c.thenFocused);
    rig.run(3.0);
    EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1020u);
    EXPECT_EQ(r.outcomes, std::vector<O>{O::confirmed});
    EXPECT_TRUE(rig.panel.toasts.empty());
  }
}

TEST(WindowActivationSim, OpenSessionTurnsTheOutcomeIntoCancelledWithoutToast) {
  ActivationRig rig(appsScenario(2, 1));
  auto row = rig.windowRow(1020);
  row.app = std::make_shared<StubbornApplication>(row.app);
  Recorder r;
  rig.activation->activate(row, true, r.confirmed(), r.outcome(), false);
  rig.switcher->setActive(true);  // a session shows without cancelling (as a stray opener would)
  rig.run(2.0);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::cancelled});
  EXPECT_TRUE(rig.panel.toasts.empty());
}

TEST(WindowActivationSim, DesktopCheckSendsAWindowOnAHiddenSpaceToTheSpacesArea) {
  auto scenario = appsScenario(2, 1);
  scenario["windows"][1]["spaces"] = {2};  // window 1020 lives on Space 2 only
  ActivationRig rig(scenario);
  auto row = rig.windowRow(1020);
  row.window = rig.overlay->windowElement(1020);
  Recorder r;
  rig.activation->activate(row, true, r.confirmed(), r.outcome(), true);
  rig.run(1.0);
  // No Spaces area is plugged in: the resolution comes back without a row.
  EXPECT_EQ(r.outcomes, std::vector<O>{O::unverified});
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::desktopOpenFailed});
}

// A window that never takes the keyboard focus (a clock) is raised but never
// made active: the application in front keeps the focus. Coming forward is
// what the user asked for, so it is confirmed; a window that stays under
// another is not, whether that one is kept above the rest or not, while one
// above it elsewhere on the screen hides nothing of it.
TEST(WindowActivationSim, WindowTakingNoInputIsConfirmedWhenItComesForward) {
  struct Case {
    const char* name;
    bool minimized;
    bool itsApplicationInFront;  // application 102 frontmost, its window 1021 focused
    bool anotherStaysAbove;      // window 1010 goes back on top right after the pass
    O outcome;
    bool aboveApart = false;  // window 1010 beside window 1020, not over it
    bool aboveKept = false;   // window 1010 in the layer kept above the others
  };
  const Case cases[] = {
      {"behind another application", false, false, false, O::confirmed},
      {"minimized", true, false, false, O::confirmed},
      {"its application in front", false, true, false, O::confirmed},
      {"another window stays above it", false, false, true, O::notFrontmost},
      {"another window stays above, apart from it", false, false, true, O::confirmed, true},
      {"a window kept above covers it", false, false, true, O::notFrontmost, false, true},
      {"a window kept above, apart from it", false, false, true, O::confirmed, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto scenario = appsScenario(2, 2);
    scenario["windows"][2]["takesNoInput"] = true;  // window 1020
    scenario["windows"][2]["minimized"] = c.minimized;
    if (c.aboveApart) scenario["windows"][0]["frame"] = {700, 30, 300, 200};
    if (c.aboveKept) scenario["windows"][0]["layer"] = 3;
    if (c.itsApplicationInFront) {
      scenario["frontmost"] = 102;
      scenario["applications"][1]["focusedWindow"] = 1021;
    }
    ActivationRig rig(scenario);
    const int32_t front = rig.frontmostPID();
    const auto focusedBefore = rig.desktop->focusedWindowOf(front);
    Recorder r;
    rig.activation->activate(rig.windowRow(1020), true, r.confirmed(), r.outcome(), false);
    rig.run(0.1);
    if (c.anotherStaysAbove) rig.desktop->focusWindow(1010);
    rig.run(3.0);
    EXPECT_EQ(r.outcomes, std::vector<O>{c.outcome});
    // The focus stays where the window manager left it.
    EXPECT_EQ(rig.frontmostPID(), front);
    EXPECT_EQ(rig.desktop->focusedWindowOf(front), focusedBefore);
    EXPECT_FALSE(rig.desktop->window(1020)->minimized);
    if (c.outcome == O::confirmed) {
      EXPECT_EQ(rig.desktop->stackingOrder().front(), c.anotherStaysAbove ? 1010u : 1020u);
      EXPECT_EQ(r.confirmations, 1);
      EXPECT_EQ(rig.port.remembered.size(), 1u) << "chosen and shown: it counts as used";
      if (!rig.port.remembered.empty()) EXPECT_EQ(rig.port.remembered.front().id, 1020u);
      // Its application is never made active, so the workspace never says so.
      EXPECT_EQ(rig.port.usedApplications.size(), 1u) << "its application counts as used";
      if (!rig.port.usedApplications.empty()) EXPECT_EQ(rig.port.usedApplications.front()->processIdentifier(), 102);
      EXPECT_TRUE(rig.panel.toasts.empty());
    } else {
      EXPECT_EQ(rig.desktop->stackingOrder().front(), 1010u);
      EXPECT_EQ(r.confirmations, 0);
      EXPECT_TRUE(rig.port.remembered.empty());
      EXPECT_TRUE(rig.port.usedApplications.empty());
      EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::notFrontmost});
    }
    // Read once for the whole run.
    EXPECT_EQ(rig.desktop->requestCount(ax::takesNoInput, 102), 1u);
  }
}

TEST(WindowActivationSim, ApplicationRowOpensTheApplicationWithoutAnOutcome) {
  auto scenario = appsScenario(2, 1);
  scenario["applications"][1]["bundlePath"] = "/usr/share/applications/App1.desktop";
  ActivationRig rig(scenario);
  Recorder r;
  rig.activation->activate(rig.applicationRow(102), true, r.confirmed(), r.outcome(), true);
  rig.run(1.0);
  EXPECT_TRUE(r.outcomes.empty());
  auto launches = rig.desktop->launchRecords();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches.front().applicationPath, std::optional<std::string>("/usr/share/applications/App1.desktop"));
}

TEST(WindowActivationSim, ApplicationRowOfAQuitApplicationIsNoLongerAvailable) {
  ActivationRig rig(appsScenario(2, 1));
  auto row = rig.applicationRow(102);
  rig.desktop->exitProcess(102);
  rig.executors.settle();
  Recorder r;
  rig.activation->activate(row, true, r.confirmed(), r.outcome(), true);
  EXPECT_EQ(r.outcomes, std::vector<O>{O::unverified});
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ActivationTexts::applicationUnavailable});
}

}  // namespace
}  // namespace velkor::testing
