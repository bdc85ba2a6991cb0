// How the real program ends when the session or the user ends it by signal,
// and what a run that was killed (a simulated one beside it too) leaves for
// the next start: nothing of its sockets, its browser bridge's record or its
// window-command record stays in the runtime folder or the data folder. Its helpers end with it, and so does
// whatever they started, when it ends by signal or loses its X server.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "bridge/BrowserAdapterSetup.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"
#include "harness/XTestDisplay.h"
#include "platform/linux/DisplayName.h"
#include "platform/linux/HelperGroups.h"
#include "support/BridgeTestSupport.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

const std::string endingExtension = "abcdefghijklmnopabcdefghijklmnop";

// The program with its browser bridge and its window-command service up, its
// sockets in a runtime folder as short as a session's (the harness's own is too
// deep for a socket path, and sockets would go to /tmp).
class RunningProgram {
 public:
  explicit RunningProgram(SwivaneProcess& swivane) : swivane_(swivane) {}

  std::string runtime() const { return runtime_.path(); }

  std::string home() const { return (swivane_.home() / "home").string(); }
  fs::path data() const { return swivane_.home() / "data" / "Swivane"; }
  fs::path commandRecord() const {
    return data() / "WindowCommands" / DisplayName::folderName(DisplayName::current()) / "BrowserBridge.json";
  }
  fs::path bridgeRecord() const { return data() / "BrowserBridge" / "BrowserBridge.json"; }

  // A pairing and "keep connected" make the bridge start with the program.
  void prepare() {
    fs::create_directories(home());
    std::vector<uint8_t> key(32, 7);
    auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, data().string(), home(),
                                           fs::path(VELKOR_SWIVANE).parent_path().string());
    ASSERT_TRUE(setup.register_(endingExtension, key).ok());
    swivane_.writeSettings(R"({"browser.search.keepConnected":true})");
    ::chmod((swivane_.home() / "config" / "Swivane" / "local.swivane.app.json").c_str(), 0600);
  }

  void start(const std::vector<std::string>& changes = {}) {
    std::vector<std::string> all = {"HOME=" + home(), "XDG_RUNTIME_DIR=" + runtime()};
    all.insert(all.end(), changes.begin(), changes.end());
    ASSERT_TRUE(swivane_.start({"--diagnostics"}, all));
    ASSERT_TRUE(swivane_.waitForPlugins()) << swivane_.errors();
    ASSERT_TRUE(waitUntil([&] { return fs::exists(commandRecord()) && fs::exists(bridgeRecord()); }, 10s))
        << swivane_.errors();
  }

 private:
  SwivaneProcess& swivane_;
  bridgetest::TempFolder runtime_;
};

// Names in a folder (none when it is missing).
std::vector<std::string> namesIn(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error))
    names.push_back(it->path().filename().string());
  return names;
}

std::vector<std::string> socketFoldersIn(const fs::path& root) {
  std::vector<std::string> folders;
  for (const auto& name : namesIn(root))
    if (name.rfind("vkb-", 0) == 0) folders.push_back(name);
  return folders;
}

enum class Doing { nothing, velkorctlWaiting, sessionOpen };

struct EndingCase {
  const char* name;
  int signal;
  Doing doing;
};

// The session's end (SIGTERM, SIGHUP) and Ctrl-C (SIGINT), while the program
// rests, while velkorctl holds one of its service's slots, and while a
// switcher session is open.
const EndingCase endings[] = {
    {"SIGTERM while velkorctl waits", SIGTERM, Doing::velkorctlWaiting},
    {"SIGINT with a session open", SIGINT, Doing::sessionOpen},
    {"SIGHUP at rest", SIGHUP, Doing::nothing},
};

TEST(SwivaneEndingX11Test, TerminationSignalsEndItAsQuitDoesLeavingNothingAndAKilledRunsLeftoversGoAtTheNextStart) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  for (const auto& ending : endings) {
    SCOPED_TRACE(ending.name);
    SwivaneProcess swivane(VELKOR_SWIVANE);
    RunningProgram program(swivane);
    ASSERT_NO_FATAL_FAILURE(program.prepare());
    ASSERT_NO_FATAL_FAILURE(program.start());
    ASSERT_EQ(socketFoldersIn(program.runtime()).size(), 2u) << "the bridge's and the commands' sockets";
    ASSERT_TRUE(fs::exists(fs::path(program.runtime()) / "Swivane")) << "the instance lock";

    std::optional<ChildProcess> waiting;
    if (ending.doing == Doing::velkorctlWaiting) {
      // Connected, its request held back past the service's read.
      SpawnOptions options;
      options.argv = {"strace",  "-qq",          "-o", "/dev/null",
                      "-e",      "trace=sendto", "-e", "inject=sendto:delay_enter=3000000",
                      VELKORCTL, "list"};
      options.environment = environmentWith(
          {"XDG_DATA_HOME=" + (swivane.home() / "data").string(), "XDG_RUNTIME_DIR=" + program.runtime()});
      auto started = ChildProcess::spawn(options);
      ASSERT_TRUE(started);
      waiting.emplace(std::move(*started));
      const std::string socket = Json::parse(runTool({"cat", program.commandRecord().string()}))["path"];
      ASSERT_TRUE(waitUntil(
          [&] {
            return toolOutput({"sh", "-c", "ss -x | grep -F " + socket}).find(socket) != std::string::npos;
          },
          3s));
    } else if (ending.doing == Doing::sessionOpen) {
      ASSERT_TRUE(swivane.openSession());
    }

    ASSERT_EQ(::kill(swivane.pid(), ending.signal), 0);
    auto ended = swivane.child().wait(10s);
    releaseKey("alt");
    ASSERT_TRUE(ended) << "still running; standard error: " << swivane.errors();
    EXPECT_EQ(*ended, ExitStatus::exited(0)) << "it ended the way Quit does";
    EXPECT_EQ(namesIn(program.runtime()), std::vector<std::string>{}) << "the runtime folder is as it was";
    EXPECT_FALSE(fs::exists(program.commandRecord()));
    EXPECT_FALSE(fs::exists(program.commandRecord().parent_path().parent_path())) << "the service's folders went too";
    EXPECT_FALSE(fs::exists(program.bridgeRecord()));
    if (waiting) EXPECT_EQ(waiting->wait(10s)->code, 1) << "velkorctl was let go";
  }

  // What a killed run left goes at the next start, whoever wrote it.
  SCOPED_TRACE("SIGKILL, then the next start");
  SwivaneProcess killed(VELKOR_SWIVANE);
  RunningProgram first(killed);
  ASSERT_NO_FATAL_FAILURE(first.prepare());
  ASSERT_NO_FATAL_FAILURE(first.start());
  const std::vector<std::string> sameFolders = {
      "HOME=" + first.home(), "XDG_CONFIG_HOME=" + (killed.home() / "config").string(),
      "XDG_DATA_HOME=" + (killed.home() / "data").string(), "XDG_RUNTIME_DIR=" + first.runtime()};
  // A simulated run beside it, killed too: its records lie in folders of its own.
  SwivaneProcess simulated(VELKOR_SWIVANE);
  const std::string scenario = (simulated.home() / "scenario.json").string();
  std::ofstream(scenario) << R"({"applications": [{"pid": 101, "bundleId": "chromium", "name": "Chromium"}]})";
  ASSERT_TRUE(simulated.start({"--sim-scenario", scenario, "--diagnostics"}, sameFolders));
  ASSERT_TRUE(simulated.waitForPlugins()) << simulated.errors();
  const std::string run = "sim-" + std::to_string(simulated.pid());
  const fs::path simulatedFolders[] = {first.data() / "WindowCommands" / run, first.data() / "BrowserBridge" / run};
  ASSERT_TRUE(waitUntil(
      [&] {
        return fs::exists(simulatedFolders[0] / "BrowserBridge.json") &&
               fs::exists(simulatedFolders[1] / "BrowserBridge.json");
      },
      10s))
      << simulated.errors();
  ASSERT_TRUE(killed.child().kill());  // SIGKILL: no clean-up ran
  ASSERT_TRUE(simulated.child().kill());
  const auto leftFolders = socketFoldersIn(first.runtime());
  ASSERT_EQ(leftFolders.size(), 4u) << "two sockets of each run";
  ASSERT_TRUE(fs::exists(first.bridgeRecord()));
  // The dead run was another copy of the program (a build at another path, an
  // older install): its record names that program.
  {
    Json record = Json::parse(runTool({"cat", first.commandRecord().string()}));
    record["executable"] = "/opt/old/Velkor/bin/Swivane";
    fs::remove(first.commandRecord());
    std::ofstream out(first.commandRecord());
    out << record.dump();
    out.close();
    fs::permissions(first.commandRecord(), fs::perms::owner_read | fs::perms::owner_write);
  }

  // The next start on this display, same user folders.
  SwivaneProcess next(VELKOR_SWIVANE);
  ASSERT_TRUE(next.start({"--diagnostics"}, sameFolders));
  ASSERT_TRUE(next.waitForPlugins());
  ASSERT_TRUE(waitUntil(
      [&] {
        const auto folders = socketFoldersIn(first.runtime());
        return folders.size() == 2 && fs::exists(first.commandRecord()) && fs::exists(first.bridgeRecord()) &&
               std::find(folders.begin(), folders.end(), leftFolders[0]) == folders.end();
      },
      10s))
      << next.errors();
  EXPECT_EQ(next.errors().find("unavailable"), std::string::npos) << next.errors();
  const auto nowFolders = socketFoldersIn(first.runtime());
  EXPECT_EQ(nowFolders.size(), 2u) << "only the new run's sockets";
  for (const auto& left : leftFolders)
    EXPECT_EQ(std::count(nowFolders.begin(), nowFolders.end(), left), 0) << left << " was left";
  for (const auto& folder : simulatedFolders) EXPECT_FALSE(fs::exists(folder)) << folder << " was left";
  // velkorctl finds the new run.
  SpawnOptions options;
  options.argv = {VELKORCTL, "list"};
  options.environment =
      environmentWith({"XDG_DATA_HOME=" + (killed.home() / "data").string(), "XDG_RUNTIME_DIR=" + first.runtime()});
  auto velkorctl = ChildProcess::spawn(options);
  ASSERT_TRUE(velkorctl);
  auto out = velkorctl->communicate({}, {.timeout = 20s});
  ASSERT_TRUE(out);
  EXPECT_TRUE(out->status.success()) << out->standardError;
}

std::string procText(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// Processes whose environment holds `mark` (a zombie shows none).
std::vector<pid_t> processesMarked(const std::string& mark) {
  std::vector<pid_t> marked;
  for (const auto& name : namesIn("/proc")) {
    if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
    const std::string environment = procText(fs::path("/proc") / name / "environ");
    if (environment.find(mark + '\0') != std::string::npos) marked.push_back(std::stoi(name));
  }
  return marked;
}

std::optional<HelperGroups::ProcessEntry> processEntry(pid_t pid) {
  return HelperGroups::parseStat(procText("/proc/" + std::to_string(pid) + "/stat"));
}

// The group of a helper of `program` holding a process that is not the
// helper itself: a runner at work with what it started.
pid_t helperGroupWithMore(pid_t program, const std::string& mark) {
  for (pid_t pid : processesMarked(mark)) {
    auto member = processEntry(pid);
    if (!member || member->pid == member->group) continue;
    auto leader = processEntry(member->group);
    if (leader && leader->parent == program) return member->group;
  }
  return 0;
}

// A plugin runner that leaves one more process in its group, one that stays
// on SIGTERM, and never answers: the program stops it at its time limit, and
// then starts the next one.
const char* const standInRunner =
    "#!/bin/sh\n"
    "sh -c 'trap \"\" TERM; exec sleep 611' &\n"
    "exec sleep 612\n";

struct HelperEnding {
  const char* name;
  bool serverKilled;  // else SIGTERM
};

// Ended by the session, and by its X server's end (the toolkit then ends the
// program with exit()), while a runner works.
const HelperEnding helperEndings[] = {
    {"SIGTERM", false},
    {"the X server killed", true},
};

TEST(SwivaneEndingX11Test, HelpersEndWithTheProgramAndSoDoesWhatTheyStartedInTheirProcessGroups) {
  // The bundle: a copy of the program (it finds its helpers beside its own
  // file), its helpers, its plugins, and the stand-in runner.
  bridgetest::TempFolder bundle;
  const fs::path bin = fs::canonical(bundle.make("bin"));
  const fs::path built = fs::path(VELKOR_SWIVANE).parent_path();
  fs::create_directory_symlink(built.parent_path() / "share", bin.parent_path() / "share");
  for (const auto& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name != "Swivane" && name != "VelkorPluginHost") fs::create_symlink(entry.path(), bin / name);
  }
  fs::copy_file(VELKOR_SWIVANE, bin / "Swivane");
  std::ofstream(bin / "VelkorPluginHost") << standInRunner;
  fs::permissions(bin / "VelkorPluginHost", fs::perms::owner_all);

  for (const auto& ending : helperEndings) {
    SCOPED_TRACE(ending.name);
    // What this run starts, and only that, carries the mark.
    const std::string mark = "VELKOR_ENDING_MARK=" + Uuid::random().text();
    std::vector<std::string> changes = {mark};
    std::unique_ptr<xharness::XTestDisplay> own;
    if (ending.serverKilled) {
      auto display = xharness::XTestDisplay::start();
      ASSERT_TRUE(display.ok()) << display.error();
      own = std::move(display.value());
      changes.push_back("DISPLAY=" + own->name());
    }
    SwivaneProcess swivane((bin / "Swivane").string());
    ASSERT_TRUE(swivane.start({}, changes));
    pid_t group = 0;
    ASSERT_TRUE(waitUntil([&] { return (group = helperGroupWithMore(swivane.pid(), mark)) != 0; }, 20s))
        << "no runner at work; standard error: " << swivane.errorsUntil("\n", 200ms);

    if (ending.serverKilled)
      ASSERT_EQ(::kill(own->serverPid(), SIGKILL), 0);
    else
      ASSERT_EQ(::kill(swivane.pid(), SIGTERM), 0);
    auto ended = swivane.child().wait(10s);
    ASSERT_TRUE(ended) << "still running; standard error: " << swivane.errorsUntil("\n", 200ms);
    if (!ending.serverKilled) EXPECT_EQ(*ended, ExitStatus::exited(0));

    // SIGKILL went out before the program's end; the kernel takes a moment.
    std::string left;
    EXPECT_TRUE(waitUntil(
        [&] {
          left.clear();
          for (pid_t pid : processesMarked(mark))
            left += std::to_string(pid) + ": " + procText("/proc/" + std::to_string(pid) + "/cmdline") + "; ";
          return left.empty();
        },
        2s))
        << left << " left of the run, the runner's group " << group << (processEntry(group) ? " among them" : "")
        << "; it ended " << (ended->kind == ExitStatus::Kind::exited ? "with status " : "by signal ") << ended->code
        << "; standard error: " << swivane.errorsUntil("\n", 200ms);
    if (own) own->stop();
  }
}

}  // namespace
}  // namespace velkor
