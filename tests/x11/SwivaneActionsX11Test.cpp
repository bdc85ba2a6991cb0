// The application's session keys reaching real windows on the test display:
// a window-action letter typed while the panel is up acts on the selected
// window, and a launch option the program cannot serve says so.
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "x11/X11TestSupport.h"

extern char** environ;

namespace velkor {
namespace {

using namespace x11test;

// A tool's standard output whatever its exit status (xdotool search fails when
// nothing matches).
std::string toolOutput(const std::vector<std::string>& argv) {
  SpawnOptions options;
  options.argv = argv;
  auto child = ChildProcess::spawn(options);
  if (!child) return {};
  auto out = child->communicate({}, {.timeout = 5000ms});
  return out ? out->standardOutput : std::string();
}

uint32_t activeWindow() {
  auto v = cardinalProperty(0, "_NET_ACTIVE_WINDOW");
  return v.empty() ? 0 : v.front();
}

bool stateHas(uint32_t window, const std::string& atom) {
  return toolOutput({"xprop", "-id", std::to_string(window), "_NET_WM_STATE"}).find(atom) != std::string::npos;
}

class SwivaneActionsTest : public testing::Test {
 protected:
  void SetUp() override {
    config = std::filesystem::temp_directory_path() / ("velkor-actions-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
  }
  void TearDown() override {
    toolOutput({"xdotool", "keyup", "alt"});
    if (swivane) swivane->terminate(2000ms);
    std::filesystem::remove_all(config);
  }

  void startSwivane(std::vector<std::string> extra = {}) {
    SpawnOptions options;
    options.argv = {VELKOR_SWIVANE};
    options.argv.insert(options.argv.end(), extra.begin(), extra.end());
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + config.string());
    options.environment = std::move(environment);
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child) << toString(child.error().kind);
    swivane.emplace(std::move(child.value()));
  }

  bool panelShown() {
    return !toolOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(swivane->pid())}).empty();
  }

  // Holds Alt and presses Tab until the panel shows: the program takes its
  // grabs some time after it starts.
  bool openSession() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      toolOutput({"xdotool", "keydown", "alt", "key", "Tab"});
      if (waitUntil([&] { return panelShown(); }, 500ms)) return true;
      toolOutput({"xdotool", "keyup", "alt"});
    }
    return false;
  }

  std::string errorsUntil(const std::string& needle, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (errors.find(needle) == std::string::npos && std::chrono::steady_clock::now() < deadline) {
      auto chunk = swivane->readSome(ChildProcess::Stream::standardError, 4096, 100ms);
      if (chunk && chunk->empty()) break;
      if (chunk) errors += *chunk;
    }
    return errors;
  }

  std::filesystem::path config;
  std::optional<ChildProcess> swivane;
  std::string errors;
};

TEST_F(SwivaneActionsTest, TheMinimizeLetterMinimizesTheSelectedWindow) {
  // "second" was used just before "first": Alt+Tab selects it.
  auto second = TestClient::start({"--window", "--title", "second"});
  auto first = TestClient::start({"--window", "--title", "first"});
  ASSERT_TRUE(first && second);
  for (uint32_t w : {second->window(), first->window()}) {
    toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(w)});
    ASSERT_TRUE(waitUntil([w] { return activeWindow() == w; }));
  }

  startSwivane();
  ASSERT_TRUE(openSession()) << "no panel after Alt+Tab; standard error: " << errorsUntil("\n", 200ms);
  toolOutput({"xdotool", "key", "m"});
  EXPECT_TRUE(waitUntil([&] { return stateHas(second->window(), "_NET_WM_STATE_HIDDEN"); }, 3000ms))
      << "the selected window was not minimized; standard error: " << errorsUntil("\n", 200ms);
  EXPECT_TRUE(waitUntil([&] { return !panelShown(); }, 3000ms)) << "the action left the panel up";
  toolOutput({"xdotool", "keyup", "alt"});
  EXPECT_FALSE(stateHas(first->window(), "_NET_WM_STATE_HIDDEN"));
  EXPECT_FALSE(waitUntil([&] { return activeWindow() == second->window(); }, 1000ms))
      << "the minimized window was brought forward";
}

TEST_F(SwivaneActionsTest, SettingsAtLaunchSaysTheWindowIsNotAvailableAndKeepsRunning) {
  startSwivane({"--settings"});
  const std::string text = errorsUntil("\n", 10s);
  EXPECT_NE(text.find("Swivane: the settings window is not available in this build\n"), std::string::npos) << text;
  EXPECT_FALSE(swivane->wait(500ms)) << "the program ended";
}

}  // namespace
}  // namespace velkor
