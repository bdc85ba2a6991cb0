// The program as composed: Swivane on a simulated desktop, with a stored
// pairing and "browser.search.keepConnected", publishes its bridge and a
// Python client started by the listed browser completes the handshake.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/ChildProcess.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

const std::string extension = "abcdefghijklmnopabcdefghijklmnop";

struct BridgeStart {
  const char* name;
  mode_t umask;
  mode_t dataFolder;  // what an earlier start left; 0700 as the pairing made it
};

class SwivaneBrowserBridge : public ::testing::TestWithParam<BridgeStart> {};

// Whatever the umask, and over a data folder an earlier version made under a
// group-friendly umask, the program's folders are private and the bridge
// restores its connection.
TEST_P(SwivaneBrowserBridge, StartsAtLaunchAndAcceptsTheBrowserHost) {
  const BridgeStart& c = GetParam();
  TempFolder root;
  std::string home = root.make("home");
  std::string config = root.make("config");
  std::string data = root.make("data");
  TempFolder runtimeFolder;  // short enough for socket paths below it
  std::string runtime = runtimeFolder.path();
  std::string bin = root.make("bin");
  // The bundle: the program, and a browser host that is the Python client.
  std::filesystem::copy_file(VELKOR_SWIVANE, bin + "/Swivane");
  ASSERT_EQ(::symlink(std::filesystem::canonical("/usr/bin/python3").c_str(), (bin + "/VelkorBrowserHost").c_str()), 0);

  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(i + 40);
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, data + "/Swivane", home, bin);
  ASSERT_TRUE(setup.register_(extension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  ASSERT_EQ(::chmod((data + "/Swivane").c_str(), c.dataFolder), 0);

  ::mkdir((config + "/Swivane").c_str(), 0700);
  std::ofstream(config + "/Swivane/local.swivane.app.json") << R"({"browser.search.keepConnected":true})";
  ::chmod((config + "/Swivane/local.swivane.app.json").c_str(), 0600);
  // This test process is the running browser the host descends from.
  std::ofstream(root.path() + "/scenario.json")
      << R"({"applications":[{"pid":)" << ::getpid() << R"(,"bundleId":"chromium","name":"Chromium"}]})";

  std::vector<std::string> environment = {"HOME=" + home, "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data,
                                          "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};
  const mode_t before = ::umask(c.umask);  // the program's, from its start
  auto swivane = ChildProcess::spawn(
      SpawnOptions{{bin + "/Swivane", "--sim-scenario", root.path() + "/scenario.json"}, environment});
  ::umask(before);
  ASSERT_TRUE(swivane.ok());
  // A simulated run's record is its own, beside where a display's instance
  // publishes.
  const std::string locator = data + "/Swivane/BrowserBridge/sim-" + std::to_string(swivane->pid());
  const std::string record = locator + "/BrowserBridge.json";
  for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // a real process starting up
  }
  if (!std::filesystem::exists(record)) {
    swivane->terminate(std::chrono::milliseconds(500));
    FAIL() << *swivane->readSome(ChildProcess::Stream::standardError, 4096, std::chrono::milliseconds(100));
  }
  EXPECT_FALSE(std::filesystem::exists(data + "/Swivane/BrowserBridge/BrowserBridge.json"));
  auto published = Json::parse(*FileSystem::readFile(record, 4096));
  EXPECT_EQ(published["pid"], swivane->pid());
  EXPECT_EQ(std::string(published["path"]).rfind(runtime + "/vkb-", 0), 0u);
  for (const std::string& folder : {data + "/Swivane", data + "/Swivane/BrowserBridge", locator, config + "/Swivane"}) {
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0) << folder;
    EXPECT_EQ(st.st_mode & 07777, 0700u) << folder;
  }

  auto client =
      ChildProcess::spawn(SpawnOptions{{bin + "/VelkorBrowserHost", bridgetest::fixture("bridge/bridge_client.py"),
                                        "handshake", locator, bin + "/Swivane"},
                                       std::nullopt});
  ASSERT_TRUE(client.ok());
  Json input = {{"identifier", extension}, {"secret", BrowserBridgeAuthentication::hex(key)}};
  auto out = client->communicate(input.dump());
  ASSERT_TRUE(out.ok());
  EXPECT_EQ(Json::parse(out->standardOutput, nullptr, false).value("handshake", ""), "ok")
      << out->standardOutput << out->standardError;
  swivane->terminate(std::chrono::milliseconds(2000));
}

INSTANTIATE_TEST_SUITE_P(Umasks, SwivaneBrowserBridge,
                         ::testing::Values(BridgeStart{"umask 022", 022, 0700},
                                           BridgeStart{"umask 002, data folder left 0775", 002, 0775}),
                         [](const auto& info) {
                           return std::string(info.param.umask == 002 ? "GroupUmask" : "UsualUmask");
                         });

}  // namespace
}  // namespace velkor
