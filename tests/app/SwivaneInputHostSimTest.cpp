// The program's input host on the simulated desktop: letter actions and
// Delete reach the selected window through the real window actions, the
// pointer and the panel under it steer persistent sessions, and a running
// activation is seen as in flight.
#include "AppRigSupport.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

constexpr int64_t kKeyM = 46;
constexpr int64_t kKeyH = 4;

// The session is checked before the desktop is run and the window after it: the key press itself
// ends the session, while the minimize is given simulated time to reach window 1011.
TEST(SwivaneInputHostSimTest, TheMinimizeLetterMinimizesTheSelectedWindowAndEndsTheSession) {
  AppRig rig;
  rig.begin();
  rig.select(1011);
  EXPECT_TRUE(rig.press(kKeyM, "m"));
  EXPECT_FALSE(rig.switcher->active());
  rig.run(1.0);
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  // The streamed message is evaluated only when the expectation fails, so front() is not called on
  // an empty list.
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

TEST(SwivaneInputHostSimTest, LettersDoNothingOnceTheUserSwitchedWindowActionsOff) {
  AppRig rig;
  // Set before begin(), so the session opens with the feature already off.
  rig.preferences.set(SettingsKey::featureEnabled("window-actions"), PreferenceValue(false));
  rig.begin();
  rig.select(1011);
  // Both presses must still return true: the switcher takes the letters even though no action
  // follows.
  for (auto [code, text] : {std::pair{kKeyM, "m"}, std::pair{kKeyH, "h"}}) EXPECT_TRUE(rig.press(code, text)) << text;
  rig.run(1.0);
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  for (const auto& app : rig.desktop->runningApplications()) EXPECT_FALSE(app->isHidden());
}

TEST(SwivaneInputHostSimTest, DeleteClosesTheSelectedWindow) {
  AppRig rig;
  rig.begin();
  rig.select(1020);
  EXPECT_TRUE(rig.press(keycode::deleteKey, "\x7f"));
  EXPECT_FALSE(rig.switcher->active());
  rig.run(2.0);
  EXPECT_FALSE(rig.desktop->window(1020)) << "the selected window is still there";
  // Exactly one press of the close button, so a close that is sent twice fails here even though
  // the window is gone.
  EXPECT_EQ(rig.behaviours->closePresses(1020), 1);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
  EXPECT_TRUE(rig.desktop->window(1010));
  EXPECT_TRUE(rig.desktop->window(1011));
}

TEST(SwivaneInputHostSimTest, ThePointerIsGivenBottomLeftAndAClickOffThePanelsEndsAPersistentSession) {
  AppRig rig;
  rig.desktop->setPointer({100, 150});  // top-left, y-down
  // The flip is made against a height of 900: 150 down from the top becomes 900 - 150 = 750 up
  // from the bottom.
  EXPECT_EQ(rig.inputHost->pointerLocation(), (Point{100, 750}));

  rig.preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(true));
  rig.begin();
  InputEvent click;
  click.type = InputEventType::leftMouseDown;
  // On a panel: the session stays and the query was made at the pointer.
  rig.panelFrame = Rect{{50, 700}, {200, 100}};
  // The frame spans x 50 to 250 and y 700 to 800, so it holds the pointer at (100, 750). Both
  // clicks return false, so only active() tells the two cases apart.
  EXPECT_FALSE(rig.input->handle(InputEventType::leftMouseDown, click));
  EXPECT_TRUE(rig.switcher->active());
  ASSERT_FALSE(rig.panelQueries.empty());
  EXPECT_EQ(rig.panelQueries.back(), (Point{100, 750}));
  // Off every panel: the session ends.
  rig.panelFrame.reset();
  EXPECT_FALSE(rig.input->handle(InputEventType::leftMouseDown, click));
  EXPECT_FALSE(rig.switcher->active());
}

TEST(SwivaneInputHostSimTest, AnActivationIsInFlightUntilItIsDone) {
  AppRig rig;
  rig.begin();
  rig.select(1020);
  // Copied by value while the session is open, because the row is activated after the session has
  // ended.
  const WindowItem row = rig.switcher->session().items[static_cast<size_t>(rig.switcher->session().index)];
  rig.switcher->setActive(false);
  EXPECT_FALSE(rig.inputHost->activationInFlight());

  rig.activation->activate(row, false, nullptr, nullptr, true);
  // Asked before run() gives the activation any simulated time, so it is still under way.
  EXPECT_TRUE(rig.inputHost->activationInFlight());
  rig.run(2.0);
  EXPECT_FALSE(rig.inputHost->activationInFlight());
  EXPECT_EQ(rig.frontmostPID(), 102);
}

TEST(SwivaneInputHostSimTest, WithoutActivationOrActionsTheHostDoesNothing) {
  AppRig rig;
  rig.begin();
  rig.select(1011);
  // Empty peers replace the ones used so far; with a window selected, a call that still got
  // through would close or minimize 1011.
  rig.inputHost->attach({}, {});
  rig.inputHost->closeSelected();
  rig.inputHost->performWindowAction(WindowAction::toggleMinimized);
  rig.run(1.0);
  EXPECT_TRUE(rig.desktop->window(1011));
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  EXPECT_FALSE(rig.inputHost->activationInFlight());
}

}  // namespace
}  // namespace velkor::testing
