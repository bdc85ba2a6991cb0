// A close the application refuses, as the program wires its alert: the alert
// with its instruction runs through the dialog runner (which brings the
// program forward), not a toast.
#include "AppRigSupport.h"
#include "activation/WindowActionTexts.h"
#include "window_groups/SwitcherAlert.h"
#include "window_groups/WindowGroupDialogs.h"

namespace velkor::testing {
namespace {

// Drives closes of window 1020 that do not go through and checks where the message ends up. The
// rig's alert hook comes from switcherAlert, which is handed a way to fetch the dialog runner and
// a toast to fall back on. Each attempt goes begin, select, performWindowAction, run, and only
// then are the results read. With a runner the alert lands in alerts, a copy per call; with a null
// one its message lands in fallbackToasts.
class RecordingDialogs : public WindowGroupDialogs {
 public:
  int runAlertOnSwitcherDisplay(GroupAlert& alert) override {
    alerts.push_back(alert);
    return alertFirstButton;
  }
  std::vector<GroupAlert> alerts;
};

TEST(SwitcherAlertSimTest, ARefusedCloseRunsTheAlertWithItsInstruction) {
  RecordingDialogs dialogs;
  bool runnerReady = true;
  std::vector<std::string> fallbackToasts;
  WiredRigOptions options;
  options.behaviours = true;
  options.scenario = twoDesktopScenario();
  auto features = std::make_shared<ActivationPluginSettings>();
  features->features = windowActionFeatures();
  options.features = features;
  options.profile = allWindowsProfile();
  // runnerReady is captured by reference and read at each call, so flipping it later changes the
  // outcome without rewiring the rig. The captured locals are declared before rig and so outlive
  // it.
  options.runAlert = switcherAlert([&]() -> WindowGroupDialogs* { return runnerReady ? &dialogs : nullptr; },
                                   [&](const std::string& message) { fallbackToasts.push_back(message); });
  WiredSwitcherRig rig(options);

  for (SimCloseBehaviour refusal : {SimCloseBehaviour::noButton, SimCloseBehaviour::refuses}) {
    // Emptied on each pass so that the size of 1 below counts this refusal alone.
    dialogs.alerts.clear();
    rig.behaviours->setCloseBehaviour(1020, refusal);
    rig.begin();
    rig.select(1020);
    rig.actions->performWindowAction(WindowAction::close);
    rig.run(1.0);
    ASSERT_EQ(dialogs.alerts.size(), 1u) << static_cast<int>(refusal);
    EXPECT_EQ(dialogs.alerts[0].message, WindowActionTexts::closeFailedMessage);
    EXPECT_EQ(dialogs.alerts[0].informative, WindowActionTexts::closeFailedInformative);
    EXPECT_TRUE(dialogs.alerts[0].buttons.empty()) << "the single default button";
    EXPECT_TRUE(rig.panel.toasts.empty());
    EXPECT_FALSE(rig.switcher->active());
  }
  EXPECT_TRUE(fallbackToasts.empty());

  // Before the runner exists the user still reads the message.
  runnerReady = false;
  // Window 1020 still has the loop's last behaviour, refuses, so this close fails as well.
  rig.begin();
  rig.select(1020);
  rig.actions->performWindowAction(WindowAction::close);
  rig.run(1.0);
  EXPECT_EQ(fallbackToasts, std::vector<std::string>{WindowActionTexts::closeFailedMessage});
}

}  // namespace
}  // namespace velkor::testing
