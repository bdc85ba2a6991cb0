// The program as composed, on a simulated desktop, with its bridge serving a
// scripted browser host (Python, over the real socket): when a new tab list
// arrives while the switcher is open, the tray's selected tab moves onto its
// row of the new snapshot and the cached picture of the old one is dropped.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>

#include "app/SwivaneApplication.h"
#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeWire.h"
#include "browser_tabs/BrowserTabs.h"
#include "foundation/ChildProcess.h"
#include "foundation/Json.h"
#include "support/BridgeTestSupport.h"
#include "support/ScopedEnvironment.h"
#include "support/JpegSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

const std::string followExtension = "abcdefghijklmnopabcdefghijklmnop";

Json followTabList(const std::string& token, std::vector<int> ids) {
  Json tabs = Json::array();
  for (int id : ids) {
    tabs.push_back({{"id", id},
                    {"windowId", 1},
                    {"title", "Tab " + std::to_string(id)},
                    {"url", "https://example.org/" + std::to_string(id)},
                    {"active", id == 7}});
  }
  return {
      {"type", "result"}, {"id", "$id"}, {"result", {{"snapshot", token}, {"tabs", tabs}, {"completeWindows", false}}}};
}

TEST(SwivaneBrowserTabs, ANewSnapshotCarriesTheSelectedTabAndDropsOldPictures) {
  TempFolder root;
  TempFolder runtime;  // short: the bridge's socket lives below it
  const std::string home = root.make("home");
  const std::string config = root.make("config");
  const std::string data = root.make("data");
  test::ScopedEnvironment environment;
  environment.set("HOME", home);
  environment.set("XDG_CONFIG_HOME", config);
  environment.set("XDG_DATA_HOME", data);
  environment.set("XDG_RUNTIME_DIR", runtime.path());
  environment.set("QT_QPA_PLATFORM", "offscreen");

  // The program finds its browser host beside its executable (this test
  // program): there it is the Python interpreter that runs the scripted host.
  const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe");
  const std::string host = (self.parent_path() / BrowserAdapterSetup::hostProgram).string();
  const std::string python = std::filesystem::canonical("/usr/bin/python3").string();
  std::error_code unused;
  if (std::filesystem::read_symlink(host, unused) != python) {
    const std::string made = host + "." + std::to_string(::getpid());
    ASSERT_EQ(::symlink(python.c_str(), made.c_str()), 0);
    ASSERT_EQ(::rename(made.c_str(), host.c_str()), 0);
  }

  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(2 * i + 5);
  auto setup =
      BrowserAdapterSetup::make(ChromiumAdapter::chromium, data + "/Swivane", home, self.parent_path().string());
  ASSERT_TRUE(setup.register_(followExtension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  ::mkdir((config + "/Swivane").c_str(), 0700);
  std::ofstream(config + "/Swivane/local.swivane.app.json") << R"({"browser.search.keepConnected":true})";
  ::chmod((config + "/Swivane/local.swivane.app.json").c_str(), 0600);
  // This test process is the browser the host descends from.
  const int32_t browserPID = ::getpid();
  std::ofstream(root.path() + "/scenario.json")
      << R"({"applications":[{"pid":)" << browserPID << R"(,"bundleId":"chromium","name":"Chromium"}],)"
      << R"("windows":[{"id":1030,"pid":)" << browserPID
      << R"(,"title":"Chromium","spaces":[1],"frame":[100,100,800,600]}]})";

  auto app = SwivaneApplication::open({"Swivane", "--sim-scenario", root.path() + "/scenario.json"});
  ASSERT_TRUE(app);
  auto pump = [&](const std::function<bool()>& done, double seconds = 20) {
    const double until = BrowserBridgeWire::uptime() + seconds;
    app->loop().runNested([&] { return done() || BrowserBridgeWire::uptime() > until; });
    return done();
  };
  // A simulated run's own record: this process is the run.
  const std::string locator = data + "/Swivane/BrowserBridge/sim-" + std::to_string(::getpid());
  ASSERT_TRUE(pump([&] { return std::filesystem::exists(locator + "/BrowserBridge.json"); }));

  // The host's script: the tab list of the session's start, the picture of
  // the background tab, then the next snapshots.
  const std::string first(64, 'a'), second(64, 'b'), third(64, 'c');
  Json picture = {
      {"type", "result"},
      {"id", "$id"},
      {"result", {{"id", 8}, {"image", bridgetest::jpegDataURL(40, 30)}, {"source", "recent"}, {"ageMs", 500}}}};
  Json script = {
      {"identifier", followExtension},
      {"secret", BrowserBridgeAuthentication::hex(key)},
      {"replies",
       {followTabList(first, {7, 8}), picture, followTabList(second, {7, 8, 9}), followTabList(third, {7, 9})}}};
  auto client = ChildProcess::spawn(SpawnOptions{
      {host, bridgetest::fixture("bridge/bridge_client.py"), "serve", locator, self.string()}, std::nullopt});
  ASSERT_TRUE(client.ok());
  ASSERT_TRUE(client->writeInput(script.dump(), std::chrono::milliseconds(5000)).ok());
  client->closeInput();
  auto& tabs = *app->browserTabs();
  auto& switcher = *app->switcher();

  auto profiles = switcher.configuredProfiles();
  ASSERT_FALSE(profiles.empty());
  // The session asks for the tabs at its start, or when the host connects
  // while it is open.
  ASSERT_TRUE(switcher.begin(profiles.front()));
  ASSERT_TRUE(pump([&] { return tabs.browserTabs(browserPID).size() == 2; }));

  // The user steps onto the background tab: its picture is asked for and kept.
  auto rows = tabs.browserTabs(browserPID);
  switcher.setSelectedBrowserTab(rows[1].selection);
  ASSERT_TRUE(pump([&] { return tabs.cachedPreviews() == 1; }));
  ASSERT_TRUE(tabs.backgroundTabPreview(rows[1]));

  // A new snapshot: the selection follows tab 8 to it, the old picture goes.
  tabs.refreshBridge();
  ASSERT_TRUE(pump([&] { return tabs.browserTabs(browserPID).size() == 3; }));
  ASSERT_TRUE(switcher.search().selectedBrowserTab);
  EXPECT_EQ(switcher.search().selectedBrowserTab->snapshot, second);
  EXPECT_EQ(switcher.search().selectedBrowserTab->tabID, 8);
  EXPECT_EQ(tabs.cachedPreviews(), 0u);

  // Tab 8 is gone from the next one: the selection stays as it was.
  tabs.refreshBridge();
  ASSERT_TRUE(pump([&] { return tabs.browserTabs(browserPID).size() == 2; }));
  ASSERT_TRUE(switcher.search().selectedBrowserTab);
  EXPECT_EQ(switcher.search().selectedBrowserTab->snapshot, second);

  switcher.setActive(false);
  app.reset();  // closes the host's connection: the script ends
  auto out = client->communicate("", CommunicateOptions{1 << 20, std::chrono::milliseconds(20'000)});
  ASSERT_TRUE(out.ok());
  Json seen = Json::parse(out->standardOutput.substr(0, out->standardOutput.find('\n')), nullptr, false);
  EXPECT_EQ(seen.value("handshake", ""), "ok") << out->standardOutput << out->standardError;
  ASSERT_EQ(seen["requests"].size(), 4u) << seen.dump();
  EXPECT_EQ(seen["requests"][1]["type"], "preview-tab");
  EXPECT_EQ(seen["requests"][1]["snapshot"], first);
}

}  // namespace
}  // namespace velkor
