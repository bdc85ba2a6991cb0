// The real browser host between a scripted extension (Python, frames over
// pipes) and the real coordinator. The host checks that its server is the
// "Swivane" beside its own executable: the bundle here is a folder with a copy
// of the host and "Swivane" naming this test program, which serves the bridge.
// The last test runs the host against the real application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <thread>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "foundation/ChildProcess.h"
#include "foundation/EventMainLoop.h"
#include "foundation/Files.h"
#include "foundation/UniqueFd.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "support/BridgeTestSupport.h"
#include "support/JpegSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

constexpr const char* hostPython = "/usr/bin/python3";
// The test extension's identifier, fixed by the key in its manifest.
const std::string extension = "ejlnibaniifeepfeloejbnnfejcahedm";
const std::string failureLine = "Velkor browser connection failed.\n";

struct HostRig : ::testing::Test {
  ProcKernelProcessInfo kernel;
  EventMainLoop loop;
  TempFolder root;
  TempFolder runtime;  // short: socket paths live below it
  std::string bin = root.make("bin");
  std::string home = root.make("home");
  std::string data = root.make("data");
  BridgeKey key{};
  BrowserBridgePaths paths;
  std::shared_ptr<BrowserBridgeCoordinator> coordinator;
  ProcessIdentity self = *ProcessIdentityResolver::identity(kernel, ::getpid(), std::nullopt);

  void SetUp() override {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(3 * i + 1);
    loop.addTimer(0.02, true, true, [] {});
    std::filesystem::copy_file(VELKOR_BROWSER_HOST, bin + "/VelkorBrowserHost");
    ASSERT_EQ(::symlink(self.executable.c_str(), (bin + "/Swivane").c_str()), 0);
    paths = BrowserBridgePaths{data + "/Swivane", home, bin, runtime.path()};
    auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, paths.dataFolder, home, bin);
    ASSERT_TRUE(setup.register_(extension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  }
  void TearDown() override {
    if (coordinator) coordinator->detachFromLoop();
  }
  void startBridge() {
    ASSERT_TRUE(FileSystem::createPrivateDirectory(paths.locatorFolder(), ::getuid()).ok());
    auto made = BrowserBridgeCoordinator::make(
        paths.locatorFolder(), paths.socketRoot, bin + "/VelkorBrowserHost",
        BrowserBridgeLauncher::configuredPairings(paths),
        [this] {
          return std::vector<BrowserBridgeBrowserProcess>{{self, "org.chromium.Chromium", "Chromium"}};
        },
        loop, kernel);
    ASSERT_TRUE(made.ok()) << toString(made.error());
    coordinator = *made;
    coordinator->start();
  }
  void pumpUntil(const std::function<bool()>& done, double seconds = 20) {
    const double until = BrowserBridgeWire::uptime() + seconds;
    loop.runNested([&] { return done() || BrowserBridgeWire::uptime() > until; });
  }
  std::vector<std::string> environment() const {
    return {"HOME=" + home,
            "XDG_DATA_HOME=" + data,
            "XDG_CONFIG_HOME=" + root.path() + "/config",
            "XDG_RUNTIME_DIR=" + runtime.path(),
            "PATH=/usr/bin:/bin",
            "QT_QPA_PLATFORM=offscreen"};
  }
  // The scripted extension runs in the background while the test serves the
  // bridge; the result is its report.
  std::future<Json> extensionSide(Json script) {
    script["host"] = bin + "/VelkorBrowserHost";
    if (!script.contains("args")) script["args"] = Json::array({"chrome-extension://" + extension + "/"});
    script["secret"] = BrowserBridgeAuthentication::hex(key);
    if (!script.contains("mode")) script["mode"] = "bridge";
    const std::string file = root.path() + "/script-" + std::to_string(scripts++) + ".json";
    std::ofstream(file) << script.dump();
    auto env = environment();
    return std::async(std::launch::async, [file, env] {
      auto child =
          ChildProcess::spawn(SpawnOptions{{hostPython, bridgetest::fixture("bridge/extension_side.py"), file}, env});
      if (!child.ok()) return Json();
      auto out = child->communicate("", CommunicateOptions{1 << 20, std::chrono::milliseconds(60'000)});
      if (!out.ok()) return Json();
      return Json::parse(out->standardOutput, nullptr, false);
    });
  }
  Json finish(std::future<Json>& side, double seconds = 40) {
    pumpUntil([&] { return side.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, seconds);
    return side.get();
  }
  const std::vector<BrowserBridgeTab>* onlyTabs() {
    if (!coordinator || coordinator->sessions().size() != 1) return nullptr;
    return coordinator->state().tabs(coordinator->sessions().begin()->first);
  }
  int scripts = 0;
};

Json twoTabs() {
  return Json::array({{{"id", 7},
                       {"windowId", 900},
                       {"title", "Docs"},
                       {"url", "https://example.org/"},
                       {"active", true},
                       {"bounds", {0, 0, 800, 600}}},
                      {{"id", 8},
                       {"windowId", 900},
                       {"title", "Mail"},
                       {"url", "https://mail.example.org/"},
                       {"active", false},
                       {"bounds", {0, 0, 800, 600}}}});
}

TEST_F(HostRig, RelaysListPreviewAndActivateBetweenExtensionAndCoordinator) {
  startBridge();
  bool connected = false;
  coordinator->onConnect = [&] { connected = true; };
  auto side = extensionSide({{"tabs", twoTabs()}, {"preview", bridgetest::jpegDataURL(40, 30)}});
  pumpUntil([&] { return connected; });
  ASSERT_TRUE(connected);
  coordinator->refresh();
  pumpUntil([&] { return onlyTabs() && !onlyTabs()->empty(); });
  ASSERT_TRUE(onlyTabs());
  ASSERT_EQ(onlyTabs()->size(), 2u);
  EXPECT_EQ((*onlyTabs())[0].title, "Docs");
  const auto& [id, channel] = *coordinator->sessions().begin();
  std::string token;
  for (int i = 0; i < 32; ++i) token += "ab";  // the scripted extension's snapshot
  BrowserBridgeSelection selection{id, channel->connection.browser, token, 8};
  std::optional<BrowserCapturedPreview> thumbnail;
  std::optional<BrowserBridgeActivation> activation;
  coordinator->preview(selection, [&](std::optional<BrowserCapturedPreview> preview) {
    thumbnail = preview;
    coordinator->activate(selection, true, [&](BrowserBridgeActivation result) { activation = result; });
  });
  pumpUntil([&] { return activation.has_value(); });
  EXPECT_EQ(activation, BrowserBridgeActivation::focused);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->image.width, 40);
  coordinator->stop();  // the relay has no normal end: the host leaves with status 1
  Json seen = finish(side);
  EXPECT_TRUE(seen["proofOk"]) << seen.dump();
  EXPECT_TRUE(seen["ready"]);
  ASSERT_EQ(seen["requests"].size(), 3u) << seen.dump();
  EXPECT_EQ(seen["requests"][0]["type"], "list-tabs");
  EXPECT_EQ(seen["requests"][1], Json({{"type", "preview-tab"},
                                       {"id", seen["requests"][1]["id"]},
                                       {"snapshot", selection.snapshot},
                                       {"tabId", 8}}));
  EXPECT_EQ(seen["requests"][2]["type"], "activate-tab");
  EXPECT_EQ(seen["requests"][2]["requireWindow"], true);
  EXPECT_EQ(seen["status"], 1);
  EXPECT_EQ(seen["stderr"], failureLine);
}

// A title or address that is within the host's character limit but over the
// application's byte limit would empty the browser's whole tab search.
TEST_F(HostRig, LongTitlesAndAddressesReachTheApplicationWithinItsByteLimits) {
  startBridge();
  bool connected = false;
  coordinator->onConnect = [&] { connected = true; };
  std::string thumbs;
  for (int i = 0; i < 600; ++i) thumbs += "\U0001F44D\U0001F3FD";  // one character, 8 bytes
  Json tabs = twoTabs();
  tabs[0]["title"] = thumbs;
  tabs[0]["url"] = "https://example.org/" + thumbs + thumbs + thumbs + thumbs;
  auto side = extensionSide({{"tabs", tabs}});
  pumpUntil([&] { return connected; });
  coordinator->refresh();
  pumpUntil([&] { return onlyTabs() && !onlyTabs()->empty(); });
  ASSERT_TRUE(onlyTabs());
  ASSERT_EQ(onlyTabs()->size(), 2u);
  const auto& tab = (*onlyTabs())[0];
  EXPECT_LE(tab.title.size(), 2000u);
  EXPECT_EQ(tab.title.size(), 2000u - 2000u % 8);
  EXPECT_LE(tab.url.size(), 8192u);
  EXPECT_EQ(tab.url.rfind("https://example.org/\U0001F44D", 0), 0u);
  coordinator->stop();
  finish(side);
}

TEST_F(HostRig, BrokenRepliesAndOversizeFramesEndTheHostWithItsLine) {
  startBridge();
  struct Case {
    const char* name;
    Json replies;
  };
  for (const Case& c :
       {Case{"malformed list", {{"list-tabs", "malformed"}}}, Case{"oversize frame", {{"list-tabs", "oversize"}}}}) {
    SCOPED_TRACE(c.name);
    bool connected = false;
    coordinator->onConnect = [&] { connected = true; };
    auto side = extensionSide({{"tabs", twoTabs()}, {"replies", c.replies}});
    pumpUntil([&] { return connected; });
    ASSERT_TRUE(connected);
    coordinator->refresh();
    Json seen = finish(side);
    EXPECT_EQ(seen["status"], 1);
    EXPECT_EQ(seen["stderr"], failureLine);
    // The coordinator lost the connection and kept no tabs.
    pumpUntil([&] { return coordinator->sessions().empty(); }, 5);
    EXPECT_TRUE(coordinator->sessions().empty());
  }
}

TEST_F(HostRig, ClosedExtensionPortEndsTheHostWhileItWaitsForTheApplication) {
  startBridge();
  bool connected = false;
  coordinator->onConnect = [&] { connected = true; };
  auto side = extensionSide({{"closeAfterReady", true}});
  pumpUntil([&] { return connected; });
  Json seen = finish(side);
  EXPECT_TRUE(seen["ready"]);
  // Seen at once, not at the next request (none ever comes here).
  EXPECT_LT(seen["exitAfterClose"].get<double>(), 5.0);
  EXPECT_EQ(seen["status"], 1);
  // The application sees the host hang up by itself, before any request (a
  // browser that quit must not stay listed with its tabs).
  pumpUntil([&] { return coordinator->sessions().empty(); }, 5);
  EXPECT_TRUE(coordinator->sessions().empty());
  // And its next request finds the connection gone.
  coordinator->refresh();
  pumpUntil([&] { return coordinator->sessions().empty(); }, 1);
  EXPECT_TRUE(coordinator->sessions().empty());
}

// Started without a browser's words (a person trying it from a shell), the
// host says after its line what it is and how it is started.
TEST_F(HostRig, StartUpFailuresWriteTheLineAndReadNothing) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string said;
  };
  const std::string byHand =
      "VelkorBrowserHost is started by a browser, not by hand: the Velkor extension starts it through the "
      "native-messaging manifest that Swivane writes when you choose Create Connection\u2026 on the Browser tab of "
      "its settings. See VelkorBrowserHost --help.\n";
  for (const Case& c : {Case{"no argument", {}, failureLine + byHand},
                        Case{"unpaired origin", {"chrome-extension://abcdefghijklmnopabcdefghijklmnop/"}, failureLine},
                        Case{"origin without slash", {"chrome-extension://" + extension}, failureLine},
                        Case{"firefox, wrong manifest", {"/nowhere.json", "browser-tabs@velkor.local"}, failureLine}}) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> argv{bin + "/VelkorBrowserHost"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto child = ChildProcess::spawn(SpawnOptions{argv, environment()});
    ASSERT_TRUE(child.ok());
    // Standard input stays open and unread: the host must not wait on it.
    auto status = child->wait(std::chrono::milliseconds(10'000));
    ASSERT_TRUE(status.ok());
    EXPECT_EQ(*status, ExitStatus::exited(1));
    EXPECT_EQ(*child->readSome(ChildProcess::Stream::standardError, 4096, std::chrono::milliseconds(1000)), c.said);
  }
}

TEST_F(HostRig, HandshakeRefusalsEndTheRun) {
  struct Case {
    const char* name;
    Json script;
  };
  for (const Case& c :
       {Case{"wrong proof", {{"badProof", true}}}, Case{"unknown mode", {{"mode", "tabs"}}},
        Case{"version 2", {{"hello", {{"version", 2}}}}}, Case{"short nonce", {{"nonce", std::string(63, 'a')}}}}) {
    SCOPED_TRACE(c.name);
    auto side = extensionSide(c.script);
    Json seen = finish(side);
    EXPECT_FALSE(seen["ready"]);
    EXPECT_EQ(seen["status"], 1);
    EXPECT_EQ(seen["stderr"], failureLine);
  }
  // An upper-case nonce is accepted; the host's proof covers it as sent. No
  // application runs, so the run ends after the handshake.
  auto side = extensionSide({{"nonce", std::string(64, 'C')}});
  Json seen = finish(side);
  EXPECT_TRUE(seen["proofOk"]);
  EXPECT_FALSE(seen["ready"]);
  EXPECT_EQ(seen["status"], 1);
}

// Picker mode (a hello without "mode") needs no application; a list the
// extension refuses ends the run before any window shows.
TEST_F(HostRig, PickerModeEndsWithoutAWindowWhenTheListFails) {
  for (const char* how : {"error", "malformed"}) {
    SCOPED_TRACE(how);
    auto side = extensionSide({{"mode", nullptr}, {"tabs", twoTabs()}, {"replies", {{"list-tabs", how}}}});
    Json seen = finish(side);
    EXPECT_TRUE(seen["proofOk"]);
    ASSERT_EQ(seen["requests"].size(), 1u) << seen.dump();
    EXPECT_EQ(seen["requests"][0], Json({{"type", "list-tabs"}, {"id", "list"}}));
    EXPECT_EQ(seen["status"], 1);
    EXPECT_EQ(seen["stderr"], failureLine);
  }
}

// A browser started outside the graphical session (no display at all) asks
// for the picker: the host cannot show it and ends with its own line, not by
// a signal with the toolkit's messages.
TEST_F(HostRig, PickerModeWithoutADisplayEndsWithTheLine) {
  auto side =
      extensionSide({{"mode", nullptr},
                     {"tabs", twoTabs()},
                     {"env", {{"QT_QPA_PLATFORM", nullptr}, {"DISPLAY", nullptr}, {"WAYLAND_DISPLAY", nullptr}}}});
  Json seen = finish(side);
  EXPECT_TRUE(seen["proofOk"]);
  EXPECT_EQ(seen["status"], 1) << seen.dump();
  EXPECT_EQ(seen["stderr"], failureLine);
}

TEST_F(HostRig, ReachesTheRealApplicationBesideIt) {
  // The real bundle: Swivane and the host side by side in the build's bin.
  std::string realBin = std::filesystem::path(VELKOR_SWIVANE).parent_path();
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, paths.dataFolder, home, realBin);
  ::unlink(setup.manifestPath.c_str());
  ASSERT_TRUE(setup.register_(extension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  std::string config = root.make("config");
  ::mkdir((config + "/Swivane").c_str(), 0700);
  std::ofstream(config + "/Swivane/local.swivane.app.json") << R"({"browser.search.keepConnected":true})";
  ::chmod((config + "/Swivane/local.swivane.app.json").c_str(), 0600);
  std::ofstream(root.path() + "/scenario.json")
      << R"({"applications":[{"pid":)" << ::getpid() << R"(,"bundleId":"chromium","name":"Chromium"}]})";
  auto swivane = ChildProcess::spawn(
      SpawnOptions{{VELKOR_SWIVANE, "--sim-scenario", root.path() + "/scenario.json"}, environment()});
  ASSERT_TRUE(swivane.ok());
  // A simulated run publishes under its own name, never where a display's
  // instance does: a host reaches it only when pointed at it.
  const std::string run = "sim-" + std::to_string(swivane->pid());
  const std::string record = paths.locatorFolder() + "/" + run + "/BrowserBridge.json";
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a real process starting up
  }
  EXPECT_TRUE(std::filesystem::exists(record));
  EXPECT_FALSE(std::filesystem::exists(paths.locatorFolder() + "/BrowserBridge.json"));
  struct Case {
    const char* name;
    Json env;
    bool reaches;
    bool answersHello = true;  // a host told nonsense ends before its proof
  };
  for (const Case& c : {Case{"pointed at the run", {{"VELKOR_SIM_RUN", run}}, true},
                        Case{"looking for the instance", Json::object(), false},
                        Case{"pointed at a path, not a run's name", {{"VELKOR_SIM_RUN", run + "/."}}, false, false}}) {
    SCOPED_TRACE(c.name);
    Json script = {{"maxRequests", 0}};
    script["host"] = realBin + "/VelkorBrowserHost";
    script["args"] = Json::array({"chrome-extension://" + extension + "/"});
    script["secret"] = BrowserBridgeAuthentication::hex(key);
    script["mode"] = "bridge";
    script["env"] = c.env;
    const std::string file = root.path() + "/real.json";
    std::ofstream(file) << script.dump();
    auto child = ChildProcess::spawn(
        SpawnOptions{{hostPython, bridgetest::fixture("bridge/extension_side.py"), file}, environment()});
    ASSERT_TRUE(child.ok());
    auto out = child->communicate("", CommunicateOptions{1 << 20, std::chrono::milliseconds(30'000)});
    ASSERT_TRUE(out.ok());
    Json seen = Json::parse(out->standardOutput, nullptr, false);
    EXPECT_EQ(seen["proofOk"], c.answersHello) << out->standardOutput;
    EXPECT_EQ(seen["ready"], c.reaches) << out->standardOutput;
    if (!c.reaches) EXPECT_EQ(seen["stderr"], failureLine) << out->standardOutput;
  }
  swivane->terminate(std::chrono::milliseconds(2000));
}

// A real browser: Chromium loads the unpacked test extension, starts the host
// through the manifest the application's set-up installed in its profile, and
// the extension lists its own tab to the bridge.
TEST_F(HostRig, ChromiumExtensionListsItsOwnTabThroughTheHost) {
  std::string extensionFolder = root.make("extension");
  for (const auto& entry : std::filesystem::directory_iterator(bridgetest::fixture("browser_extension"))) {
    std::filesystem::copy_file(entry.path(), extensionFolder + "/" + entry.path().filename().string());
  }
  std::ofstream(extensionFolder + "/pairing.json") << Json{{"secret", BrowserBridgeAuthentication::hex(key)}}.dump();
  ASSERT_TRUE(std::filesystem::exists(home + "/.config/chromium/NativeMessagingHosts/local.velkor.browser_host.json"));

  // The browser's identity as it is when a host connects: /usr/bin/chromium
  // is a script that replaces itself with the browser.
  int32_t browser = 0;
  ASSERT_TRUE(FileSystem::createPrivateDirectory(paths.locatorFolder(), ::getuid()).ok());
  auto made = BrowserBridgeCoordinator::make(
      paths.locatorFolder(), paths.socketRoot, bin + "/VelkorBrowserHost",
      BrowserBridgeLauncher::configuredPairings(paths),
      [&] {
        std::vector<BrowserBridgeBrowserProcess> running;
        auto identity = ProcessIdentityResolver::identity(kernel, browser, std::nullopt);
        if (identity) running.push_back({*identity, "org.chromium.Chromium", "Chromium"});
        return running;
      },
      loop, kernel);
  ASSERT_TRUE(made.ok());
  coordinator = *made;
  coordinator->onConnect = [this] { coordinator->refresh(); };
  coordinator->start();

  // The browser's output (and its hosts', which inherit it) goes to a file:
  // a pipe nobody reads while the test waits could fill and stall it.
  const std::string log = root.path() + "/chromium.log";
  UniqueFd logFile(::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600));
  ASSERT_TRUE(logFile.valid());
  SpawnOptions options{
      {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh", "/usr/bin/chromium", "--headless=new", "--no-sandbox",
       "--user-data-dir=" + home + "/.config/chromium", "--load-extension=" + extensionFolder,
       "--disable-extensions-except=" + extensionFolder, "--no-first-run", "--disable-gpu",
       "--disable-features=DisableLoadExtensionCommandLineSwitch", "about:blank"},
      environment()};
  // The browser's scratch folders go with the test's, not into /tmp for good.
  options.environment->push_back("TMPDIR=" + root.path());
  options.standardOutput = logFile.get();
  auto chromium = ChildProcess::spawn(options);
  ASSERT_TRUE(chromium.ok());
  browser = chromium->pid();
  const std::string page = "chrome-extension://" + extension + "/page.html";
  double lastAsked = 0;
  auto listsPage = [&] {
    if (const auto* tabs = onlyTabs()) {
      for (const auto& tab : *tabs) {
        if (tab.url == page && tab.title == "Velkor test page") return true;
      }
    }
    // The page may open (or get its title) after the first list: ask again
    // now and then; each answer is a new snapshot.
    if (BrowserBridgeWire::uptime() - lastAsked > 0.5) {
      lastAsked = BrowserBridgeWire::uptime();
      coordinator->refresh();
    }
    return false;
  };
  pumpUntil(listsPage, 60);
  const bool listed = listsPage();
  std::string seen = std::to_string(coordinator->sessions().size()) + " connections;";
  if (const auto* tabs = onlyTabs()) {
    for (const auto& tab : *tabs) seen += " " + tab.url + " (" + tab.title + ")";
  }
  coordinator->stop();
  chromium->terminate(std::chrono::milliseconds(3000));
  auto read = FileSystem::readFile(log, 1 << 20);
  std::string output = read ? *read : std::string();
  if (output.size() > 8192) output = output.substr(output.size() - 8192);
  EXPECT_TRUE(listed) << seen << "\n" << output;
}

}  // namespace
}  // namespace velkor
