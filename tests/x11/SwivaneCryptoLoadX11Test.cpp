// The real program keeps the crypto library out of memory until it needs it:
// started with a stored pairing and its browser bridge published, and after
// a switcher session, it has no libcrypto mapped; a browser host's handshake
// then brings the library in and completes.
#include <sys/stat.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Files.h"
#include "foundation/Json.h"
#include "support/BridgeTestSupport.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

const std::string extension = "abcdefghijklmnopabcdefghijklmnop";

bool mapsCrypto(pid_t pid) {
  auto maps = FileSystem::readFile("/proc/" + std::to_string(pid) + "/maps", 16 << 20);
  EXPECT_TRUE(maps) << "the program's maps could not be read";
  return maps && maps->find("/libcrypto.so") != std::string::npos;
}

TEST(SwivaneCryptoLoad, TheLibraryIsMappedOnlyOnceABrowserAuthenticates) {
  // The bundle: a copy of the program (it finds its helpers beside its own
  // file), its helpers, and a browser host that is the Python bridge client.
  bridgetest::TempFolder bundle;
  const fs::path bin = fs::canonical(bundle.make("bin"));
  const fs::path built = fs::path(VELKOR_SWIVANE).parent_path();
  for (const auto& entry : fs::directory_iterator(built)) {
    const std::string name = entry.path().filename().string();
    if (name != "Swivane" && name != "VelkorBrowserHost") fs::create_symlink(entry.path(), bin / name);
  }
  fs::copy_file(VELKOR_SWIVANE, bin / "Swivane");
  fs::create_symlink(fs::canonical("/usr/bin/python3"), bin / "VelkorBrowserHost");

  SwivaneProcess swivane((bin / "Swivane").string());
  const std::string home = (swivane.home() / "home").string();
  fs::create_directories(home);
  BridgeKey key{};
  for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(5 * i + 11);
  auto setup = BrowserAdapterSetup::make(ChromiumAdapter::chromium, (swivane.home() / "data" / "Swivane").string(),
                                         home, bin.string());
  ASSERT_TRUE(setup.register_(extension, std::vector<uint8_t>(key.begin(), key.end())).ok());
  swivane.writeSettings(R"({"browser.search.keepConnected":true})");
  ::chmod((swivane.home() / "config" / "Swivane" / "local.swivane.app.json").c_str(), 0600);

  // This test process is the running browser the host descends from: it
  // owns a managed window of the browser's class.
  auto x = connect();
  ASSERT_TRUE(x);
  xcb_connection_t* c = x->raw();
  const xcb_window_t browser = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, browser, x->root(), 40, 40, 300, 200, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  const std::string windowClass("chromium\0Chromium\0", 18);
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, browser, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8,
                      static_cast<uint32_t>(windowClass.size()), windowClass.data());
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, browser, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 7, "Browser");
  xcb_map_window(c, browser);
  xcb_flush(c);
  ASSERT_TRUE(waitUntil(
      [&] {
        auto managed = managedWindows();
        return std::find(managed.begin(), managed.end(), browser) != managed.end();
      },
      5000ms));

  ASSERT_TRUE(swivane.start({}, {"HOME=" + home}));
  ASSERT_TRUE(swivane.waitReady());
  const std::string locator = (swivane.home() / "data" / "Swivane" / "BrowserBridge").string();
  ASSERT_TRUE(waitUntil([&] { return fs::exists(locator + "/BrowserBridge.json"); }, 10'000ms)) << swivane.errors();
  EXPECT_FALSE(mapsCrypto(swivane.pid())) << "libcrypto is mapped before any browser authenticated";

  // The program lists the browser's window in its own time: a refused
  // connection is tried again.
  std::string outcome = "no client ran";
  const Json input = {{"identifier", extension}, {"secret", BrowserBridgeAuthentication::hex(key)}};
  ASSERT_TRUE(waitUntil(
      [&] {
        auto client = ChildProcess::spawn(
            SpawnOptions{{(bin / "VelkorBrowserHost").string(), bridgetest::fixture("bridge/bridge_client.py"),
                          "handshake", locator, (bin / "Swivane").string()},
                         std::nullopt});
        if (!client) return false;
        auto out = client->communicate(input.dump());
        if (!out) return false;
        outcome = out->standardOutput + out->standardError;
        const Json answer = Json::parse(out->standardOutput, nullptr, false);
        return answer.is_object() && answer.value("handshake", "") == "ok";
      },
      20'000ms))
      << outcome << swivane.errors();
  EXPECT_TRUE(mapsCrypto(swivane.pid())) << "the handshake ran without libcrypto";
}

}  // namespace
}  // namespace velkor
