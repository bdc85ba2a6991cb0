// Trackpad swipes through the program's root on the simulated desktop: the
// real helper program replays a recorded three-finger swipe, the trackpad
// input reads it and the recognizer drives the controller, which begins a
// session, steps and commits it; plus the configuration, the watchdog, key
// presses, invalid lines and sleep and wake.
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "AppRigSupport.h"
#include "core/SettingsWatch.h"
#include "app/TrackpadWiring.h"
#include "gestures/TrackpadTexts.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

using namespace std::chrono_literals;

const std::string kHelper = VELKOR_TRACKPAD_HELPER;
const std::string kSwipe = std::string(VELKOR_FIXTURES) + "/trackpad/three-finger-swipe.evemu";

nlohmann::json sleepingScenario() {
  auto scenario = twoDesktopScenario();
  scenario["events"] = {{{"at", 5.0}, {"type", "sleep"}}, {{"at", 6.0}, {"type", "wake"}}};
  return scenario;
}

class TrackpadSwipeSimTest : public ::testing::Test {
 public:
  explicit TrackpadSwipeSimTest(const nlohmann::json& scenario = twoDesktopScenario(),
                                std::set<std::string> features = {"window-actions", "menu-switcher", "gestures"})
      : rig(scenario, std::move(features)) {}

  void configure(const std::string& mode, TrackpadHelperCommand helper = {kHelper, {"--replay", kSwipe}}) {
    rig.preferences.set(SettingsKey::trackpadMode, PreferenceValue(mode));
    rig.preferences.set(SettingsKey::trackpadProfile, PreferenceValue(std::string("primary")));
    rig.program().attachTrackpad(std::move(helper));
    gestures = rig.program().trackpad;
  }

  // Runs what arrived from the helper and the pool work it caused, without
  // moving virtual time, until `done` or a real time-out.
  bool pump(const std::function<bool()>& done, std::chrono::milliseconds limit = 5000ms) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
      rig.executors.settle();
      if (done()) return true;
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(5ms);
    }
  }

  // The window a keyboard session of the same profile selects after `steps` moves.
  uint32_t expectedSelection(int steps) {
    auto profile = rig.switcher->configuredProfiles().front();
    EXPECT_TRUE(rig.switcher->begin(profile));
    rig.executors.settle();
    for (int i = 0; i < steps; ++i) rig.switcher->move(1);
    const auto chosen = rig.selected();
    rig.switcher->setActive(false);
    return chosen.value_or(0);
  }

  AppRig rig;
  std::shared_ptr<TrackpadGestures> gestures;
};

TEST_F(TrackpadSwipeSimTest, ARecordedSwipeBeginsStepsAndCommitsASession) {
  const uint32_t expected = expectedSelection(2);
  ASSERT_NE(expected, 0u);
  ASSERT_NE(expectedSelection(0), expected);  // the steps matter
  configure("3h");
  ASSERT_TRUE(gestures->trackpadInput());
  EXPECT_EQ(gestures->trackpadConfiguration(), "3h:primary");

  bool began = false;
  rig.switcher->onActiveChanged.add([&](bool active) {
    if (active) began = rig.switcher->session().sessionTrackpadGesture;
  });
  // The swipe takes about 0.6 s; it ends with the fingers lifted.
  ASSERT_TRUE(pump([&] { return began && !rig.switcher->active(); }));
  EXPECT_TRUE(gestures->trackpadArmed());
  EXPECT_FALSE(rig.switcher->session().trackpadSessionID);
  rig.run(1.0);
  EXPECT_EQ(rig.desktop->focusedWindowOf(rig.frontmostPID()), expected);
  EXPECT_TRUE(rig.panel.toasts.empty());
  // The helper keeps running quietly after the recording.
  EXPECT_TRUE(gestures->trackpadInput()->running());
}

TEST_F(TrackpadSwipeSimTest, ConfigurationStartsReplacesOrStopsTheHelper) {
  configure("3h");
  auto first = gestures->trackpadInput();
  ASSERT_TRUE(first && first->running());
  gestures->configureTrackpadInput();
  EXPECT_EQ(gestures->trackpadInput(), first);  // unchanged settings: same helper

  // The settings watch applies a change of mode through the profile rebuild.
  SettingsWatch watch(rig.preferences, rig.loop, rig.switcher, [](bool) {});
  rig.preferences.set(SettingsKey::trackpadMode, PreferenceValue(std::string("4v")));
  rig.loop.runUntilIdle();
  ASSERT_TRUE(gestures->trackpadInput());
  EXPECT_NE(gestures->trackpadInput(), first);
  EXPECT_FALSE(first->running());
  EXPECT_EQ(gestures->trackpadSwipe()->fingers, 4);
  EXPECT_EQ(gestures->trackpadSwipe()->axis, TrackpadSwipe::Axis::vertical);

  rig.preferences.set(SettingsKey::trackpadProfile, PreferenceValue(std::string("nobody")));
  rig.loop.runUntilIdle();
  EXPECT_FALSE(gestures->trackpadInput());
  EXPECT_FALSE(gestures->trackpadConfiguration());

  rig.preferences.set(SettingsKey::trackpadProfile, PreferenceValue(std::string("primary")));
  rig.preferences.set(SettingsKey::featureEnabled("gestures"), PreferenceValue(false));
  rig.loop.runUntilIdle();
  EXPECT_FALSE(gestures->trackpadInput());
}

TEST_F(TrackpadSwipeSimTest, HelperFailuresEndInAToast) {
  configure("3h", {"/nonexistent/VelkorTrackpadHelper", {}});
  EXPECT_FALSE(gestures->trackpadInput());
  ASSERT_EQ(rig.panel.toasts.size(), 1u);
  EXPECT_EQ(rig.panel.toasts.back(), TrackpadTexts::couldNotStart);

  // No touchpad: the helper exits with 2 before its ready line.
  gestures->stopTrackpadInput();
  gestures.reset();
  configure("3h", {kHelper, {"--device", "/nonexistent/event0"}});
  ASSERT_TRUE(pump([&] { return rig.panel.toasts.size() == 2; }));
  EXPECT_EQ(rig.panel.toasts.back(),
            "Trackpad swipe is unavailable because no touchpad could be read: /nonexistent/event0 does not exist.");
  EXPECT_FALSE(gestures->trackpadInput());
}

// Every change of the settings starts the helper again. Its reason is in
// each toast, and on standard error once for each cause: a cause that
// repeats is not told again, a new one is; a helper that exits without a
// word gets the plain toast.
TEST_F(TrackpadSwipeSimTest, EachCauseIsToldOnceOnStandardErrorAndInEveryToast) {
  const auto reasonFile =
      std::filesystem::temp_directory_path() / ("trackpad-reason-" + std::to_string(::getpid()) + ".txt");
  auto say = [&](const std::string& text) { std::ofstream(reasonFile, std::ios::trunc) << text; };
  say("");
  configure("3h", {"/bin/sh", {"-c", "cat \"$0\" >&2; exit 2", reasonFile.string()}});
  gestures->stopTrackpadInput();
  struct Step {
    const char* mode;
    std::string said;
    std::string toast;
  };
  const std::string denied = "no touchpad could be read: permission denied for /dev/input/event4";
  const std::string none = "no touchpad could be read: this machine has no input devices (there is no /dev/input)";
  const Step steps[] = {
      {"4h", "VelkorTrackpadHelper: " + none + "\n", "Trackpad swipe is unavailable because " + none + "."},
      {"3v", "VelkorTrackpadHelper: " + none + "\n", "Trackpad swipe is unavailable because " + none + "."},
      {"4v", "VelkorTrackpadHelper: " + denied + "\n", "Trackpad swipe is unavailable because " + denied + "."},
      {"3h", "", TrackpadTexts::unavailable},
  };
  std::string told;
  for (const auto& step : steps) {
    SCOPED_TRACE(step.mode);
    say(step.said);
    const size_t before = rig.panel.toasts.size();
    ::testing::internal::CaptureStderr();
    rig.preferences.set(SettingsKey::trackpadMode, PreferenceValue(std::string(step.mode)));
    gestures->configureTrackpadInput();
    const bool toasted = pump([&] { return rig.panel.toasts.size() == before + 1; });
    told += ::testing::internal::GetCapturedStderr();
    ASSERT_TRUE(toasted);
    EXPECT_EQ(rig.panel.toasts.back(), step.toast);
    EXPECT_FALSE(gestures->trackpadInput());
  }
  std::filesystem::remove(reasonFile);
  EXPECT_EQ(told, "VelkorTrackpadHelper: " + none + "\nVelkorTrackpadHelper: " + denied + "\n");
}

// A helper of our own that swipes and then stops talking, or sends an invalid line.
std::string scriptedHelper(const std::string& after) {
  std::string frames = "printf '{\"ready\":true}\\n{\"contacts\":[]}\\n';";
  for (double dx : {0.0, 0.05, 0.13})
    frames += "printf '{\"contacts\":[{\"id\":1,\"x\":" + std::to_string(0.4 + dx) +
              ",\"y\":0.5},{\"id\":2,\"x\":" + std::to_string(0.5 + dx) +
              ",\"y\":0.5},{\"id\":3,\"x\":" + std::to_string(0.6 + dx) + ",\"y\":0.5}]}\\n';";
  return frames + after + "exec sleep 30";
}

TEST_F(TrackpadSwipeSimTest, SilenceInvalidLinesAndKeysEndTheSwipeSessionWithoutCommitting) {
  struct Row {
    const char* name;
    std::string after;
    std::function<void(TrackpadSwipeSimTest&)> end;
  };
  const std::vector<Row> rows = {
      {"the frames stop for 1.0 s", "", [](TrackpadSwipeSimTest& t) { t.rig.run(1.1); }},
      {"an invalid line", "sleep 0.1; printf '{\"invalid\":true}\\n';",
       [](TrackpadSwipeSimTest& t) { t.pump([&] { return !t.rig.switcher->active(); }); }},
      {"a key press", "", [](TrackpadSwipeSimTest& t) { t.rig.press(0, "a"); }},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const int32_t front = rig.frontmostPID();
    configure("3h", {"/bin/sh", {"-c", scriptedHelper(row.after)}});
    ASSERT_TRUE(pump([&] { return rig.switcher->active(); }));
    EXPECT_TRUE(rig.switcher->session().sessionTrackpadGesture);
    EXPECT_TRUE(gestures->watchdogRunning());
    row.end(*this);
    EXPECT_FALSE(rig.switcher->active());
    EXPECT_FALSE(rig.switcher->session().trackpadSessionID);
    rig.run(1.0);
    EXPECT_EQ(rig.frontmostPID(), front);  // nothing was committed
    gestures->stopTrackpadInput();
    gestures.reset();
  }
}

class TrackpadProfilesSimTest : public TrackpadSwipeSimTest {
 public:
  TrackpadProfilesSimTest()
      : TrackpadSwipeSimTest(twoDesktopScenario(), {"hotkeys", "gestures", "window-actions", "menu-switcher"}) {}
  // Stores the gesture's profile with these applications disabled.
  void disable(const std::string& bundle) {
    using Array = PreferenceValue::Array;
    using Dict = PreferenceValue::Dictionary;
    rig.preferences.set(SettingsKey::switcherProfiles, Array{Dict{{"id", "primary"},
                                                                  {"modifiers", Array{"option"}},
                                                                  {"keyCode", int64_t{48}},
                                                                  {"layout", "default"},
                                                                  {"disabledApps", Array{bundle}}}});
    rig.switcher->refreshProfiles();
  }
};

TEST_F(TrackpadProfilesSimTest, ADisabledFrontmostApplicationOpensNothing) {
  struct Row {
    std::string disabled;
    bool opens;
  };
  for (const auto& row : std::vector<Row>{{"local.test.editor", false}, {"local.test.viewer", true}}) {
    SCOPED_TRACE(row.disabled);
    disable(row.disabled);
    configure("3h", {"/bin/sh", {"-c", scriptedHelper("")}});
    ASSERT_TRUE(pump([&] {
      return gestures->trackpadSwipe() &&
             std::holds_alternative<TrackpadSwipe::Engaged>(gestures->trackpadSwipe()->state);
    }));
    EXPECT_EQ(rig.switcher->active(), row.opens);
    EXPECT_EQ(rig.switcher->session().sessionTrackpadGesture, row.opens);
    gestures->stopTrackpadInput();
    gestures.reset();
    EXPECT_FALSE(rig.switcher->active());
  }
}

class TrackpadSleepSimTest : public TrackpadSwipeSimTest {
 public:
  TrackpadSleepSimTest() : TrackpadSwipeSimTest(sleepingScenario()) {}
};

TEST_F(TrackpadSleepSimTest, SleepStopsTheHelperAndWakeStartsItASecondLater) {
  configure("3h");
  ASSERT_TRUE(pump([&] { return gestures->trackpadInput() && gestures->trackpadInput()->ready(); }));
  rig.run(5.05);  // asleep at 5.0
  EXPECT_FALSE(gestures->trackpadInput());
  rig.run(1.9);  // awake since 6.0
  EXPECT_FALSE(gestures->trackpadInput());
  rig.run(0.1);
  ASSERT_TRUE(gestures->trackpadInput());
  EXPECT_TRUE(gestures->trackpadInput()->running());
  EXPECT_TRUE(rig.panel.toasts.empty());
}

}  // namespace
}  // namespace velkor::testing
