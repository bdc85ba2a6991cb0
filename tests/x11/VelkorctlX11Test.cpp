// velkorctl against the real program: the merged listing of 300 windows, a
// focus that the window manager follows, the peers the service refuses, a
// busy service, one service per display (simulated runs beside the display's
// instance each with their own), and the service following its switch in the
// settings file.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <fcntl.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeWire.h"
#include "foundation/Json.h"
#include "foundation/UniqueFd.h"
#include "harness/XTestDisplay.h"
#include "platform/linux/DisplayName.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct Outcome {
  ExitStatus status;
  std::string out;
  std::string err;
};

Outcome runProgram(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                   const std::string& input = {}) {
  SpawnOptions options;
  options.argv = argv;
  options.environment = environment;
  auto child = ChildProcess::spawn(options);
  if (!child) return {ExitStatus::exited(-1), "", "spawn failed"};
  CommunicateOptions limits;
  limits.timeout = 20s;
  auto out = child->communicate(input, limits);
  if (!out) return {ExitStatus::exited(-1), "", "did not end"};
  return {out->status, out->standardOutput, out->standardError};
}

class VelkorctlTool : public ::testing::Test {
 protected:
  // Tests open their windows first: the manager takes them faster before the program watches.
  void startApp() {
    ASSERT_TRUE(app.start({"--diagnostics"}));
    ASSERT_TRUE(app.waitForPlugins());
    // The service starts with the plugin pass that turns "command-line" on.
    ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(locatorDirectory() + "/BrowserBridge.json"); }, 10s));
  }

  std::vector<std::string> environment(const std::vector<std::string>& more = {}) const {
    std::vector<std::string> changes = {"XDG_DATA_HOME=" + (app.home() / "data").string(),
                                        "XDG_RUNTIME_DIR=" + app.runtimeDirectory()};
    changes.insert(changes.end(), more.begin(), more.end());
    return environmentWith(changes);
  }
  // This display's folder: each display has its own service.
  std::string locatorDirectory(const std::string& display = DisplayName::current()) const {
    return (app.home() / "data" / "Swivane" / "WindowCommands" / DisplayName::folderName(display)).string();
  }
  std::string socketPath() const {
    auto record = Json::parse(runTool({"cat", locatorDirectory() + "/BrowserBridge.json"}));
    return record.at("path").get<std::string>();
  }
  Outcome velkorctl(std::vector<std::string> args, const std::string& program = VELKORCTL) const {
    args.insert(args.begin(), program);
    return runProgram(args, environment());
  }
  Json listing() const {
    Outcome run = velkorctl({"list"});
    EXPECT_TRUE(run.status.success()) << run.err;
    return Json::parse(run.out, nullptr, false);
  }

  SwivaneProcess app{VELKOR_SWIVANE};
};

std::vector<std::string> windowArgs(int count) {
  std::vector<std::string> args;
  for (int i = 0; i < count; ++i) {
    args.insert(args.end(), {"--window", "--title", "listed " + std::to_string(i), "--geometry",
                             std::to_string(10 + i % 40) + "," + std::to_string(10 + i % 30) + ",200,120"});
  }
  return args;
}

// Runs a program whose standard output is a pipe that its reader closes:
// before the program writes anything when `keep` is 0, else after reading
// that many bytes (the rest of a long output is never read).
Outcome runIntoClosingPipe(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                           size_t keep) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return {ExitStatus::exited(-1), "", "no pipe"};
  UniqueFd reader(ends[0]), writer(ends[1]);
  // The smallest pipe: a long output outgrows it whatever the reader took.
  ::fcntl(writer.get(), F_SETPIPE_SZ, 4096);
  if (keep == 0) reader.reset();
  SpawnOptions options;
  options.argv = argv;
  options.environment = environment;
  options.standardOutput = writer.get();
  auto child = ChildProcess::spawn(options);
  writer.reset();
  if (!child) return {ExitStatus::exited(-1), "", "spawn failed"};
  std::string read;
  while (reader && read.size() < keep) {
    char buffer[4096];
    const ssize_t n = ::read(reader.get(), buffer, std::min(sizeof buffer, keep - read.size()));
    if (n <= 0) break;
    read.append(buffer, static_cast<size_t>(n));
  }
  reader.reset();
  CommunicateOptions limits;
  limits.timeout = 20s;
  auto out = child->communicate({}, limits);
  if (!out) return {ExitStatus::exited(-1), "", "did not end"};
  return {out->status, read, out->standardError};
}

size_t lineCount(const std::string& text) { return static_cast<size_t>(std::count(text.begin(), text.end(), '\n')); }

TEST_F(VelkorctlTool, ListsEveryWindowAcrossPagesAndFocusesOneByItsToken) {
  // Fifteen applications of 20 windows: each start waits for its own windows.
  std::vector<std::unique_ptr<TestClient>> clients;
  std::set<int32_t> pids;
  std::set<uint32_t> opened;
  for (int i = 0; i < 15; ++i) {
    clients.push_back(TestClient::start(windowArgs(20)));
    ASSERT_TRUE(clients.back());
    pids.insert(clients.back()->pid());
    opened.insert(clients.back()->windows().begin(), clients.back()->windows().end());
  }
  ASSERT_TRUE(waitUntil([] { return lineCount(runTool({"wmctrl", "-l"})) == 300; }, 20s));
  const size_t managed = lineCount(runTool({"wmctrl", "-l"}));
  ASSERT_EQ(managed, 300u);
  ASSERT_NO_FATAL_FAILURE(startApp());

  Outcome run = velkorctl({"list"});
  ASSERT_TRUE(run.status.success()) << run.err;
  // Pretty-printed with sorted keys, one object, a line break at the end.
  EXPECT_EQ(run.out.rfind("{\n  \"truncated\": false,\n  \"unavailable\": 0,\n  \"windows\": [", 0), 0u)
      << run.out.substr(0, 200);
  EXPECT_EQ(run.out.back(), '\n');
  Json list = Json::parse(run.out);
  EXPECT_FALSE(list.contains("nextCursor"));
  ASSERT_EQ(list["windows"].size(), managed);
  std::set<std::string> tokens;
  std::set<uint32_t> ids;
  for (const auto& entry : list["windows"]) {
    tokens.insert(entry["id"].get<std::string>());
    ids.insert(entry["windowIdentifier"].get<uint32_t>());
    EXPECT_EQ(pids.count(entry["processIdentifier"].get<int32_t>()), 1u);
    EXPECT_EQ(entry["otherDesktop"], false);
  }
  EXPECT_EQ(tokens.size(), 300u);
  EXPECT_EQ(ids, opened);

  // A window that is not the active one, named by its token in lower case.
  const uint32_t before = activeWindow();
  const Json* target = nullptr;
  for (const auto& entry : list["windows"])
    if (!target && entry["windowIdentifier"] != before && entry["title"] == "listed 7") target = &entry;
  ASSERT_NE(target, nullptr);
  std::string token = (*target)["id"].get<std::string>();
  std::transform(token.begin(), token.end(), token.begin(), [](unsigned char c) { return std::tolower(c); });
  Outcome focus = velkorctl({"focus", token});
  ASSERT_TRUE(focus.status.success()) << focus.err;
  EXPECT_EQ(focus.out, "{\n  \"status\": \"focused\"\n}\n");
  EXPECT_EQ(std::stoul(runTool({"xdotool", "getactivewindow"})), (*target)["windowIdentifier"].get<uint32_t>());

  // Standard output on a full device: a listing that fills the output buffer
  // fails at a write, the short usage text at the final flush; both are told.
  for (const char* argument : {"list", "--help"}) {
    SCOPED_TRACE(argument);
    Outcome full = runProgram({"sh", "-c", "exec \"$0\" \"$1\" > /dev/full", VELKORCTL, argument}, environment());
    EXPECT_EQ(full.status, ExitStatus::exited(1)) << full.err;
    EXPECT_EQ(full.err, "velkorctl: Could not write the output: No space left on device.\n");
  }

  // A reader that goes away: before the first write, or after part of the
  // long listing (the rest is never read). The tool is not killed by the
  // signal; it tells why, like a full disk.
  struct ClosedPipe {
    std::vector<std::string> args;
    size_t keep;
  };
  const ClosedPipe closedPipes[] = {{{"list"}, 0}, {{"list"}, 4096}, {{"focus", token}, 0}};
  for (const auto& c : closedPipes) {
    SCOPED_TRACE(::testing::PrintToString(c.args) + " after " + std::to_string(c.keep) + " bytes");
    std::vector<std::string> argv = c.args;
    argv.insert(argv.begin(), VELKORCTL);
    Outcome closed = runIntoClosingPipe(argv, environment(), c.keep);
    EXPECT_EQ(closed.status, ExitStatus::exited(1)) << closed.err;
    EXPECT_EQ(closed.out.size(), c.keep);
    EXPECT_EQ(closed.err, "velkorctl: Could not write the output: Broken pipe.\n");
  }

  // A token the application never issued.
  Outcome unknown = velkorctl({"focus", "00000000-0000-4000-8000-000000000000"});
  EXPECT_EQ(unknown.status, ExitStatus::exited(1));
  EXPECT_EQ(unknown.err, "velkorctl: The window token expired or the switcher is busy. Run list again.\n");

  // Right after changes the next listing shows them, none of the last one's reads.
  const uint32_t renamed = clients[3]->window(5);
  runTool({"xprop", "-id", std::to_string(renamed), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME", "renamed"});
  std::set<uint32_t> gone(clients.back()->windows().begin(), clients.back()->windows().end());
  clients.pop_back();
  auto added = TestClient::start(windowArgs(2));
  ASSERT_TRUE(added);
  ASSERT_TRUE(waitUntil([] { return lineCount(runTool({"wmctrl", "-l"})) == 282; }, 20s));
  Json again = listing();
  ASSERT_EQ(again["windows"].size(), 282u);
  std::set<uint32_t> listedNow;
  for (const auto& entry : again["windows"]) {
    const uint32_t id = entry["windowIdentifier"].get<uint32_t>();
    listedNow.insert(id);
    if (id == renamed) EXPECT_EQ(entry["title"], "renamed");
  }
  EXPECT_EQ(listedNow.count(renamed), 1u);
  // X may give the new windows the closed ones' ids.
  for (uint32_t id : added->windows()) {
    EXPECT_EQ(listedNow.count(id), 1u);
    gone.erase(id);
  }
  for (uint32_t id : gone) EXPECT_EQ(listedNow.count(id), 0u);
}

// Focusing one window of an application with several brings that window
// forward, and only that one: its application's other window stays where it
// was, under a window of another application that covered it. Both
// applications' windows are listed under their main window's name.
TEST_F(VelkorctlTool, FocusingOneWindowOfAnApplicationLeavesItsOtherWindowBehind) {
  constexpr QRgb red = 0xcc0000, green = 0x00aa00, blue = 0x0000cc;
  // Plain windows above, a Tk program's below; a window of another
  // application covers all four.
  auto sheets =
      TestClient::start({"--window", "--title", "sheet left", "--class", "sheets.Sheets", "--geometry", "40,40,300,180",
                         "--background", "cc0000", "--window", "--title", "sheet right", "--class", "sheets.Sheets",
                         "--geometry", "440,40,300,180", "--background", "00aa00"});
  auto planner = TkClient::start("planner.tcl",
                                 "wm title . {Planner}\nwm geometry . 300x180+40+300\n. configure -background #cc0000\n"
                                 "toplevel .t -background #00aa00\nwm title .t {Planner tools}\n"
                                 "wm geometry .t 300x180+440+300\n",
                                 {"Planner", "Planner tools"});
  auto cover = TestClient::start({"--window", "--title", "cover", "--class", "cover.Cover", "--geometry", "0,0,800,560",
                                  "--background", "0000cc"});
  ASSERT_TRUE(sheets && planner && cover);
  const uint32_t sheetLeft = sheets->window(0), sheetRight = sheets->window(1);
  const uint32_t plannerMain = planner->window("Planner"), plannerTools = planner->window("Planner tools");
  // The program first sees the Tk program with its toplevel in front.
  ASSERT_TRUE(activate(plannerTools));
  ASSERT_TRUE(activate(cover->window()));
  ASSERT_NO_FATAL_FAILURE(startApp());

  // The name is the main window's, whichever window is in front.
  for (uint32_t front : {plannerTools, plannerMain}) {
    ASSERT_TRUE(activate(front));
    Json list = listing();
    for (const auto& entry : list["windows"]) {
      const uint32_t id = entry["windowIdentifier"].get<uint32_t>();
      if (id == plannerMain || id == plannerTools) EXPECT_EQ(entry["app"], "Planner.tcl") << entry["title"];
      if (id == sheetLeft || id == sheetRight) EXPECT_EQ(entry["app"], "Sheets") << entry["title"];
    }
  }

  struct Case {
    const char* name;
    uint32_t focused;  // in front before, besides the cover
    uint32_t chosen;
    uint32_t other;  // the same application's other window
    QRgb chosenColour, otherColour;
  };
  const Case cases[] = {
      {"plain: the window behind its application's front one", sheetRight, sheetLeft, sheetRight, red, green},
      {"plain: the application's front window", sheetLeft, sheetRight, sheetLeft, green, red},
      {"Tk: a toplevel", plannerMain, plannerTools, plannerMain, green, red},
      {"Tk: the main window", plannerTools, plannerMain, plannerTools, red, green},
      {"plain: its other window has the focus, over the cover", 0, sheetLeft, sheetRight, red, green},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The application's windows in a known order: the cover over them, or,
    // without a window named, the other window over the cover.
    if (c.focused) ASSERT_TRUE(activate(c.focused));
    ASSERT_TRUE(activate(cover->window()));
    if (!c.focused) ASSERT_TRUE(activate(c.other));
    const bool otherOverCover = stackingPlace(c.other) > stackingPlace(cover->window());
    ASSERT_EQ(otherOverCover, !c.focused);

    const Json list = listing();
    std::string token;
    for (const auto& entry : list["windows"])
      if (entry["windowIdentifier"] == c.chosen) token = entry["id"].get<std::string>();
    ASSERT_FALSE(token.empty());
    Outcome focus = velkorctl({"focus", token});
    ASSERT_TRUE(focus.status.success()) << focus.err;
    ASSERT_TRUE(waitUntil([&] {
      return activeWindow() == c.chosen && stackingPlace(c.chosen) > stackingPlace(cover->window()) &&
             stackingPlace(c.chosen) > stackingPlace(c.other);
    })) << "the chosen window did not come to the front";
    EXPECT_EQ(stackingPlace(c.other) > stackingPlace(cover->window()), otherOverCover)
        << "the application's other window moved against the cover";
    EXPECT_EQ(stackedAbove(c.other, cover->window()), otherOverCover);
    EXPECT_EQ(colourAtMiddle(c.chosen), c.chosenColour);
    EXPECT_EQ(colourAtMiddle(c.other), otherOverCover ? c.otherColour : blue);
  }

  // Once the chosen window holds the focus, the user focuses the application's
  // other one (as a pager does) before the program looks again: that choice
  // stays, and the request is not told it was done.
  {
    SCOPED_TRACE("the other window focused once the chosen one holds the focus");
    auto pair = TestClient::start({"--group-leader", "pair.Pair",  "--window",       "--title",       "pair chosen",
                                   "--class",        "pair.Pair",  "--geometry",     "40,40,300,180", "--background",
                                   "cc0000",         "--window",   "--title",        "pair other",    "--class",
                                   "pair.Pair",      "--geometry", "440,40,300,180", "--background",  "00aa00"});
    ASSERT_TRUE(pair);
    const uint32_t chosen = pair->window(0), other = pair->window(1);
    ASSERT_TRUE(activate(other));
    ASSERT_TRUE(activate(cover->window()));
    const Json list = listing();
    std::string token;
    for (const auto& entry : list["windows"])
      if (entry["windowIdentifier"] == chosen) token = entry["id"].get<std::string>();
    ASSERT_FALSE(token.empty());
    const std::string held = "Velkor window focus: held by the activated window", ended = "Velkor activation: ";
    // Read up to the end of every request above, so that the counts start after them.
    ASSERT_GE(occurrences(app.errorsUntilCount(ended, std::size(cases), 5000ms), ended), std::size(cases));
    const size_t heldBefore = occurrences(app.errors(), held), endedBefore = occurrences(app.errors(), ended);
    SpawnOptions options;
    options.argv = {VELKORCTL, "focus", token};
    options.environment = environment();
    auto focus = ChildProcess::spawn(options);
    ASSERT_TRUE(focus);
    ASSERT_GT(occurrences(app.errorsUntilCount(held, heldBefore + 1, 5000ms), held), heldBefore)
        << "the chosen window was not heard holding the focus; standard error: " << app.errors();
    // The window manager may turn down a request that comes this soon after
    // the program's own (it weighs their times); the user then asks again once
    // the activation has ended, and the case tells nothing of the program.
    toolOutput({"xdotool", "windowactivate", std::to_string(other)});
    const bool taken = waitUntil([&] { return activeWindow() == other; }, 1500ms);
    EXPECT_GT(occurrences(app.errorsUntilCount(ended, endedBefore + 1, 5000ms), ended), endedBefore)
        << "the activation did not end";
    if (!taken) ASSERT_TRUE(activate(other)) << "the window manager did not take the request";
    CommunicateOptions limits;
    limits.timeout = 20s;
    auto out = focus->communicate({}, limits);
    ASSERT_TRUE(out);
    EXPECT_EQ(activeWindow(), other) << "the chosen window came back over the other (taken at once: " << taken
                                     << "); standard error: " << app.errorsUntil("\n", 200ms);
    EXPECT_GT(stackingPlace(other), stackingPlace(chosen));
    EXPECT_EQ(colourAtMiddle(other), green);
    // The chosen window did not stay: no request tells it as focused.
    if (taken) EXPECT_FALSE(out->status.success()) << out->standardOutput;
  }
}

TEST_F(VelkorctlTool, MisuseAndCopiesOutsideTheBundleNeverReachTheApplication) {
  ASSERT_NO_FATAL_FAILURE(startApp());
  const std::string usage = "velkorctl: Use list or focus <window-token>. See --help.\n";
  // A word given to focus that is no token says so, and where tokens come from.
  auto notAToken = [](const std::string& shown) {
    return "velkorctl: \u201c" + shown +
           "\u201d is not a window token from this display\u2019s list. Run velkorctl list and give focus a "
           "window\u2019s \"id\".\n";
  };
  struct Misuse {
    std::vector<std::string> args;
    std::string err;
  };
  const Misuse misuse[] = {
      {{}, usage},
      {{"list", "extra"}, usage},
      {{"focus"}, usage},
      {{"--help", "more"}, usage},
      {{"LIST"}, usage},
      {{"focus", "nonsense"}, notAToken("nonsense")},
      {{"focus", "{00000000-0000-4000-8000-000000000000}"}, notAToken("{00000000-0000-4000-8000-000000000000}")},
      // What reaches a terminal is never a control sequence.
      {{"focus", "\x1b[2Jw\u00e9"}, notAToken("?[2Jw\u00e9")},
  };
  for (const auto& c : misuse) {
    Outcome run = velkorctl(c.args);
    EXPECT_EQ(run.status, ExitStatus::exited(2)) << ::testing::PrintToString(c.args);
    EXPECT_EQ(run.err, c.err);
  }
  Outcome help = velkorctl({"-h"});
  EXPECT_TRUE(help.status.success());
  EXPECT_EQ(help.out,
            "Usage: velkorctl list | velkorctl focus <window-token> | velkorctl --version\n"
            "List prints JSON. Focus requires a fresh token from list.\n");

  const auto folder = std::filesystem::temp_directory_path() / ("velkorctl-copy-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(VELKORCTL, folder / "velkorctl", std::filesystem::copy_options::overwrite_existing);
  Outcome copy = velkorctl({"list"}, (folder / "velkorctl").string());
  std::filesystem::remove_all(folder);
  EXPECT_EQ(copy.status, ExitStatus::exited(1));
  EXPECT_EQ(copy.err, "velkorctl: Keep velkorctl in the same folder as Swivane.\n");
}

TEST_F(VelkorctlTool, OtherProgramsAndUsersAreClosedWithoutAFrameAndServingGoesOn) {
  auto client = TestClient::start(windowArgs(3));
  ASSERT_TRUE(client);
  ASSERT_NO_FATAL_FAILURE(startApp());
  const std::string socket = socketPath();
  const std::string frame = std::string("\x12\x00\x00\x00", 4) + R"({"command":"list"})";

  // socat is not velkorctl.
  Outcome socat = runProgram({"socat", "-t", "3", "-", "UNIX-CONNECT:" + socket}, environment(), frame);
  EXPECT_EQ(socat.out, "");

  // Nor is this test, even one that keeps its side open and waits for the
  // answer. The service may close before the request is written, or with it
  // unread (a reset rather than an end); either way no answer, and at once.
  auto fd = BrowserBridgeLocalSocket::connect(socket, 2.0);
  ASSERT_TRUE(fd);
  (void)BrowserBridgeWire::write(*fd, Json{{"command", "list"}}, 2.0);
  auto answer = BrowserBridgeWire::read(*fd, 5.0);
  ::close(*fd);
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error() == BrowserBridgeWireError::closed || answer.error() == BrowserBridgeWireError::io)
      << toString(answer.error());

  // A second real user; with the override capability it reaches the socket
  // despite the folder's mode, so the credential check is what refuses it.
  bool added =
      ::getpwnam("velkorctlpeer") != nullptr ||
      runProgram({"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "velkorctlpeer"}, environment())
          .status.success();
  if (added) {
    Outcome other = runProgram(
        {"setpriv", "--reuid=velkorctlpeer", "--regid=velkorctlpeer", "--clear-groups", "--inh-caps=+dac_override",
         "--ambient-caps=+dac_override", "socat", "-t", "3", "-", "UNIX-CONNECT:" + socket},
        environment(), frame);
    if (other.status.success())
      EXPECT_EQ(other.out, "");
    else
      std::printf("the second user could not be run here (%s); its check is skipped\n", other.err.c_str());
  } else {
    std::printf("useradd is not allowed here; the second-user check is skipped\n");
  }

  // The same service (same socket) still answers velkorctl.
  EXPECT_EQ(socketPath(), socket);
  EXPECT_EQ(listing()["windows"].size(), 3u);
}

TEST_F(VelkorctlTool, EightClientsAreServedAtOnceAndANinthIsToldTheServiceIsBusy) {
  auto client = TestClient::start(windowArgs(20));
  ASSERT_TRUE(client);
  ASSERT_NO_FATAL_FAILURE(startApp());
  auto start = [&](const std::vector<std::string>& argv) {
    SpawnOptions options;
    options.argv = argv;
    options.environment = environment();
    auto child = ChildProcess::spawn(options);
    EXPECT_TRUE(child);
    return std::move(*child);
  };
  auto finish = [](ChildProcess& child) {
    auto out = child.communicate({}, CommunicateOptions{});
    return out ? Outcome{out->status, out->standardOutput, out->standardError}
               : Outcome{ExitStatus::exited(-1), "", ""};
  };

  // Eight at once are all answered.
  std::vector<ChildProcess> lists;
  for (int i = 0; i < 8; ++i) lists.push_back(start({VELKORCTL, "list"}));
  for (auto& child : lists) {
    Outcome run = finish(child);
    ASSERT_TRUE(run.status.success()) << run.err;
    EXPECT_EQ(Json::parse(run.out)["windows"].size(), 20u);
  }

  // Eight that connect and hold their slot (their request is delayed past the
  // server's 2.0-second read), then a ninth: it is closed at once.
  const std::string socket = socketPath();
  std::vector<ChildProcess> holders;
  for (int i = 0; i < 8; ++i)
    holders.push_back(start({"strace", "-qq", "-o", "/dev/null", "-e", "trace=sendto", "-e",
                             "inject=sendto:delay_enter=4000000", VELKORCTL, "list"}));
  ASSERT_TRUE(waitUntil([&] { return lineCount(toolOutput({"sh", "-c", "ss -x | grep -F " + socket})) >= 8; }, 3s));
  Outcome ninth = velkorctl({"list"});
  EXPECT_EQ(ninth.status, ExitStatus::exited(1));
  EXPECT_EQ(ninth.err, "velkorctl: Velkor is busy with other command-line requests. Try again in a moment.\n");
  for (auto& holder : holders) EXPECT_EQ(finish(holder).status, ExitStatus::exited(1));
  // The slots came back.
  EXPECT_EQ(listing()["windows"].size(), 20u);
}

// Settings as the user's editor leaves them: one key changed, the file
// replaced whole.
void setInSettingsFile(const std::filesystem::path& file, const std::string& key, bool value) {
  Json settings = Json::object();
  if (std::filesystem::exists(file)) settings = Json::parse(runTool({"cat", file.string()}));
  settings[key] = value;
  const std::filesystem::path edited = file.string() + ".edit";
  {
    std::ofstream out(edited);
    out << settings.dump(2);
  }
  std::filesystem::permissions(edited, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
  std::filesystem::rename(edited, file);
}

TEST_F(VelkorctlTool, SwitchedOffInTheSettingsFileTheServiceStopsAndItsTokensGo) {
  auto client = TestClient::start(windowArgs(2));
  ASSERT_TRUE(client);
  ASSERT_NO_FATAL_FAILURE(startApp());
  Json list = listing();
  ASSERT_EQ(list["windows"].size(), 2u);
  const std::string token = list["windows"][0]["id"];
  const std::string record = locatorDirectory() + "/BrowserBridge.json";
  const auto file = app.home() / "config" / "Swivane" / "local.swivane.app.json";

  setInSettingsFile(file, "plugin.command-line.enabled", false);
  ASSERT_TRUE(waitUntil([&] { return !std::filesystem::exists(record); }, 5s)) << "the service still runs";
  Outcome off = velkorctl({"list"});
  EXPECT_EQ(off.status, ExitStatus::exited(1));
  EXPECT_EQ(off.err, "velkorctl: Cannot contact Velkor on display " + DisplayName::normalized(DisplayName::current()) +
                         ". Make sure it is running on this display and its command interface is enabled.\n");

  // On again at once: a fresh service, and the token of before is gone.
  setInSettingsFile(file, "plugin.command-line.enabled", true);
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }, 5s)) << "no service after switching on";
  Outcome stale = velkorctl({"focus", token});
  EXPECT_EQ(stale.status, ExitStatus::exited(1));
  EXPECT_EQ(stale.err, "velkorctl: The window token expired or the switcher is busy. Run list again.\n");
  EXPECT_EQ(listing()["windows"].size(), 2u);
}

TEST_F(VelkorctlTool, EachDisplayHasItsOwnServiceAndVelkorctlTalksToItsOwn) {
  auto second = xharness::XTestDisplay::start();
  ASSERT_TRUE(second.ok()) << second.error();
  const std::string other = second.value()->name();
  auto here = TestClient::start(windowArgs(2));
  ASSERT_TRUE(here);
  auto there = xharness::startClient({"--window", "--title", "on the other display"}, other);
  ASSERT_TRUE(there.ok()) << there.error();
  ASSERT_TRUE(waitUntil([&] { return xharness::managed(other, there->windows); }, 5s));

  // Simulated runs on this display, with the instance's folders, one started
  // before the instance and one after: neither takes the display's service,
  // each answers under the name it gives.
  const std::vector<std::string> sameFolders = {"XDG_CONFIG_HOME=" + (app.home() / "config").string(),
                                                "XDG_DATA_HOME=" + (app.home() / "data").string(),
                                                "XDG_RUNTIME_DIR=" + app.runtimeDirectory()};
  auto simulate = [&](SwivaneProcess& run, const std::string& title) {
    const std::string scenario = (run.home() / "scenario.json").string();
    // Its application runs as this user, so that its windows can be named.
    std::ofstream(scenario) << R"({"currentUid": )" << ::getuid() << R"(,
      "displays": [{"id": 1, "identifier": "D1", "bounds": [0, 0, 1024, 768], "spaces": [{"id": 1}]}],
      "applications": [{"pid": 101, "bundleId": "local.test.simulated", "name": "Simulated",
                        "executable": "/usr/bin/simulated"}],
      "windows": [{"id": 1010, "pid": 101, "title": ")"
                            << title << R"(", "spaces": [1], "frame": [10, 40, 500, 400]}]})";
    ASSERT_TRUE(run.start({"--sim-scenario", scenario, "--diagnostics"}, sameFolders));
    ASSERT_TRUE(run.waitForPlugins()) << run.errors();
    const std::string name = "sim-" + std::to_string(run.pid());
    EXPECT_NE(run.errorsUntil("VELKOR_SIM_RUN=" + name + "\n", 5s)
                  .find("Swivane: a simulated run; velkorctl and the browser host reach it with VELKOR_SIM_RUN=" +
                        name + "\n"),
              std::string::npos)
        << run.errors();
    const auto record = app.home() / "data" / "Swivane" / "WindowCommands" / name / "BrowserBridge.json";
    EXPECT_TRUE(waitUntil([&] { return std::filesystem::exists(record); }, 10s)) << run.errors();
  };
  SwivaneProcess simulatedBefore(VELKOR_SWIVANE), simulatedAfter(VELKOR_SWIVANE);
  ASSERT_NO_FATAL_FAILURE(simulate(simulatedBefore, "simulated before"));
  ASSERT_NO_FATAL_FAILURE(startApp());
  ASSERT_NO_FATAL_FAILURE(simulate(simulatedAfter, "simulated after"));
  EXPECT_EQ(Json::parse(runTool({"cat", locatorDirectory() + "/BrowserBridge.json"}))["pid"], app.pid());

  // The same user's second instance, on the other display: same folders.
  SwivaneProcess beside(VELKOR_SWIVANE);
  ASSERT_TRUE(
      beside.start({"--diagnostics"},
                   {"DISPLAY=" + other, "XDG_CONFIG_HOME=" + (app.home() / "config").string(),
                    "XDG_DATA_HOME=" + (app.home() / "data").string(), "XDG_RUNTIME_DIR=" + app.runtimeDirectory()}));
  ASSERT_TRUE(beside.waitForPlugins());
  ASSERT_TRUE(waitUntil([&] { return std::filesystem::exists(locatorDirectory(other) + "/BrowserBridge.json"); }, 10s))
      << beside.errors();
  EXPECT_EQ(beside.errors().find("unavailable"), std::string::npos) << beside.errors();

  const std::string before = "VELKOR_SIM_RUN=sim-" + std::to_string(simulatedBefore.pid());
  const std::string after = "VELKOR_SIM_RUN=sim-" + std::to_string(simulatedAfter.pid());
  const std::vector<std::pair<std::vector<std::string>, std::vector<std::string>>> services = {
      {{"DISPLAY=" + other}, {"on the other display"}},
      {{"DISPLAY=" + DisplayName::current()}, {"listed 0", "listed 1"}},
      {{before}, {"simulated before"}},
      {{after, "DISPLAY"}, {"simulated after"}}};
  for (const auto& [changes, titles] : services) {
    SCOPED_TRACE(changes.front());
    Outcome run = runProgram({VELKORCTL, "list"}, environment(changes));
    ASSERT_TRUE(run.status.success()) << run.err;
    std::vector<std::string> listed;
    const Json list = Json::parse(run.out);
    for (const auto& entry : list["windows"]) listed.push_back(entry["title"]);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, titles) << run.out;
  }

  // Ended there, velkorctl there says so; here the service goes on.
  ASSERT_TRUE(beside.stop());
  Outcome none = runProgram({VELKORCTL, "list"}, environment({"DISPLAY=" + other}));
  EXPECT_EQ(none.status, ExitStatus::exited(1));
  EXPECT_EQ(none.err, "velkorctl: Cannot contact Velkor on display " + DisplayName::normalized(other) +
                          ". Make sure it is running on this display and its command interface is enabled.\n");
  Outcome unset = runProgram({VELKORCTL, "list"}, environment({"DISPLAY"}));
  EXPECT_EQ(unset.status, ExitStatus::exited(1));
  EXPECT_EQ(unset.err,
            "velkorctl: Cannot contact Velkor: DISPLAY is not set. Run velkorctl on the display where Velkor runs.\n");
  // A simulated run that ended, and a value that is no run's name.
  ASSERT_TRUE(simulatedBefore.stop());
  Outcome ended = runProgram({VELKORCTL, "list"}, environment({before}));
  EXPECT_EQ(ended.status, ExitStatus::exited(1));
  EXPECT_EQ(ended.err, "velkorctl: Cannot contact the simulated run " + before.substr(before.find('=') + 1) +
                           ". Make sure it is running and its command interface is enabled.\n");
  Outcome misnamed = runProgram({VELKORCTL, "list"}, environment({"VELKOR_SIM_RUN=:0"}));
  EXPECT_EQ(misnamed.status, ExitStatus::exited(1));
  EXPECT_EQ(misnamed.err,
            "velkorctl: \u201c:0\u201d in VELKOR_SIM_RUN is not a simulated run\u2019s name: \u201csim-\u201d and its "
            "process number, as the run says when it starts.\n");
  EXPECT_EQ(listing()["windows"].size(), 2u);
  EXPECT_EQ(Json::parse(runProgram({VELKORCTL, "list"}, environment({after})).out)["windows"].size(), 1u);
}

}  // namespace
}  // namespace velkor
