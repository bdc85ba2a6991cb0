// The program with four desktops and two monitors side by side: a window on
// another desktop is brought forward through its desktop, with one monitor
// as with two; a plugin's letter sends the selected window to the next
// desktop; and the activated window comes to the monitor the user works on
// when the settings ask for it.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Four desktops, and with `twoMonitors` a left (primary) and a right monitor
// of 640 x 800 each; put back as the environment made it at the end.
class Desktops {
 public:
  explicit Desktops(bool twoMonitors) {
    runTool({"wmctrl", "-n", "4"});
    if (twoMonitors) {
      runTool({"xrandr", "--setmonitor", "*VelkorLeft", "640/169x800/211+0+0", "screen"});
      runTool({"xrandr", "--setmonitor", "VelkorRight", "640/169x800/211+640+0", "none"});
    }
    ok = waitUntil([] { return cardinalProperty(0, "_NET_NUMBER_OF_DESKTOPS") == std::vector<uint32_t>{4}; });
    if (twoMonitors) ok = ok && runTool({"xrandr", "--listmonitors"}).find("VelkorRight") != std::string::npos;
  }
  ~Desktops() {
    std::istringstream monitors(runTool({"xrandr", "--listmonitors"}));
    for (std::string word; monitors >> word;) {
      if (word.rfind("*", 0) == 0) word.erase(0, 1);
      if (word.rfind("Velkor", 0) == 0) runTool({"xrandr", "--delmonitor", word});
    }
    runTool({"wmctrl", "-s", "0"});
    runTool({"wmctrl", "-n", "2"});
  }
  bool ok = false;
};

class SwivaneDesktopsTest : public ::testing::TestWithParam<bool> {};

TEST_P(SwivaneDesktopsTest, AltTabToAWindowOnTheThirdDesktopShowsThatDesktopAndActivatesIt) {
  Desktops desktops(GetParam());
  ASSERT_TRUE(desktops.ok) << "the desktops or monitors were not set up";
  SwivaneProcess swivane(VELKOR_SWIVANE);
  auto away = TestClient::start({"--window", "--title", "Away"});
  auto here = TestClient::start({"--window", "--title", "Here"});
  ASSERT_TRUE(away && here);
  runTool({"xdotool", "set_desktop_for_window", std::to_string(away->window()), "2"});
  ASSERT_TRUE(waitUntil([&] { return desktopOf(away->window()) == 2; }));
  // "Away" was used just before "Here": Alt+Tab selects it.
  ASSERT_TRUE(activate(away->window()));
  runTool({"wmctrl", "-s", "0"});
  ASSERT_TRUE(activate(here->window()));
  ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);
  ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
  releaseKey("alt");
  EXPECT_TRUE(waitUntil([] { return currentDesktop() == 2; }, 5000ms))
      << "desktop " << currentDesktop() << " shows; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == away->window(); }, 5000ms))
      << "the window on the third desktop did not come forward; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(desktopOf(away->window()), 2u) << "the window stays on its desktop";
}

INSTANTIATE_TEST_SUITE_P(Monitors, SwivaneDesktopsTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "TwoMonitors" : "OneMonitor"; });

int desktopListedFor(uint32_t window) {
  for (const auto& w : wmctrlList())
    if (w.id == window) return w.desktop;
  return -99;
}

// The selected window starts on the shown first desktop, or on the third
// desktop while the first shows. X11 reaches a window wherever its desktop,
// so it goes to the next desktop directly and the shown desktop stays.
class SwivaneDesktopMoveTest : public ::testing::TestWithParam<bool> {};

TEST_P(SwivaneDesktopMoveTest, APluginLetterSendsTheSelectedWindowToTheNextDesktop) {
  const bool otherDesktop = GetParam();
  const uint32_t from = otherDesktop ? 2 : 0;
  Desktops desktops(true);
  ASSERT_TRUE(desktops.ok) << "the desktops or monitors were not set up";
  SwivaneProcess swivane(VELKOR_SWIVANE);
  installPlugins(swivane, "next-desktop.js", "var shortcut = 'j';\nfunction run() { windowAction('space-next'); }\n");
  auto mover = TestClient::start({"--window", "--title", "Mover"});
  auto here = TestClient::start({"--window", "--title", "Here"});
  ASSERT_TRUE(mover && here);
  runTool({"wmctrl", "-s", "0"});
  runTool({"xdotool", "set_desktop_for_window", std::to_string(mover->window()), std::to_string(from)});
  ASSERT_TRUE(waitUntil([&] { return desktopListedFor(mover->window()) == int(from); }));

  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  // "Mover" was used just before "Here": Alt+Tab selects it. Tried again
  // while the first plugin pass may still be binding the letter.
  bool moved = false;
  for (int attempt = 0; attempt < 6 && !moved; ++attempt) {
    ASSERT_TRUE(activate(mover->window()));
    runTool({"wmctrl", "-s", "0"});
    ASSERT_TRUE(activate(here->window()));
    ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    pressKey("j");
    releaseKey("alt");
    moved = waitUntil([&] { return desktopListedFor(mover->window()) == int(from) + 1; }, 5000ms);
    if (!moved && swivane.panelShown()) {
      pressKey("Escape");
      waitUntil([&] { return !swivane.panelShown(); }, 2000ms);
    }
  }
  EXPECT_TRUE(moved) << "wmctrl -l lists \"Mover\" on desktop " << desktopListedFor(mover->window())
                     << "; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(desktopListedFor(here->window()), 0);
  EXPECT_EQ(currentDesktop(), 0u) << "the shown desktop stays";
}

INSTANTIATE_TEST_SUITE_P(Desktops, SwivaneDesktopMoveTest, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "FromAnotherDesktop" : "FromTheShownDesktop"; });

// The desktop chooser through a plugin letter: the dialog lists the other
// desktops, Down and Return choose the third desktop, and wmctrl lists the
// window there.
TEST(SwivaneDesktopChooserTest, TheChosenDesktopIsWhereTheWindowGoes) {
  Desktops desktops(true);
  ASSERT_TRUE(desktops.ok) << "the desktops or monitors were not set up";
  SwivaneProcess swivane(VELKOR_SWIVANE);
  installPlugins(swivane, "choose-desktop.js",
                 "var shortcut = 'j';\nfunction run() { windowAction('space-choose'); }\n");
  auto mover = TestClient::start({"--window", "--title", "Mover"});
  auto here = TestClient::start({"--window", "--title", "Here"});
  ASSERT_TRUE(mover && here);
  runTool({"wmctrl", "-s", "0"});

  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  auto chooser = [] {
    std::istringstream ids(toolOutput({"xdotool", "search", "--name", "^Move window to a desktop$"}));
    std::string line;
    return std::getline(ids, line) && !line.empty() ? static_cast<uint32_t>(std::stoul(line)) : 0u;
  };
  uint32_t dialog = 0;
  for (int attempt = 0; attempt < 6 && !dialog; ++attempt) {
    ASSERT_TRUE(activate(mover->window()));
    ASSERT_TRUE(activate(here->window()));
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    pressKey("j");
    releaseKey("alt");
    // The dialog is a Qt window the manager maps: polled.
    waitUntil([&] { return (dialog = chooser()) != 0; }, 4000ms);
    if (!dialog && swivane.panelShown()) {
      pressKey("Escape");
      waitUntil([&] { return !swivane.panelShown(); }, 2000ms);
    }
  }
  ASSERT_NE(dialog, 0u) << "no chooser; standard error: " << swivane.errorsUntil("\n", 200ms);
  toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
  waitUntil([&] { return activeWindow() == dialog; }, 2000ms);
  pressKey("Down");
  pressKey("Return");
  EXPECT_TRUE(waitUntil([&] { return desktopListedFor(mover->window()) == 2; }, 5000ms))
      << "wmctrl -l lists \"Mover\" on desktop " << desktopListedFor(mover->window())
      << "; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(chooser(), 0u) << "the chooser closed";
  EXPECT_EQ(desktopListedFor(here->window()), 0);
}

// xdotool's window position ("Position: X,Y (screen: 0)").
Point geometryOf(uint32_t window) {
  const std::string text = runTool({"xdotool", "getwindowgeometry", std::to_string(window)});
  const auto at = text.find("Position: ");
  if (at == std::string::npos) return {};
  int x = 0, y = 0;
  std::sscanf(text.c_str() + at, "Position: %d,%d", &x, &y);
  return Point{double(x), double(y)};
}

TEST(SwivaneDisplayMoveTest, TheActivatedWindowComesToTheMonitorUnderThePointer) {
  Desktops desktops(true);
  ASSERT_TRUE(desktops.ok) << "the monitors were not set up";
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"display.moveToSwitcherDisplay": true})");
  auto far = TestClient::start({"--window", "--title", "Far", "--geometry", "40,60,300,200"});
  auto near = TestClient::start({"--window", "--title", "Near", "--geometry", "700,60,300,200"});
  ASSERT_TRUE(far && near);
  ASSERT_TRUE(activate(far->window()));
  ASSERT_TRUE(activate(near->window()));
  ASSERT_LT(clientOrigin(far->window()).x, 640) << "\"Far\" starts on the left monitor";
  // The user works on the right monitor.
  runTool({"xdotool", "mousemove", "--sync", "960", "400"});

  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);
  // The move follows only an activation that may still take the focus: when
  // the manager reports no active window for a moment between the two (it
  // does so while focus passes), the activation rightly leaves the window
  // where it is. So up to three sessions, each from "Near" in front.
  bool moved = false;
  for (int attempt = 0; attempt < 3 && !moved; ++attempt) {
    ASSERT_TRUE(activate(near->window()));
    ASSERT_TRUE(swivane.openSession()) << swivane.errorsUntil("\n", 200ms);
    releaseKey("alt");
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == far->window(); }, 5000ms)) << swivane.errorsUntil("\n", 200ms);
    moved = waitUntil([&] { return geometryOf(far->window()).x >= 640; }, 3000ms);
  }
  EXPECT_TRUE(moved) << "\"Far\" is at x " << geometryOf(far->window()).x
                     << "; standard error: " << swivane.errorsUntil("\n", 200ms);
  const Point at = geometryOf(far->window());
  EXPECT_GE(at.x, 640);
  EXPECT_LE(at.x + 300, 1280) << "the window lies inside the right monitor";
  EXPECT_GE(at.y, 0);
  EXPECT_LE(at.y + 200, 800);
  EXPECT_LT(geometryOf(near->window()).x, 1280);
}

}  // namespace
}  // namespace velkor
