// The application's bridge through its life: nothing without a pairing, one
// coordinator at a time, a restart that waits for the old one to let go of
// its socket, and quitting while a restart waits.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>

#include "browser_tabs/SwitcherBrowserBridge.h"
#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeWire.h"
#include "foundation/EventMainLoop.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimScenario.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

// Takes a browser bridge through start, restart and stop on a real event loop, with a simulated
// desktop that has no applications and temporary folders for its files. A test pairs first, since
// starting without a pairing yields no coordinator. A restart only begins the shutdown of the old
// coordinator; the rest happens as the loop runs, so tests pump it before looking at the result.
// The callbacks given to the bridge read keepConnected and append to logged in the fixture.
struct BridgeLife : ::testing::Test {
  SystemClock clock;
  EventMainLoop loop;
  TempFolder root;
  TempFolder runtime;
  std::shared_ptr<SimDesktop> desktop;
  std::unique_ptr<SwitcherBrowserBridge> bridge;
  bool keepConnected = true;
  std::vector<std::string> logged;

  void SetUp() override {
    // The timer does nothing itself; it keeps the loop turning so that pumpUntil looks at its
    // condition and deadline again even when no other event comes.
    loop.addTimer(0.02, true, true, [] {});
    auto parsed = parseSimScenario(R"({"applications":[]})");
    ASSERT_TRUE(parsed);
    desktop = SimDesktop::create(std::move(parsed.value()), clock);
    std::string bin = root.make("bin");
    ::close(::open((bin + "/VelkorBrowserHost").c_str(), O_CREAT | O_WRONLY, 0700));
    bridge = std::make_unique<SwitcherBrowserBridge>(
        loop, *desktop, BrowserBridgePaths{root.path() + "/data/Swivane", root.make("home"), bin, runtime.path()});
    bridge->attachSwitcher(
        {}, nullptr, [this] { return keepConnected; }, [this](const std::string& line) { logged.push_back(line); });
  }
  // keepConnected and logged are declared after bridge and would be destroyed before it, while its
  // callbacks still point at them; resetting here ends the bridge first.
  void TearDown() override { bridge.reset(); }
  void pair(ChromiumAdapter adapter) {
    const auto& paths = bridge->paths();
    auto setup = BrowserAdapterSetup::make(adapter, paths.dataFolder, paths.home, paths.programFolder);
    ASSERT_TRUE(setup.register_("abcdefghijklmnopabcdefghijklmnop", std::vector<uint8_t>(32, 9)).ok());
  }
  // Returns quietly at the deadline too, so callers check the awaited state again afterwards.
  void pumpUntil(const std::function<bool()>& done, double seconds = 5) {
    const double until = BrowserBridgeWire::uptime() + seconds;
    loop.runNested([&] { return done() || BrowserBridgeWire::uptime() > until; });
  }
};

TEST_F(BridgeLife, WithoutPairingNothingIsCreated) {
  std::string error;
  // False with an empty error means there was nothing to start, as opposed to a start that failed.
  EXPECT_FALSE(bridge->startConfiguredBrowserBridge(error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(std::filesystem::exists(bridge->paths().locatorFolder()));
  bridge->restartConfiguredBrowserBridge();
  EXPECT_FALSE(bridge->coordinator());
  EXPECT_TRUE(logged.empty());
}

TEST_F(BridgeLife, OneCoordinatorAndRestartsAfterTheOldOneLetGo) {
  pair(ChromiumAdapter::chrome);  // serves Chrome and Brave
  std::string error;
  ASSERT_TRUE(bridge->startConfiguredBrowserBridge(error)) << error;
  auto first = bridge->coordinator();
  ASSERT_TRUE(first);
  EXPECT_TRUE(bridge->startConfiguredBrowserBridge(error));
  EXPECT_EQ(bridge->coordinator(), first) << "nothing new is built";

  bridge->restartConfiguredBrowserBridge();
  EXPECT_TRUE(bridge->shutdownPending());
  EXPECT_FALSE(bridge->coordinator());
  // Refused although coordinator() is already null: the pending shutdown alone blocks a start.
  EXPECT_FALSE(bridge->startConfiguredBrowserBridge(error)) << "no second coordinator races the old one";
  pumpUntil([&] { return bridge->coordinator() != nullptr; });
  ASSERT_TRUE(bridge->coordinator());
  EXPECT_NE(bridge->coordinator(), first);
  EXPECT_FALSE(bridge->shutdownPending());

  // The setting is turned off while a coordinator runs, so the restart still shuts that one down
  // but has no successor to wait for; the pump therefore waits on shutdownPending.
  keepConnected = false;
  bridge->restartConfiguredBrowserBridge();
  pumpUntil([&] { return !bridge->shutdownPending(); });
  EXPECT_FALSE(bridge->coordinator()) << "reconnection off: stopped, none started";
}

TEST_F(BridgeLife, QuittingWhileARestartWaitsStartsNothing) {
  pair(ChromiumAdapter::chromium);
  std::string error;
  ASSERT_TRUE(bridge->startConfiguredBrowserBridge(error));
  bridge->restartConfiguredBrowserBridge();
  // Called before the loop has run again, so the restart is still waiting when the stop arrives
  // and must be dropped, not completed once the old coordinator is gone.
  bridge->stop();
  pumpUntil([&] { return !bridge->shutdownPending(); });
  EXPECT_FALSE(bridge->shutdownPending());
  EXPECT_FALSE(bridge->coordinator());
}

}  // namespace
}  // namespace velkor
