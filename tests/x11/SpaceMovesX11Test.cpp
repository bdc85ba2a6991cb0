// The desktop moves against a real X server and window manager: the selected
// window goes to the next desktop through _NET_WM_DESKTOP, confirmed by
// reading it back, as wmctrl sees it too.
#include <gtest/gtest.h>

#include "activation/SpaceMoves.h"
#include "model/ProcessIdentityResolver.h"
#include "x11/X11InProcessPlatform.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The controller side, as far as the moves ask for it: one row selected.
class MoveHost : public SpaceMoveHost {
 public:
  bool switcherExists() const override { return true; }
  bool active() const override { return false; }
  Uuid sessionID() const override { return session; }
  std::vector<WindowItem> items() const override { return rows; }
  // The selection is fixed at the first row, so rows must be filled before an action is asked for.
  int index() const override { return 0; }
  void cancelPendingActivation() override {
    // The slot is emptied before cancel() runs, so anything cancel() sets off already finds no
    // gate here, and a second call does nothing.
    if (auto g = std::exchange(gate, nullptr)) g->cancel();
  }
  WindowActivationGateRef spaceMoveGate() const override { return gate; }
  void setSpaceMoveGate(WindowActivationGateRef g) override { gate = std::move(g); }
  void showStatusToast(const std::string& message) override { toasts.push_back(message); }
  void closeSwitcher() override {}
  std::string spaceDisplayName(const std::string&, int fallback) const override {
    return "Display " + std::to_string(fallback);
  }
  std::optional<uint64_t> runSpaceChooser(const SpaceChooserAlert&) override { return std::nullopt; }
  void activateColdSpaceWindow(const RunningApplicationRef&, const ProcessIdentity&, uint32_t,
                               const ColdWindowCandidate&, ColdWindowAction) override {}

  // Drawn once per host, so sessionID() gives the same answer for the whole test.
  Uuid session = Uuid::random();
  WindowActivationGateRef gate;
  std::vector<WindowItem> rows;
  // Serves twice: the wait loops end when it is no longer empty, and the checks then compare its
  // texts.
  std::vector<std::string> toasts;
};

// Desktops count from 0 here. A window that is not listed gives -99, which cannot be mistaken for
// the -1 wmctrl prints for a window on all desktops.
int wmctrlDesktop(uint32_t window) {
  for (const auto& w : wmctrlList())
    if (w.id == window) return w.desktop;
  return -99;
}

TEST(SpaceMovesX11Test, TheNextDesktopMoveIsCarriedOutAndConfirmed) {
  auto client = TestClient::start({"--window", "--title", "Mover"});
  ASSERT_TRUE(client);
  const uint32_t mover = client->window();
  // This changes the desktop shown, not the window's own; the assert below is what makes sure the
  // move starts from 0.
  runTool({"wmctrl", "-s", "0"});
  ASSERT_EQ(wmctrlDesktop(mover), 0);

  auto x = connect();
  ASSERT_TRUE(x);
  X11InProcessPlatform platform(x);
  MoveHost host;
  auto moves = SpaceMoves::create(
      SpaceMovePlatform{platform.accessibility, platform.windowServer, *platform.kernel, platform.workspace,
                        SpaceMembershipReader::create(platform.spaces), SpaceMoveBridge(platform.spaces)},
      Executors::onThreads(platform.loop, platform.pools), host);

  WindowItem row;
  row.app = platform.waitForApplication(client->pid());
  ASSERT_TRUE(row.app);
  row.processIdentity = ProcessIdentityResolver::identity(*platform.kernel, client->pid(), std::nullopt);
  ASSERT_TRUE(row.processIdentity);
  auto windows = platform.accessibility.applicationElement(client->pid())->copyAttribute(ax::windows);
  ASSERT_TRUE(windows && windows.value().array());
  // A window whose number cannot be read counts as 0, which is no window's X id, so it is passed
  // over. Without a match row.window stays unset and the next assert stops the test.
  for (const auto& w : *windows.value().array())
    if (platform.accessibility.windowNumber(w.element()).valueOr(0) == mover) row.window = w.element();
  ASSERT_TRUE(row.window);
  row.serverWindowID = mover;
  row.title = "Mover";
  host.rows = {row};

  // True does not mean the window has moved: the outcome arrives as a toast while the loop below
  // runs.
  ASSERT_TRUE(moves->performWindowAction("space-next"));
  bool timedOut = false;
  // Without this deadline a toast that never comes would keep the nested loop running forever.
  platform.loop.postAfter(5.0, [&] { timedOut = true; });
  platform.loop.runNested([&] { return !host.toasts.empty() || timedOut; });

  // Comparing the whole list also fails on a second toast, or on none after a timeout.
  EXPECT_EQ(host.toasts, std::vector<std::string>{SpaceMoveTexts::movedAdjacent});
  EXPECT_EQ(wmctrlDesktop(mover), 1) << "wmctrl -l lists the window on the second desktop";
  EXPECT_FALSE(host.gate) << "the report clears the slot";

  // From the last desktop there is no next one: no wrap-around.
  host.toasts.clear();
  ASSERT_TRUE(moves->performWindowAction("space-next"));
  timedOut = false;
  platform.loop.postAfter(5.0, [&] { timedOut = true; });
  platform.loop.runNested([&] { return !host.toasts.empty() || timedOut; });
  EXPECT_EQ(host.toasts, std::vector<std::string>{SpaceMoveTexts::noTarget});
  // Still 1, where wrapping around would have given 0.
  EXPECT_EQ(wmctrlDesktop(mover), 1);
}

}  // namespace
}  // namespace velkor
