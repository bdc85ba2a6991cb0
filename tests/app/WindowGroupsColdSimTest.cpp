// A restore whose window lives on a desktop that is not shown: the
// other-desktop activation brings that desktop forward and hands back the
// window, which is then raised and placed like any other; one it cannot reach
// is skipped as changed.
#include <gtest/gtest.h>

#include "activation/ActivationRigSupport.h"
#include "window_groups/WindowGroupTexts.h"
#include "window_groups/WindowGroups.h"

namespace velkor::testing {
namespace {

// Keeps a copy of each alert and presses the first button, so a test can read the texts once the
// simulated run is over.
class AlertLog final : public WindowGroupDialogs {
 public:
  int runAlertOnSwitcherDisplay(GroupAlert& alert) override {
    shown.push_back(alert);
    return alertFirstButton;
  }
  std::vector<GroupAlert> shown;
};

// Ties the second desktop of the scenario to the saved record below. Both must hold the same
// string, or the restore could not find the window already on its saved desktop.
const char* farUUID = "1A2B3C4D-2B1D-4C5E-9A7B-1D2E3F405162";

// Both windows belong to one application and differ by title and desktop. Window 12 starts at
// 300,200 with 400x300, away from the saved frame, so a placement that happened and one that did
// not can be told apart.
nlohmann::json scenario() {
  return {{"displays",
           {{{"id", 1},
             {"identifier", "D1"},
             {"bounds", {0, 0, 1440, 900}},
             {"spaces",
              {{{"id", 1}, {"type", 0}, {"uuid", "0F3C6A8E-2B1D-4C5E-9A7B-1D2E3F405162"}},
               {{"id", 2}, {"type", 0}, {"uuid", farUUID}}}}}}},
          {"frontmost", 101},
          {"applications",
           {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}}}},
          {"windows",
           {{{"id", 11}, {"pid", 101}, {"title", "Near"}, {"spaces", {1}}, {"frame", {10, 40, 500, 400}}},
            {{"id", 12}, {"pid", 101}, {"title", "Far"}, {"spaces", {2}}, {"frame", {300, 200, 400, 300}}}}}};
}

class WindowGroupsColdTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WindowGroupsPeers peers;
    peers.panel = &rig.panel;
    peers.dialogs = &alerts;
    peers.tracking = &rig.tracking;
    peers.coldSpaces = rig.cold.get();
    // The callback holds the activation weakly: it does not prolong its life, and once the
    // activation is gone the answer is simply that nothing is pending.
    std::weak_ptr<ColdSpaceActivation> cold = rig.cold;
    peers.coldResolutionPending = [cold] {
      auto c = cold.lock();
      return c && c->resolutionPending();
    };
    // The platform is filled by position, with the one simulated desktop standing in most places.
    groups = WindowGroups::create(WindowGroupsPlatform{*rig.desktop, *rig.overlay, *rig.desktop, *rig.desktop,
                                                       *rig.desktop, rig.desktop, *rig.desktop, rig.preferences},
                                  rig.executors.executors(), peers);
    groups->attach(rig.switcher, rig.activation);
  }

  const WindowGroupRecords far{{{"bundle", "local.test.editor"},
                                {"title", "Far"},
                                {"x", "100.0"},
                                {"y", "120.0"},
                                {"width", "640.0"},
                                {"height", "480.0"},
                                {"spaceUUID", farUUID}}};
  // Members are destroyed in reverse order, so the groups go before the alerts and the rig they
  // were given pointers and references to.
  ActivationRig rig{scenario(), ActivationRigOptions{true}};
  AlertLog alerts;
  std::shared_ptr<WindowGroups> groups;
};

TEST_F(WindowGroupsColdTest, AWindowOnAHiddenDesktopIsReachedThenRaisedAndPlaced) {
  groups->restoreWindowGroup(far);
  rig.run(6);
  EXPECT_GE(rig.helper->opens, 1) << "its desktop was brought forward";
  EXPECT_EQ(rig.desktop->window(12)->frame, (Rect{{100, 120}, {640, 480}}));
  // Stops the test here if no alert came, since back() on an empty vector is undefined.
  ASSERT_FALSE(alerts.shown.empty());
  const std::string text = alerts.shown.back().informative;
  EXPECT_NE(text.find("Window raise requests accepted: 1. Confirmed positions before desktop moves: 1."),
            std::string::npos)
      << text;
  // Desktop 2 carries the saved uuid, so the window is counted as already there and needs no move.
  EXPECT_NE(text.find("already on saved desktop: 1;"), std::string::npos) << text;
}

TEST_F(WindowGroupsColdTest, AHiddenDesktopThatNeverShowsMakesItsWindowStale) {
  // Set before the restore starts, so no attempt to show the desktop can succeed.
  rig.helper->switching = false;
  groups->restoreWindowGroup(far);
  rig.run(8);
  ASSERT_FALSE(alerts.shown.empty());
  const std::string text = alerts.shown.back().informative;
  EXPECT_NE(text.find("Unavailable or failed: 1."), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nWindows changed during restoration. Try again."), std::string::npos) << text;
  EXPECT_EQ(rig.desktop->window(12)->frame, (Rect{{300, 200}, {400, 300}})) << "an unreached window is not touched";
}

// A second restore while the first waits for a hidden desktop: the first's
// pending resolution is answered with nothing and only the second sums up.
TEST_F(WindowGroupsColdTest, ASecondRestoreWhileTheFirstReachesAHiddenDesktopEndsTheFirst) {
  groups->restoreWindowGroup(far);
  // Steps by hundredths, at most 600 of them, and stops in the middle of the first restore as soon
  // as it waits for the desktop. A single long run would let it finish.
  for (int i = 0; i < 600 && !rig.cold->resolutionPending(); ++i) rig.run(0.01);
  ASSERT_TRUE(rig.cold->resolutionPending()) << "the first restore never asked for the hidden desktop";
  // Taken before the second restore, to check that this gate is the one that gets closed.
  const auto firstGate = groups->workspaceRestoreGate();
  groups->restoreWindowGroup(far);
  EXPECT_FALSE(firstGate->isOpen());
  rig.run(8);
  int summaries = 0;
  std::string text;
  for (const auto& alert : alerts.shown) {
    // Other alerts are passed over, so the count shows whether the first restore also summed up.
    if (alert.message != WindowGroupTexts::summaryMessage) continue;
    ++summaries;
    text = alert.informative;
  }
  EXPECT_EQ(summaries, 1);
  EXPECT_NE(text.find("Window raise requests accepted: 1."), std::string::npos) << text;
  EXPECT_NE(text.find("Unavailable or failed: 0."), std::string::npos) << "the second was not disturbed: " << text;
  // The abandoned activation must close what it opened, so the two counts agree.
  EXPECT_EQ(rig.helper->opens, rig.helper->closes) << "no helper window is left";
  EXPECT_FALSE(rig.cold->helperOpen());
  EXPECT_EQ(rig.desktop->window(12)->frame, (Rect{{100, 120}, {640, 480}}));
}

}  // namespace
}  // namespace velkor::testing
