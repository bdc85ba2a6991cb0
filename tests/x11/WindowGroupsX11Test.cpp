// Window groups on the test display, through the real program: four windows
// of four applications on two desktops (one with a 5-pixel X border, as
// xclock -bw 5 has) are saved as a group with G, then moved, resized,
// minimized and sent to the other desktop; R restores the group, and the
// window manager's own view (xdotool, wmctrl) shows the saved frames and
// desktops again while the summary names what was restored; a window its
// application opened after the save stays under the window covering it. The
// settings folder is a small file system of its own: filled up, a save is told
// as not saved, and the group is written with the next save once there is
// room.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Zero when the window's geometry cannot be read.
ToolGeometry geometryOrZero(uint32_t window) { return toolGeometryOf(window).value_or(ToolGeometry{}); }

int desktopInList(uint32_t window) {
  for (const auto& w : wmctrlList())
    if (w.id == window) return w.desktop;
  return -2;
}

// The first window whose name is exactly `title`; 0 when none.
uint32_t anyWindowNamed(const std::string& title) {
  std::istringstream ids(toolOutput({"xdotool", "search", "--name", "^" + title + "$"}));
  std::string line;
  if (std::getline(ids, line) && !line.empty()) return static_cast<uint32_t>(std::stoul(line));
  return 0;
}

// Waits for the dialog called `title`, gives it the keyboard and types `keys`.
// These waits poll: the dialog is a Qt window the window manager maps and
// focuses, and the keys typed into it are Qt input, which the sync request
// does not cover.
bool answerDialog(const std::string& title, const std::vector<std::vector<std::string>>& keys) {
  uint32_t dialog = 0;
  if (!waitUntil([&] { return (dialog = anyWindowNamed(title)) != 0; }, 8000ms)) return false;
  toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(dialog)});
  waitUntil([&] { return activeWindow() == dialog; }, 2000ms);
  for (const auto& k : keys) runTool(k);
  return waitUntil([&] { return anyWindowNamed(title) == 0; }, 5000ms);
}

// Runs the program with a small tmpfs of its own at `folder` (a private mount
// namespace, in a user namespace so that no privilege is needed); empty when
// such namespaces are refused here.
std::vector<std::string> onSmallFileSystem(const std::filesystem::path& folder) {
  if (std::system("unshare --user --map-root-user --mount true >/dev/null 2>&1") != 0) return {};
  return {"unshare",
          "--user",
          "--map-root-user",
          "--mount",
          "sh",
          "-c",
          "mount -t tmpfs -o size=1m,mode=0700 velkor-settings \"$0\" && exec \"$@\"",
          folder.string()};
}

size_t occurrences(const std::string& text, const std::string& needle) {
  size_t count = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size())) ++count;
  return count;
}

// Writes `path` until the file system holding it is full.
void fillUp(const std::filesystem::path& path) {
  std::ofstream out(path, std::ios::binary);
  const std::string block(4096, 'f');
  while (out.write(block.data(), block.size())) {
  }
}

class WindowGroupsX11Test : public ::testing::Test {
 protected:
  void SetUp() override {
    config_ = std::filesystem::temp_directory_path() / ("velkor-groups-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config_);
  }
  void TearDown() override { std::filesystem::remove_all(config_); }

  // The settings folder as the program sees it (inside its mount namespace).
  std::filesystem::path settingsFolder() const {
    if (programPid_ == 0) return config_ / "Swivane";
    return std::filesystem::path("/proc/" + std::to_string(programPid_) + "/root") / config_.relative_path() /
           "Swivane";
  }

  std::optional<nlohmann::json> storedGroups() const {
    std::ifstream in(settingsFolder() / "local.swivane.app.json");
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    auto json = nlohmann::json::parse(text.str(), nullptr, false);
    if (json.is_discarded() || !json.is_object()) return std::nullopt;
    auto found = json.find("savedWindowGroups");
    if (found == json.end()) return std::nullopt;
    return *found;
  }

  // Saves the session's windows as `name` with G and its dialog.
  void saveGroup(SwivaneProcess& swivane, const std::string& name) {
    ASSERT_TRUE(swivane.sync());
    const size_t listed = swivane.completedSessions();
    ASSERT_TRUE(swivane.openSession());
    ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
    pressKey("g");
    releaseKey("alt");
    ASSERT_TRUE(
        answerDialog("Save Window Group", {{"xdotool", "type", "--delay", "20", name}, {"xdotool", "key", "Return"}}))
        << "the saving dialog did not come and go; standard error: " << swivane.errorsUntil("\n", 200ms);
  }

  std::filesystem::path config_;
  pid_t programPid_ = 0;  // set while the program has a file system of its own
};

TEST_F(WindowGroupsX11Test, ARestoredGroupGetsItsFramesAndDesktopsBack) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  // A Tk program, so that it can open a second window later: a click on its
  // first one shows "Old draft".
  auto notes = TkClient::start("notes.tcl",
                               "wm title . {Shopping list}\nwm geometry . 520x360+40+60\n"
                               "toplevel .d -background #00aa00\nwm title .d {Old draft}\n"
                               "wm geometry .d 300x200+60+480\nwm withdraw .d\n"
                               "bind . <ButtonPress> {wm deiconify .d}\n",
                               {"Shopping list"});
  auto mail =
      TestClient::start({"--window", "--title", "Inbox", "--class", "mail.Mail", "--geometry", "620,90,480,340"});
  auto console = TestClient::start(
      {"--window", "--title", "Server log", "--class", "console.Console", "--geometry", "300,380,600,300"});
  auto clock = TestClient::start(
      {"--window", "--title", "Clock", "--class", "clock.Clock", "--geometry", "700,420,164,164", "--border", "5"});
  ASSERT_TRUE(notes && mail && console && clock);
  const uint32_t list = notes->window("Shopping list"), inbox = mail->window(), log = console->window(),
                 face = clock->window();
  runTool({"wmctrl", "-i", "-r", std::to_string(log), "-t", "1"});
  // The window manager moves windows and desktops: its outcome is polled.
  ASSERT_TRUE(waitUntil([&] { return desktopOf(log) == 1; })) << "\"Server log\" did not go to the second desktop";
  ASSERT_TRUE(activate(inbox));
  const std::map<uint32_t, ToolGeometry> saved{{list, geometryOrZero(list)},
                                               {inbox, geometryOrZero(inbox)},
                                               {log, geometryOrZero(log)},
                                               {face, geometryOrZero(face)}};

  swivane.wrapper = onSmallFileSystem(config_);
  if (swivane.wrapper.empty()) std::fprintf(stderr, "note: no private tmpfs here (unshare is refused)\n");
  ASSERT_TRUE(swivane.start({"--diagnostics"}, {"XDG_CONFIG_HOME=" + config_.string()}));
  if (!swivane.wrapper.empty()) programPid_ = swivane.pid();
  ASSERT_TRUE(swivane.waitForPlugins()) << "window groups need their plugin; " << swivane.errors();
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);

  // Save: G in a session once its windows are listed (G waits for them),
  // then a name and Return in the saving dialog.
  size_t listed = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession());
  ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
  pressKey("g");
  releaseKey("alt");
  ASSERT_TRUE(
      answerDialog("Save Window Group", {{"xdotool", "type", "--delay", "20", "Work"}, {"xdotool", "key", "Return"}}))
      << "the saving dialog did not come and go; standard error: " << swivane.errorsUntil("\n", 200ms);
  std::optional<nlohmann::json> groups;
  // Stored after the dialog's Return, which is Qt input: polled.
  ASSERT_TRUE(waitUntil([&] { return (groups = storedGroups()) && groups->contains("Work"); }, 8000ms))
      << "no group was stored";
  const auto& work = (*groups)["Work"];
  ASSERT_EQ(work.size(), 4u) << work.dump();
  for (const auto& record : work) {
    for (const auto& [key, value] : record.items()) EXPECT_TRUE(value.is_string()) << key;
    EXPECT_TRUE(record.contains("spaceUUID")) << record.dump();
    EXPECT_FALSE(record.contains("document")) << "windows carry no documents on X11";
    EXPECT_NE(record["width"].get<std::string>().find('.'), std::string::npos) << record.dump();
  }

  // The notes application opens a second window once the group is saved.
  runTool({"xdotool", "mousemove", "--window", std::to_string(list), "20", "20", "click", "1"});
  ASSERT_TRUE(notes->waitForWindow("Old draft"));

  // Disturb: move and resize one window, minimize another, bring the third
  // to the first desktop.
  runTool({"xdotool", "windowsize", std::to_string(list), "300", "220"});
  runTool({"xdotool", "windowmove", std::to_string(list), "500", "420"});
  ASSERT_TRUE(minimize(inbox));
  runTool({"wmctrl", "-i", "-r", std::to_string(log), "-t", "0"});
  runTool({"xdotool", "windowmove", std::to_string(face), "120", "140"});
  ASSERT_TRUE(waitUntil(
      [&] { return desktopOf(log) == 0 && geometryOrZero(list).width == 300 && geometryOrZero(face).x < 200; }));
  runTool({"wmctrl", "-s", "0"});

  // The notes application's later window, below the group's windows once
  // they are back, gets another program's window over it: the restore brings
  // the group's window forward, not this one.
  constexpr uint32_t green = 0x00aa00, blue = 0x0000cc;
  auto cover = TestClient::start({"--window", "--title", "Cover", "--class", "cover.Cover", "--geometry",
                                  "0,440,560,350", "--background", "0000cc"});
  ASSERT_TRUE(cover);
  const uint32_t later = notes->window("Old draft"), over = cover->window();
  ASSERT_TRUE(activate(over));
  ASSERT_TRUE(waitUntil([&] { return stackingPlace(later) >= 0 && stackingPlace(over) > stackingPlace(later); }));
  ASSERT_GT(stackingPlace(later), stackingPlace(list)) << "the later window is the application's front one";

  // Restore: R in a listed session, Return on the first group.
  ASSERT_TRUE(swivane.sync());
  listed = swivane.completedSessions();
  ASSERT_TRUE(swivane.openSession());
  ASSERT_TRUE(swivane.waitSessionComplete(listed)) << "the session's window list did not complete";
  pressKey("r");
  releaseKey("alt");
  ASSERT_TRUE(answerDialog("Restore Window Group", {{"xdotool", "key", "Return"}}))
      << "the restore dialog did not come and go; standard error: " << swivane.errorsUntil("\n", 200ms);
  const std::string errors = swivane.errorsUntil("Apps may adjust or ignore requested positions.", 15s);
  const auto summaryAt = errors.find("Velkor window groups: ");
  ASSERT_NE(summaryAt, std::string::npos) << "no restore summary; standard error: " << errors;
  const std::string summary = errors.substr(summaryAt);
  EXPECT_NE(summary.find("Window raise requests accepted: 4."), std::string::npos) << summary;
  EXPECT_NE(
      summary.find("Desktop moves confirmed: 1; already on saved desktop: 3; desktop locations not confirmed: 0."),
      std::string::npos)
      << summary;
  EXPECT_NE(summary.find("Positions not confirmed: 0."), std::string::npos) << summary;
  EXPECT_NE(summary.find("Unavailable or failed: 0."), std::string::npos) << summary;
  // The summary is an alert of its own; Return dismisses it.
  EXPECT_TRUE(answerDialog("Window group restore", {{"xdotool", "key", "Return"}}));

  EXPECT_EQ(desktopInList(log), 1) << runTool({"wmctrl", "-l"});
  EXPECT_EQ(desktopInList(list), 0) << runTool({"wmctrl", "-l"});
  EXPECT_EQ(desktopInList(inbox), 0) << runTool({"wmctrl", "-l"});
  EXPECT_FALSE(stateHas(inbox, "_NET_WM_STATE_HIDDEN")) << "the minimized window stayed minimized";
  EXPECT_GT(stackingPlace(list), stackingPlace(later)) << "the group's window came forward";
  EXPECT_GT(stackingPlace(over), stackingPlace(later)) << "a window the group does not hold came over the cover";
  EXPECT_TRUE(stackedAbove(over, later));
  EXPECT_EQ(colourAtMiddle(later), blue) << "green is the later window showing through";
  EXPECT_NE(colourAtMiddle(later), green);
  for (const auto& entry : saved) {
    const auto window = entry.first;
    const auto& before = entry.second;
    ToolGeometry now;
    EXPECT_TRUE(waitUntil(
        [&] {
          now = geometryOrZero(window);
          return std::abs(now.x - before.x) <= 2 && std::abs(now.y - before.y) <= 2 && now.width == before.width &&
                 now.height == before.height;
        },
        3000ms))
        << "window " << window << " is at " << now.x << "," << now.y << " " << now.width << "x" << now.height
        << ", saved " << before.x << "," << before.y << " " << before.width << "x" << before.height;
  }

  if (programPid_ == 0) return;
  // The settings folder is full: the save is told as not saved, nothing
  // is written, and the group stays in memory.
  fillUp(settingsFolder() / "filler");
  const std::string toast = "Velkor toast: Window group ";
  const size_t toastsBefore = occurrences(swivane.errorsUntil(toast, 0ms), toast);
  ASSERT_NO_FATAL_FAILURE(saveGroup(swivane, "Full"));
  std::string told = swivane.errorsUntilCount(toast, toastsBefore + 1, 10s);
  ASSERT_EQ(occurrences(told, toast), toastsBefore + 1) << told;
  told = told.substr(told.rfind(toast));
  EXPECT_EQ(told.rfind("Velkor toast: Window group not saved (No space left on device); Swivane keeps it and tries "
                       "again with the next change.",
                       0),
            0u)
      << told;
  // Whole in the toast's two lines, not cut at its foot; the path is on
  // standard error.
  std::optional<ToolGeometry> shown;
  int textBottom = -1;
  EXPECT_TRUE(waitUntil(
      [&] { return (shown = shownToastOf(swivane.pid())) && (textBottom = toastTextBottom(*shown)) > 0; }, 2000ms));
  EXPECT_LT(textBottom, 45) << "the toast's text reaches row " << textBottom << " of its label's rows 8 to 47";
  const std::string logged = swivane.errorsUntil("Swivane: Settings couldn’t be saved: ", 2000ms);
  EXPECT_NE(logged.find("Swivane: Settings couldn’t be saved: the settings file "), std::string::npos)
      << "a failed write after start is said on standard error too";
  EXPECT_NE(logged.find("). Swivane keeps the change and tries again with the next change.\n"), std::string::npos)
      << "standard error promises the retry in the toast's words: " << logged;
  ASSERT_TRUE(groups = storedGroups());
  EXPECT_FALSE(groups->contains("Full")) << groups->dump();
  EXPECT_TRUE(groups->contains("Work"));

  // Room again: the next save writes the kept group with its own.
  std::filesystem::remove(settingsFolder() / "filler");
  ASSERT_NO_FATAL_FAILURE(saveGroup(swivane, "Later"));
  ASSERT_TRUE(waitUntil([&] { return (groups = storedGroups()) && groups->contains("Later"); }, 8000ms))
      << "no group was stored; standard error: " << swivane.errorsUntil("\n", 200ms);
  EXPECT_TRUE(groups->contains("Full")) << groups->dump();
  EXPECT_TRUE(groups->contains("Work")) << groups->dump();
}

}  // namespace
}  // namespace velkor
