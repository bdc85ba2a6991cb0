// The whole program on a simulated desktop: `Swivane --sim-scenario` with its
// bundled plugins builds the same program as on the X display (its panels
// drawn off-screen), so the plugin pass reaches the plugin hooks, the sidebar
// set to show always lists the desktop's windows, and a session asked for on
// the command line completes its window list. It reads the user's settings
// file and follows its edits, but leaves a broken edit where it is.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/ChildProcess.h"
#include "support/BridgeTestSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

TEST(SwivaneSimScenario, ASessionCompletesAndThePluginsAndSidebarAreWiredAsOnTheXDisplay) {
  TempFolder root;
  const std::string config = root.make("config");
  const std::string data = root.make("data");
  const std::string runtime = root.make("runtime");
  root.make("config/Swivane");
  std::ofstream(config + "/Swivane/local.swivane.app.json") << R"({"sidebarMode": "always"})";
  std::ofstream(root.path() + "/scenario.json") << R"({
    "displays": [{"id": 1, "identifier": "D1", "bounds": [0, 0, 1440, 900], "spaces": [{"id": 1}]}],
    "frontmost": 101,
    "applications": [{"pid": 101, "bundleId": "local.test.editor", "name": "Editor"},
                     {"pid": 102, "bundleId": "local.test.viewer", "name": "Viewer"}],
    "windows": [{"id": 1010, "pid": 101, "title": "notes.txt", "spaces": [1], "frame": [10, 40, 500, 400]},
                {"id": 1020, "pid": 102, "title": "photo.png", "spaces": [1], "frame": [300, 200, 400, 300]}]
  })";
  std::vector<std::string> environment = {"HOME=" + root.path(), "XDG_CONFIG_HOME=" + config, "XDG_DATA_HOME=" + data,
                                          "XDG_RUNTIME_DIR=" + runtime, "PATH=/usr/bin:/bin"};
  auto swivane = ChildProcess::spawn(SpawnOptions{
      {VELKOR_SWIVANE, "--sim-scenario", root.path() + "/scenario.json", "--show-switcher", "--diagnostics"},
      environment});
  ASSERT_TRUE(swivane.ok());

  const std::vector<std::string> awaited = {
      "Velkor session: window list complete", "Velkor plugins: ", "Velkor sidebar: notes.txt | photo.png\n",
      // The user's settings apply; the run says it keeps its changes to itself.
      "Swivane: the simulated run starts from the settings in " + config +
          "/Swivane/local.swivane.app.json and never writes that file: its own changes last until it ends\n"};
  auto allSeen = [&](const std::string& text) {
    for (const auto& line : awaited)
      if (text.find(line) == std::string::npos) return false;
    return true;
  };
  std::string errors;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!allSeen(errors) && std::chrono::steady_clock::now() < deadline) {
    auto some = swivane->readSome(ChildProcess::Stream::standardError, 4096, std::chrono::milliseconds(200));
    if (some.ok()) {
      if (some.value().empty()) break;  // the program ended
      errors += some.value();
    }
  }
  for (const auto& line : awaited) EXPECT_NE(errors.find(line), std::string::npos) << line << "\n" << errors;

  // A hand edit with a typo: the run says so, and leaves the file where it
  // is for the real instance to deal with.
  const std::string file = config + "/Swivane/local.swivane.app.json";
  const std::string broken = R"({"sidebarMode": "always",})";
  std::ofstream(file + ".edit") << broken;
  ASSERT_EQ(std::rename((file + ".edit").c_str(), file.c_str()), 0);
  const std::string told = "Swivane: The settings file " + file + " can\u2019t be used since its last change";
  const auto editDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (errors.find('\n', errors.find(told)) == std::string::npos && std::chrono::steady_clock::now() < editDeadline) {
    auto some = swivane->readSome(ChildProcess::Stream::standardError, 4096, std::chrono::milliseconds(200));
    if (some.ok()) {
      if (some.value().empty()) break;
      errors += some.value();
    }
  }
  swivane->terminate(std::chrono::milliseconds(2000));
  const size_t at = errors.find(told);
  ASSERT_NE(at, std::string::npos) << errors;
  const std::string line = errors.substr(at, errors.find('\n', at) - at);
  EXPECT_NE(line.find("the settings in use stay as they were until it is corrected."), std::string::npos) << line;
  EXPECT_EQ(line.find("moved aside"), std::string::npos) << line;
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(config + "/Swivane"))
    names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"local.swivane.app.json"});
  EXPECT_EQ(errors.find("needs the X display"), std::string::npos) << errors;
}

}  // namespace
}  // namespace velkor
