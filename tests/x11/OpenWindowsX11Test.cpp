// The status menu's Open Windows source on the test display: every managed
// window of an application is listed, and the ones the window manager keeps
// on a desktop that is not shown are marked as such; a sticky window is not.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/ModelOpenWindowsSource.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// One client process opens three windows, and xdotool spreads them: the first stays where it
// opened, the second goes to desktop 1, the third to all desktops. The source, built on live X11
// and /proc readers, is then polled until it lists that process, and its rows are checked by
// title, mark and window.
TEST(OpenWindowsX11Test, WindowsOnTheOtherDesktopAreMarkedAndStillListed) {
  auto client = TestClient::start(
      {"--window", "--title", "here", "--window", "--title", "there", "--window", "--title", "everywhere"});
  ASSERT_TRUE(client);
  const uint32_t there = client->window(1), everywhere = client->window(2);
  runTool({"xdotool", "set_desktop_for_window", std::to_string(there), "1"});
  // -1 becomes 0xFFFFFFFF in the 32-bit property, the value that stands for all desktops.
  runTool({"xdotool", "set_desktop_for_window", std::to_string(everywhere), "-1"});
  // The window manager handles the move on its own time, so reading before the property changes
  // could find the window still on the first desktop.
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(there, "_NET_WM_DESKTOP") == std::vector<uint32_t>{1}; }));
  ASSERT_TRUE(
      waitUntil([&] { return cardinalProperty(everywhere, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF}; }));

  auto x = connect();
  MainQueue main;
  auto kernel = std::make_shared<ProcKernelProcessInfo>();
  X11Accessibility accessibility(x, main.post());
  X11Workspace workspace(x, main.post(), kernel, std::make_shared<DesktopEntryIndex>(std::vector<std::string>{}));
  X11WindowServer windowServer(x);
  ModelOpenWindowsSource source({accessibility, workspace, *kernel, windowServer, std::make_shared<X11SpacesSource>(x)},
                                {}, 1);

  std::optional<MenuApplication> app;
  // Each try drains the queue first, so that work posted to it has run before the list is read.
  // The assertion leaves the test on a timeout, so app holds a value below.
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    for (auto& a : source.applications())
      if (a.app->processIdentifier() == client->pid()) app = a;
    return app.has_value();
  }));
  const MenuApplicationWindows read = source.readWindows(*app, std::make_shared<WindowEnumerationGate>());
  std::vector<std::string> titles;
  for (const auto& row : read.rows) titles.push_back(row.title);
  // Sorting leaves the row order out of the test, while a missing, extra or doubled row still
  // fails the comparison.
  std::sort(titles.begin(), titles.end());
  EXPECT_EQ(titles, (std::vector<std::string>{"everywhere", "here", "there"}));
  std::set<uint32_t> marked;
  for (const auto& row : read.rows)
    if (row.onAnotherDesktop() && row.serverWindowID) marked.insert(*row.serverWindowID);
  EXPECT_EQ(marked, std::set<uint32_t>{there});
  for (const auto& row : read.rows) EXPECT_TRUE(row.window) << row.title << " is reachable as a window";
}

}  // namespace
}  // namespace velkor
