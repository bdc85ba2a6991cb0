// The program while one client opens hundreds of windows at once: the
// activations made right after are recorded in order, Alt+Tab still shows the
// panel before the frozen-keyboard watchdog would act and brings the previous
// window forward, and the program goes idle once the burst is taken in.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <memory>
#include <set>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "foundation/ChildProcess.h"
#include "x11/SwivaneWithTwoApplications.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Clock ticks the process has run (user + system), from /proc.
long cpuTicks(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), {});
  auto close = text.rfind(')');
  if (close == std::string::npos) return -1;
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  long utime = 0, stime = 0;
  for (int i = 3; fields >> field; ++i) {
    if (i == 14) utime = std::stol(field);
    if (i == 15) {
      stime = std::stol(field);
      break;
    }
  }
  return utime + stime;
}

// One client with `count` windows, all created and mapped in one go.
class BurstClient {
 public:
  explicit BurstClient(int count) {
    SpawnOptions options;
    options.argv = {VELKOR_X_TEST_CLIENT};
    for (int i = 0; i < count; ++i) {
      options.argv.insert(options.argv.end(),
                          {"--window", "--title", "burst " + std::to_string(i), "--class", "burst.Burst", "--geometry",
                           std::to_string(40 + i % 40 * 12) + "," + std::to_string(40 + i % 25 * 12) + ",240,160"});
    }
    auto child = ChildProcess::spawn(options);
    if (!child) {
      ADD_FAILURE() << "XTestClient could not be started";
      return;
    }
    child_.emplace(std::move(child.value()));
    std::string out;
    auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::count(out.begin(), out.end(), '\n') < count && std::chrono::steady_clock::now() < deadline) {
      auto chunk = child_->readSome(ChildProcess::Stream::standardOutput, 65536, 200ms);
      if (chunk && chunk->empty()) break;
      if (chunk) out += *chunk;
    }
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) windows_.push_back(uint32_t(std::stoul(line, nullptr, 16)));
  }
  ~BurstClient() {
    if (child_) child_->kill();
  }
  BurstClient(const BurstClient&) = delete;
  BurstClient& operator=(const BurstClient&) = delete;

  const std::vector<uint32_t>& windows() const { return windows_; }
  bool allManaged() const {
    auto list = managedWindows();
    std::set<uint32_t> managed(list.begin(), list.end());
    return std::all_of(windows_.begin(), windows_.end(), [&](uint32_t w) { return managed.count(w) > 0; });
  }

 private:
  std::optional<ChildProcess> child_;
  std::vector<uint32_t> windows_;
};

// The manager may still be handing the focus to new windows of the burst:
// asked again until the window keeps it.
bool activateDuringBurst(uint32_t window) {
  return waitUntil([&] { return activate(window); }, 20000ms);
}

// Two windows the user works in, the program ready, then one client that
// opens 300 windows in one go.
class WindowBurstTest : public SwivaneWithTwoApplications {
 protected:
  void SetUp() override {
    SwivaneWithTwoApplications::SetUp();
    if (HasFatalFailure()) return;
    burst = std::make_unique<BurstClient>(300);
    ASSERT_EQ(burst->windows().size(), 300u);
  }

  std::unique_ptr<BurstClient> burst;
};

TEST_F(WindowBurstTest, ActivationsRightAfterABurstAreRecordedAndAltTabGoesToThePreviousWindow) {
  // This test polls throughout. Managing the burst and handing the focus
  // are the window manager's; and during the burst the panel was seen to map
  // seconds after the program answered a sync request sent right after the
  // press, so its showing and going are outcomes the sync does not cover.
  ASSERT_TRUE(waitUntil([&] { return burst->allManaged(); }, 30000ms)) << "the window manager did not take the burst";

  // Right after: the program is still taking the burst in. Missing either
  // activation, or recording only the last, would make the burst's
  // application the previous one.
  ASSERT_TRUE(activateDuringBurst(apps.second->window()));
  ASSERT_TRUE(activateDuringBurst(apps.first->window()));

  // A press lost to a frozen keyboard never shows the panel. How soon it
  // shows during a burst is WindowBurstX11Bench's figure: beside other x11
  // tests the window manager alone can take over a second to map it.
  holdAndPress("alt", "Tab");
  ASSERT_TRUE(waitUntil([&] { return swivane.panelShown(); }, 5000ms))
      << "no panel within 5 s of Alt+Tab during the burst; " << swivane.errorsUntil("\n", 200ms);
  releaseKey("alt");
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 5000ms))
      << "Alt+Tab did not bring the previous window forward; active: " << activeWindow();
  EXPECT_TRUE(waitUntil([&] { return !swivane.panelShown(); }, 3000ms));

  // Settled: a whole second with next to no CPU (under 5 %) comes within a
  // few seconds of the burst (measured over time, so polled).
  bool idle = waitUntil(
      [&] {
        long before = cpuTicks(swivane.pid());
        std::this_thread::sleep_for(1000ms);
        long after = cpuTicks(swivane.pid());
        return before >= 0 && after - before < std::max(1L, sysconf(_SC_CLK_TCK) / 20);
      },
      20000ms);
  EXPECT_TRUE(idle) << "the program kept working after the burst";
}

// The panel goes past the window manager: while the manager is still taking a
// burst in, Alt+Tab maps it without waiting behind the burst's windows.
TEST_F(WindowBurstTest, AltTabWhileTheManagerIsStillTakingABurstShowsThePanelAtOnce) {
  const size_t before = managedWindows().size();
  ASSERT_TRUE(waitUntil([&] { return managedWindows().size() >= before + 30; }, 30000ms))
      << "the window manager did not start on the burst";
  ASSERT_FALSE(burst->allManaged()) << "the burst was taken in before the press: nothing to measure against";

  holdAndPress("alt", "Tab");
  // The program has handled the press once it answers; the panel is on the
  // screen then, while the manager still has burst windows queued (a managed
  // panel would have waited behind all of them). xdotool's search takes
  // seconds on a display this busy, so the panel is looked up in one round.
  ASSERT_TRUE(swivane.sync(10000ms));
  const std::vector<uint32_t> panels = mappedOverrideRedirectWindowsOf(swivane.pid());
  EXPECT_FALSE(burst->allManaged()) << "the burst was taken in before the program answered";
  ASSERT_FALSE(panels.empty()) << "no panel on the screen when the program had handled Alt+Tab; "
                               << swivane.errorsUntil("\n", 200ms);
  // Above the windows the manager stacked on top most recently.
  const auto stacking = cardinalProperty(0, "_NET_CLIENT_LIST_STACKING");
  for (uint32_t panel : panels) {
    for (size_t i = stacking.size() > 5 ? stacking.size() - 5 : 0; i < stacking.size(); ++i) {
      EXPECT_TRUE(stackedAbove(panel, stacking[i])) << panel << " " << stacking[i];
    }
  }
  pressKey("Escape");
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync(10000ms));
  EXPECT_TRUE(mappedOverrideRedirectWindowsOf(swivane.pid()).empty()) << "Escape left the panel up";
  EXPECT_TRUE(waitUntil([&] { return burst->allManaged(); }, 30000ms)) << "the window manager did not take the burst";
}

}  // namespace
}  // namespace velkor
