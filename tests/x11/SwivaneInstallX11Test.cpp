// `cmake --install` into a fresh prefix, and the installed program run from
// there as a user would: it finds its plugin runner and bundled plugins from
// its own location (every feature is on after the first start), its
// velkorctl beside it reaches it, it has what the build tree has in
// share/velkor (info.json among it), and with no tray on the test display it says
// once how to reach the settings. The menu entry names the installed program.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "foundation/ChildProcess.h"
#include "platform/linux/DisplayName.h"
#include "support/BridgeTestSupport.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

TEST(SwivaneInstall, AnInstalledSwivaneRunsFromItsPrefixWithItsHelpersAndPlugins) {
  // A prefix with a blank in it: the menu entry must quote the path.
  bridgetest::TempFolder root;
  const fs::path prefix = fs::path(root.path()) / "my apps";
  auto install = ChildProcess::spawn(
      SpawnOptions{{"cmake", "--install", VELKOR_BINARY_DIR, "--prefix", prefix.string()}, std::nullopt});
  ASSERT_TRUE(install);
  auto installed = install->communicate("", CommunicateOptions{1 << 20, std::chrono::milliseconds(60'000)});
  ASSERT_TRUE(installed);
  ASSERT_EQ(installed->status, ExitStatus::exited(0)) << installed->standardError;

  for (const char* program :
       {"Swivane", "VelkorPluginHost", "VelkorBrowserHost", "VelkorSafariHelper", "VelkorTrackpadHelper", "velkorctl"})
    EXPECT_TRUE(fs::exists(prefix / "bin" / program)) << program;
  size_t bundled = 0;
  for (const auto& entry : fs::directory_iterator(VELKOR_BUNDLED_PLUGINS)) {
    ++bundled;
    EXPECT_TRUE(fs::exists(prefix / "share/velkor/BundledPlugins" / entry.path().filename())) << entry.path();
  }
  // What the program reads from share/velkor beside the built programs (the
  // plugins, info.json with its version and update settings) is installed as
  // it stands.
  const fs::path builtShare = fs::path(VELKOR_BINARY_DIR) / "share/velkor";
  size_t shared = 0;
  for (const auto& entry : fs::recursive_directory_iterator(builtShare)) {
    if (!entry.is_regular_file()) continue;
    ++shared;
    const fs::path installedFile = prefix / "share/velkor" / fs::relative(entry.path(), builtShare);
    EXPECT_EQ(fileText(installedFile), fileText(entry.path())) << installedFile;
  }
  EXPECT_EQ(shared, bundled + 1) << "the plugins and info.json";
  EXPECT_NE(fileText(prefix / "share/velkor/info.json").find("\"version\""), std::string::npos);
  EXPECT_TRUE(fs::exists(prefix / "share/icons/hicolor/scalable/apps/local.swivane.app.svg"));
  const std::string entry = fileText(prefix / "share/applications/local.swivane.app.desktop");
  EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin/Swivane").string() + "\"\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("\nExec=\"" + (prefix / "bin/Swivane").string() + "\" --settings\n"), std::string::npos)
      << entry;
  EXPECT_NE(entry.find("\nIcon=local.swivane.app\n"), std::string::npos) << entry;

  // The installed program, run from the prefix: the build tree plays no part.
  SwivaneProcess swivane((prefix / "bin" / "Swivane").string());
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  const std::string errors = swivane.errorsUntil(" features loaded", 30s);
  EXPECT_NE(errors.find("Velkor plugins: 16 features loaded"), std::string::npos) << errors;
  size_t copied = 0;
  for (const auto& plugin : fs::directory_iterator(swivane.home() / "data/Swivane/Plugins"))
    copied += plugin.is_regular_file();
  EXPECT_EQ(copied, bundled);

  // Its velkorctl is the one the service admits.
  const fs::path locator = swivane.home() / "data/Swivane/WindowCommands" /
                           DisplayName::folderName(DisplayName::current()) / "BrowserBridge.json";
  ASSERT_TRUE(waitUntil([&] { return fs::exists(locator); }, 10s)) << swivane.errorsUntil("\n", 200ms);
  auto listed = ChildProcess::spawn(SpawnOptions{{(prefix / "bin" / "velkorctl").string(), "list"},
                                                 environmentWith({"XDG_DATA_HOME=" + (swivane.home() / "data").string(),
                                                                  "XDG_RUNTIME_DIR=" + swivane.runtimeDirectory()})});
  ASSERT_TRUE(listed);
  auto list = listed->communicate("", CommunicateOptions{1 << 20, std::chrono::milliseconds(20'000)});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, ExitStatus::exited(0)) << list->standardError;
  EXPECT_NE(list->standardOutput.find("\"windows\""), std::string::npos) << list->standardOutput;

  // Openbox has no tray: said once, with the way to the settings.
  const std::string all = swivane.errorsUntil("\n", 200ms);
  EXPECT_EQ(occurrences(all,
                        "Swivane: there is no system tray, so the status item is not shown; "
                        "Swivane --settings opens the settings\n"),
            1u)
      << all;
  EXPECT_TRUE(swivane.stop());
}

}  // namespace
}  // namespace velkor
