// The whole road on the test display: three applications, windows on two
// desktops, one minimized, a known recency order; holding Alt and pressing Tab
// twice brings the third entry's window forward on release, Escape cancels.
#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

bool markedHidden(uint32_t window) { return stateHas(window, "_NET_WM_STATE_HIDDEN"); }

// Notes ("Shopping list", "Meeting notes"), Mail ("Inbox") and Console
// ("Server log" on the second desktop, "Build log", "Shell"): one client
// process each, so three applications.
class RoadDesk {
 public:
  static std::unique_ptr<RoadDesk> open() {
    auto desk = std::make_unique<RoadDesk>();
    desk->add("notes.Notes", {"Shopping list", "Meeting notes"}, 30);
    desk->add("mail.Mail", {"Inbox"}, 360);
    desk->add("console.Console", {"Server log", "Build log", "Shell"}, 690);
    if (desk->clients_.size() != 3) return nullptr;
    const uint32_t server = desk->id("Server log");
    runTool({"wmctrl", "-i", "-r", std::to_string(server), "-t", "1"});
    if (!waitUntil([server] { return desktopOf(server) == 1; })) {
      ADD_FAILURE() << "the window manager did not move \"Server log\" to the second desktop";
      return nullptr;
    }
    return desk;
  }

  uint32_t id(const std::string& title) const { return ids_.at(title); }

  // One step of the arrangement: activate a window (its desktop is shown) or
  // minimize one.
  struct Step {
    enum Kind { activate, minimize } kind;
    std::string title;
  };

  // Replays `steps` oldest first; false (with a failure) when the window
  // manager did not follow.
  bool arrange(const std::vector<Step>& steps) const {
    for (const auto& step : steps) {
      const uint32_t window = id(step.title);
      if (step.kind == Step::activate) {
        if (!activate(window)) {
          ADD_FAILURE() << "\"" << step.title << "\" could not be activated";
          return false;
        }
      } else if (!minimize(window)) {
        ADD_FAILURE() << "\"" << step.title << "\" could not be minimized";
        return false;
      }
    }
    return true;
  }

 private:
  void add(const std::string& cls, const std::vector<std::string>& titles, int x) {
    std::vector<std::string> args;
    for (size_t i = 0; i < titles.size(); ++i) {
      const int offset = static_cast<int>(i) * 60;
      args.insert(args.end(), {"--window", "--title", titles[i], "--class", cls, "--geometry",
                               std::to_string(x + offset) + "," + std::to_string(60 + offset) + ",560,380"});
    }
    auto client = TestClient::start(args);
    if (!client || client->windows().size() != titles.size()) return;
    for (size_t i = 0; i < titles.size(); ++i) ids_[titles[i]] = client->window(i);
    clients_.push_back(std::move(client));
  }

  std::vector<std::unique_ptr<TestClient>> clients_;
  std::map<std::string, uint32_t> ids_;
};

using Step = RoadDesk::Step;

class SwivaneRoadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desk = RoadDesk::open();
    ASSERT_TRUE(desk);
    ASSERT_TRUE(swivane->start());
    // A first session, cancelled, tells when the program has its grabs; the
    // windows are arranged after it so that it watches every activation.
    ASSERT_TRUE(swivane->waitReady(1000ms));
  }

  void TearDown() override {
    swivane.reset();
    desk.reset();
    // The next test starts on the first desktop.
    toolOutput({"wmctrl", "-s", "0"});
    waitUntil([] { return currentDesktop() == 0; });
  }

  bool openSession() { return swivane->openSession(1000ms); }

  std::unique_ptr<SwivaneProcess> swivane = std::make_unique<SwivaneProcess>(VELKOR_SWIVANE);
  std::unique_ptr<RoadDesk> desk;
};

// An arrangement, newest last, and the window the third entry stands for: the
// panel lists applications by recency (Notes, Mail, Console in every case
// here), each entry standing for its application's most recent window
// (minimized ones count only when the application has no other), and Mail has
// one window, so nothing expands before the second Tab.
struct RoadCase {
  const char* name;
  std::vector<Step> steps;
  const char* expected;
};

void PrintTo(const RoadCase& road, std::ostream* out) { *out << road.name; }
std::string roadCaseName(const ::testing::TestParamInfo<RoadCase>& info) { return info.param.name; }

class SwivaneRoadCaseTest : public SwivaneRoadTest, public ::testing::WithParamInterface<RoadCase> {};

TEST_P(SwivaneRoadCaseTest, TwoTabsAndReleaseBringTheThirdEntrysWindowForward) {
  const RoadCase& road = GetParam();
  ASSERT_TRUE(desk->arrange(road.steps));
  const uint32_t front = desk->id("Meeting notes");
  const uint32_t expected = desk->id(road.expected);
  ASSERT_EQ(activeWindow(), front);
  ASSERT_EQ(currentDesktop(), 0u);

  ASSERT_TRUE(openSession()) << "no panel after Alt+Tab";
  pressKey("Tab");
  ASSERT_TRUE(swivane->sync());
  EXPECT_EQ(activeWindow(), front) << "nothing switches while the session is open";
  releaseKey("alt");

  EXPECT_TRUE(swivane->sync() && !swivane->panelShown()) << "the panel stayed after Alt went up";
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == expected; }, 3000ms))
      << "\"" << road.expected << "\" was not activated; the active window is " << activeWindow();
  EXPECT_FALSE(markedHidden(expected));
  // The window is shown where the user is: its desktop is the current one.
  EXPECT_TRUE(waitUntil([&] { return currentDesktop() == desktopOf(expected); }))
      << "current desktop " << currentDesktop() << ", the window's " << desktopOf(expected);
}

INSTANTIATE_TEST_SUITE_P(Road, SwivaneRoadCaseTest,
                         ::testing::Values(
                             // Console's newest window is on the current desktop; its minimized
                             // and other-desktop windows are older.
                             RoadCase{"OnTheCurrentDesktop",
                                      {{Step::activate, "Shell"},
                                       {Step::minimize, "Shell"},
                                       {Step::activate, "Server log"},
                                       {Step::activate, "Build log"},
                                       {Step::activate, "Inbox"},
                                       {Step::activate, "Shopping list"},
                                       {Step::activate, "Meeting notes"}},
                                      "Build log"},
                             // Every Console window is minimized (Build log and Shell while
                             // another window was active, so the focus did not move): its entry
                             // stands for the newest, Shell, and releasing restores it.
                             RoadCase{"Minimized",
                                      {{Step::activate, "Server log"},
                                       {Step::minimize, "Server log"},
                                       {Step::activate, "Build log"},
                                       {Step::activate, "Shell"},
                                       {Step::activate, "Inbox"},
                                       {Step::minimize, "Build log"},
                                       {Step::minimize, "Shell"},
                                       {Step::activate, "Shopping list"},
                                       {Step::activate, "Meeting notes"}},
                                      "Shell"}),
                         roadCaseName);

// Console's newest window is on the second desktop: releasing shows that
// desktop with the window active.
INSTANTIATE_TEST_SUITE_P(OtherDesktop, SwivaneRoadCaseTest,
                         ::testing::Values(RoadCase{"OnTheSecondDesktop",
                                                    {{Step::activate, "Shell"},
                                                     {Step::minimize, "Shell"},
                                                     {Step::activate, "Build log"},
                                                     {Step::activate, "Server log"},
                                                     {Step::activate, "Inbox"},
                                                     {Step::activate, "Shopping list"},
                                                     {Step::activate, "Meeting notes"}},
                                                    "Server log"}),
                         roadCaseName);

TEST_F(SwivaneRoadTest, EscapeAfterTwoTabsLeavesTheActiveWindowAndDesktop) {
  ASSERT_TRUE(desk->arrange({{Step::activate, "Server log"},
                             {Step::activate, "Build log"},
                             {Step::activate, "Inbox"},
                             {Step::activate, "Meeting notes"}}));
  const uint32_t front = desk->id("Meeting notes");
  ASSERT_EQ(activeWindow(), front);

  ASSERT_TRUE(openSession()) << "no panel after Alt+Tab";
  pressKey("Tab");
  pressKey("Escape");
  EXPECT_TRUE(swivane->sync() && !swivane->panelShown()) << "Escape left the panel up";
  releaseKey("alt");
  // Cancelled: the window that was active stays active, on the same desktop.
  EXPECT_FALSE(waitUntil([&] { return activeWindow() != front || currentDesktop() != 0; }, 1000ms))
      << "a cancelled session switched to " << activeWindow() << " on desktop " << currentDesktop();
}

}  // namespace
}  // namespace velkor
