// The helper program as a real process: a replayed swipe, no touchpad, and
// (where /dev/uinput can be written) a virtual touchpad read through evdev.
#include <fcntl.h>
#include <libevdev/libevdev-uinput.h>
#include <libevdev/libevdev.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "trackpad_helper/EvdevTouchpad.h"

namespace velkor {
namespace {

using namespace std::chrono_literals;

// Taken from a macro instead of a PATH search, so the tests start exactly the program that the
// build names.
const std::string kHelper = VELKOR_TRACKPAD_HELPER;
const std::string kSwipe = std::string(VELKOR_FIXTURES) + "/trackpad/three-finger-swipe.evemu";

// Lines of standard output until `count` arrived or the time is up.
std::vector<std::string> readLines(ChildProcess& child, std::size_t count, std::chrono::milliseconds limit = 5000ms) {
  // Reading stops for one of three reasons: enough lines, the deadline, or an empty chunk. The
  // result can be longer than `count`, because every complete line of the last chunk is kept: a
  // chunk of three lines answers a request for two with three. An unfinished last line stays in
  // `pending` and is dropped on return, so callers compare the size before they index.
  std::vector<std::string> lines;
  std::string pending;
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (lines.size() < count && std::chrono::steady_clock::now() < deadline) {
    // The short wait lets the loop look at the deadline again while the helper is silent. A failed
    // read, a timeout included, is simply tried again, so a lasting error ends only at the
    // deadline.
    auto chunk = child.readSome(ChildProcess::Stream::standardOutput, 4096, 100ms);
    if (!chunk) continue;
    // A successful read of nothing is taken as the end of the output, which saves waiting out the
    // limit once the helper has gone.
    if (chunk.value().empty()) break;
    pending += chunk.value();
    // The erase runs after the loop body, while `end` still marks the newline, and `end + 1`
    // removes that newline too. With "ab\ncd" pending, "ab" is stored and "cd" waits for the next
    // chunk.
    for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
      lines.push_back(pending.substr(0, end));
  }
  return lines;
}

TEST(TrackpadHelperProgramTest, ReplayedSwipeStreamsReadyEmptyAndContactLines) {
  auto child = ChildProcess::spawn({{kHelper, "--replay", kSwipe}});
  ASSERT_TRUE(child);
  // Ready, the initial empty line, 24 frames with three fingers, and the lift.
  auto lines = readLines(child.value(), 27);
  // An ASSERT, because the checks below index up to 26 and would read past the end of a shorter
  // list.
  ASSERT_EQ(lines.size(), 27u);
  EXPECT_EQ(lines[0], "{\"ready\":true}");
  EXPECT_EQ(lines[1], "{\"contacts\":[]}");
  EXPECT_EQ(lines[2],
            "{\"contacts\":[{\"id\":101,\"x\":0.4,\"y\":0.5},{\"id\":102,\"x\":0.5,\"y\":0.5},{\"id\":103,\"x\":0.6,"
            "\"y\":0.5}]}");
  EXPECT_EQ(lines[25],
            "{\"contacts\":[{\"id\":101,\"x\":0.86,\"y\":0.5},{\"id\":102,\"x\":0.96,\"y\":0.5},{\"id\":103,\"x\":1,"
            "\"y\":0.5}]}");  // the pad's edge: clamped to 1
  EXPECT_EQ(lines[26], "{\"contacts\":[]}");
  // A termination signal ends it normally.
  auto status = child.value().terminate(2000ms);
  ASSERT_TRUE(status);
  // A process killed by a signal has no exit code, so a code of 0 here means that the helper ended
  // by itself.
  EXPECT_EQ(status.value(), ExitStatus::exited(0));
}

// Gone, or a zombie waiting for a parent that is not us.
bool exited(const std::string& pid) {
  // For a pid that no longer exists the file cannot be opened, the text stays empty, and that
  // counts as gone.
  std::ifstream stat("/proc/" + pid + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The state letter comes two characters after the parenthesis that closes the command name. The
  // name may contain parentheses itself, so the last one is searched for: in "412 (a) b) Z 1" the
  // first would lead to the wrong letter.
  const auto close = text.rfind(')');
  return text.empty() || (close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z');
}

TEST(TrackpadHelperProgramTest, StopsWhenItsParentGoesAway) {
  // The words after the script become `$0` and `$1`, so the two paths need no quoting inside it.
  // The shell starts the helper in the background, prints its pid with `$!`, stays alive for 0.3
  // seconds as its parent and then ends without stopping it. Sending the helper's own lines to
  // /dev/null leaves the pid as the only standard output.
  auto parent = ChildProcess::spawn(
      {{"/bin/sh", "-c", "\"$0\" --replay \"$1\" > /dev/null & echo $!; sleep 0.3", kHelper, kSwipe}});
  ASSERT_TRUE(parent);
  auto output = parent.value().communicate();
  ASSERT_TRUE(output);
  const std::string pid = output.value().standardOutput.substr(0, output.value().standardOutput.find('\n'));
  // With an empty pid, `exited` would read /proc//stat, which is the statistics file of the whole
  // system, and would say nothing about the helper.
  ASSERT_FALSE(pid.empty());
  const auto deadline = std::chrono::steady_clock::now() + 2s;
  while (!exited(pid) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
  // Asked once more instead of relying on the loop, which also ends when the time is up.
  EXPECT_TRUE(exited(pid));
}

// Each cause has its own line, once; the "input" group is named only where
// the kernel refused the reading to a user who is not root.
TEST(TrackpadHelperProgramTest, NoReadableTouchpadExitsWithTwoAndSaysWhy) {
  // This file exists and holds plain text, so it is refused for its kind and not for being absent.
  const std::string regular = std::string(VELKOR_FIXTURES) + "/trackpad/three-finger-swipe.evemu";
  struct Case {
    std::string device;
    std::string line;
  };
  const Case cases[] = {
      {"/nonexistent/event0", "no touchpad could be read: /nonexistent/event0 does not exist"},
      {"/dev/null", "no touchpad could be read: /dev/null is not an input device"},
      {regular, "no touchpad could be read: " + regular + " is not an input device"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.device);
    auto child = ChildProcess::spawn({{kHelper, "--device", c.device}});
    ASSERT_TRUE(child);
    auto output = child.value().communicate();
    ASSERT_TRUE(output);
    EXPECT_EQ(output.value().status, ExitStatus::exited(2));
    // Not even the ready line may appear, since a reader of standard output would take it for a
    // working touchpad.
    EXPECT_EQ(output.value().standardOutput, "");
    // The whole of standard error is compared, so a second line or a repeated one fails the test.
    EXPECT_EQ(output.value().standardError, "VelkorTrackpadHelper: " + c.line + "\n");
  }
}

// The search over a folder of devices, and the reasons it gives.
TEST(TrackpadHelperProgramTest, TheReasonFitsWhatTheSearchMet) {
  // The process id keeps test runs that happen at the same time out of each other's folder.
  // Clearing it first removes what an earlier process with the same id may have left.
  const auto folder = std::filesystem::temp_directory_path() / ("trackpad-devices-" + std::to_string(::getpid()));
  std::filesystem::remove_all(folder);
  const std::string missing = (folder / "missing").string();
  // No device is named, so the folder is searched. The three searches depend on their order: the
  // folder is first absent, then empty, then holds files.
  auto opened = EvdevTouchpad::open(std::nullopt, missing, false);
  EXPECT_FALSE(opened.touchpad);
  EXPECT_EQ(opened.problem,
            "no touchpad could be read: this machine has no input devices (there is no " + missing + ")");
  std::filesystem::create_directories(folder);
  opened = EvdevTouchpad::open(std::nullopt, folder.string(), false);
  EXPECT_EQ(opened.problem,
            "no touchpad could be read: this machine has no input devices (there are none in " + folder.string() + ")");
  // Both streams are temporaries, closed at the end of their statement, so the files are complete
  // before the next search. Neither is a device, yet the reason changes from "no input devices" to
  // "none of the input devices is a touchpad".
  std::ofstream(folder / "event3") << "not a device";
  std::ofstream(folder / "mouse0") << "not looked at";
  opened = EvdevTouchpad::open(std::nullopt, folder.string(), false);
  EXPECT_EQ(opened.problem,
            "no touchpad could be read: none of the input devices in " + folder.string() + " is a touchpad");
  // Reached even after a failed check, because the checks above are EXPECTs; an ASSERT would
  // return early and leave the folder behind.
  std::filesystem::remove_all(folder);

  // Starts with a semicolon because it is appended to a finished reason. The cases below expect it
  // only where something was denied and the user is not root.
  const std::string advice =
      "; reading the input devices in /dev/input needs membership of the \"input\" group (add the user to it and "
      "log in again)";
  struct Case {
    const char* name;
    EvdevTouchpad::OpenFindings findings;
    bool root;
    std::string text;
  };
  // Findings are written out by hand, so refusals can be checked whatever account runs the tests.
  // Members that are not named keep their defaults. In the first case the 5 candidates are made up
  // of 3 denied and 2 of another kind, and the refusal is what gets reported.
  const Case cases[] = {
      {"some devices refused to a user",
       {.where = "/dev/input", .candidates = 5, .denied = 3, .notTouchpad = 2},
       false,
       "no touchpad could be read: permission denied for 3 of the 5 input devices in /dev/input" + advice},
      {"the same for root",
       {.where = "/dev/input", .candidates = 5, .denied = 3, .notTouchpad = 2},
       true,
       "no touchpad could be read: permission denied for 3 of the 5 input devices in /dev/input"},
      {"a named device refused",
       {.named = true, .where = "/dev/input/event4", .candidates = 1, .denied = 1},
       false,
       "no touchpad could be read: permission denied for /dev/input/event4" + advice},
      {"a named device of another kind",
       {.named = true, .where = "/dev/input/event1", .candidates = 1, .notTouchpad = 1},
       false,
       "no touchpad could be read: /dev/input/event1 is not a touchpad"},
      {"no touchpad among readable devices",
       {.where = "/dev/input", .candidates = 4, .notTouchpad = 4},
       false,
       "no touchpad could be read: none of the input devices in /dev/input is a touchpad"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(EvdevTouchpad::problemText(c.findings, c.root), c.text);
  }
}

TEST(TrackpadHelperProgramTest, UnusableRecordingExitsWithTwo) {
  auto child = ChildProcess::spawn({{kHelper, "--replay", std::string(VELKOR_FIXTURES) + "/trackpad/missing"}});
  ASSERT_TRUE(child);
  auto output = child.value().communicate();
  ASSERT_TRUE(output);
  EXPECT_EQ(output.value().status, ExitStatus::exited(2));
  // The recording has to be found unusable before anything is announced, so no ready line precedes
  // the failure.
  EXPECT_EQ(output.value().standardOutput, "");
}

// A virtual touchpad made with libevdev's uinput helper, read by the helper
// through the kernel's evdev device like a real one.
TEST(TrackpadHelperProgramTest, ReadsAVirtualTouchpad) {
  // Writing to uinput usually needs extra rights, so a machine without them skips the test and
  // does not fail it.
  if (::access("/dev/uinput", W_OK) != 0)
    GTEST_SKIP() << "/dev/uinput cannot be written here; the helper's evdev path is not exercised";
  libevdev* device = libevdev_new();
  libevdev_set_name(device, "Velkor test touchpad");
  // Marks a device that moves a pointer, as a touchpad does, unlike a touchscreen that is touched
  // where the picture is.
  libevdev_enable_property(device, INPUT_PROP_POINTER);
  libevdev_enable_event_type(device, EV_KEY);
  for (unsigned key : {BTN_LEFT, BTN_TOUCH, BTN_TOOL_FINGER, BTN_TOOL_TRIPLETAP})
    libevdev_enable_event_code(device, EV_KEY, key, nullptr);
  // The members are value, minimum, maximum, fuzz, flat and resolution. That gives slots 0 to 4,
  // so five fingers, and positions from 0 to 1000, which makes a raw 250 come out as 0.25.
  input_absinfo slot{0, 0, 4, 0, 0, 0}, position{0, 0, 1000, 0, 0, 10}, tracking{0, 0, 65535, 0, 0, 0};
  libevdev_enable_event_code(device, EV_ABS, ABS_X, &position);
  libevdev_enable_event_code(device, EV_ABS, ABS_Y, &position);
  libevdev_enable_event_code(device, EV_ABS, ABS_MT_SLOT, &slot);
  libevdev_enable_event_code(device, EV_ABS, ABS_MT_POSITION_X, &position);
  libevdev_enable_event_code(device, EV_ABS, ABS_MT_POSITION_Y, &position);
  libevdev_enable_event_code(device, EV_ABS, ABS_MT_TRACKING_ID, &tracking);
  libevdev_uinput* uinput = nullptr;
  // With the managed option libevdev opens /dev/uinput itself and closes it again when the uinput
  // device is destroyed.
  const int created = libevdev_uinput_create_from_device(device, LIBEVDEV_UINPUT_OPEN_MANAGED, &uinput);
  // The description is needed only for the creation. Freeing it before the result is examined
  // covers the skip below as well.
  libevdev_free(device);
  if (created != 0) GTEST_SKIP() << "no virtual touchpad could be made (" << created << ")";
  // The node may be a null pointer, from which a std::string must not be built, so null becomes an
  // empty string for the check that follows.
  const std::string node = libevdev_uinput_get_devnode(uinput) ? libevdev_uinput_get_devnode(uinput) : "";
  ASSERT_FALSE(node.empty());

  auto child = ChildProcess::spawn({{kHelper, "--device", node}});
  ASSERT_TRUE(child);
  // Both lines must arrive before any event is written. An evdev reader gets only the events that
  // follow its opening of the device, so a touch made and lifted earlier would leave no trace.
  auto first = readLines(child.value(), 2);
  ASSERT_EQ(first, (std::vector<std::string>{"{\"ready\":true}", "{\"contacts\":[]}"}));
  // Two frames, each closed by SYN_REPORT: finger 11 lands in slot 0, then a tracking id of -1
  // lifts it. The second frame names no slot because slot 0 is still the current one.
  for (auto [type, code, value] : std::vector<std::tuple<unsigned, unsigned, int>>{{EV_ABS, ABS_MT_SLOT, 0},
                                                                                   {EV_ABS, ABS_MT_TRACKING_ID, 11},
                                                                                   {EV_ABS, ABS_MT_POSITION_X, 250},
                                                                                   {EV_ABS, ABS_MT_POSITION_Y, 250},
                                                                                   {EV_KEY, BTN_TOUCH, 1},
                                                                                   {EV_SYN, SYN_REPORT, 0},
                                                                                   {EV_ABS, ABS_MT_TRACKING_ID, -1},
                                                                                   {EV_KEY, BTN_TOUCH, 0},
                                                                                   {EV_SYN, SYN_REPORT, 0}})
    ASSERT_EQ(libevdev_uinput_write_event(uinput, type, code, value), 0);
  auto lines = readLines(child.value(), 2);
  // x is 250 / 1000 = 0.25. The device counts y from the top and the helper from the bottom, so y
  // is 1 - 0.25 = 0.75.
  EXPECT_EQ(lines,
            (std::vector<std::string>{"{\"contacts\":[{\"id\":11,\"x\":0.25,\"y\":0.75}]}", "{\"contacts\":[]}"}));
  (void)child.value().terminate(2000ms);
  // Destroyed after the helper has been told to end, so the device does not vanish while the
  // helper is still being tested.
  libevdev_uinput_destroy(uinput);
}

}  // namespace
}  // namespace velkor
