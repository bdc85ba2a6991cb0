// The application driven from the keyboard on the test display: the shortcut
// opens the panel, releasing the modifier switches to the application used
// before, Escape cancels, and a shortcut another client already holds is
// reported.
#include <signal.h>
#include <unistd.h>
#include <xcb/xcb.h>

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

constexpr uint32_t kTabKeysym = 0xff09;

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

std::vector<uint32_t> parseIds(const std::string& text) {
  std::vector<uint32_t> ids;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) ids.push_back(static_cast<uint32_t>(std::stoul(line)));
  return ids;
}

uint32_t activeWindow() {
  auto v = cardinalProperty(0, "_NET_ACTIVE_WINDOW");
  return v.empty() ? 0 : v.front();
}

// The X key code that types Tab.
xcb_keycode_t tabKeycode(XConnection& connection) {
  const xcb_setup_t* setup = xcb_get_setup(connection.raw());
  const uint8_t first = setup->min_keycode;
  const uint8_t count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  auto cookie = xcb_get_keyboard_mapping(connection.raw(), first, count);
  xcb_get_keyboard_mapping_reply_t* reply = xcb_get_keyboard_mapping_reply(connection.raw(), cookie, nullptr);
  if (!reply) return 0;
  const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(reply);
  xcb_keycode_t found = 0;
  for (int i = 0; i < count && !found; ++i)
    if (syms[i * reply->keysyms_per_keycode] == kTabKeysym) found = static_cast<xcb_keycode_t>(first + i);
  free(reply);
  return found;
}

class SwivaneSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    config = std::filesystem::temp_directory_path() / ("velkor-session-" + std::to_string(::getpid()));
    std::filesystem::create_directories(config);
  }
  void TearDown() override {
    toolOutput({"xdotool", "keyup", "alt"});
    if (swivane) swivane->terminate(2000ms);
    std::filesystem::remove_all(config);
  }

  void startSwivane() {
    SpawnOptions options;
    options.argv = {VELKOR_SWIVANE};
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e)
      if (std::string(*e).rfind("XDG_CONFIG_HOME=", 0) != 0) environment.push_back(*e);
    environment.push_back("XDG_CONFIG_HOME=" + config.string());
    options.environment = std::move(environment);
    auto child = ChildProcess::spawn(options);
    ASSERT_TRUE(child) << toString(child.error().kind);
    swivane.emplace(std::move(child.value()));
  }

  // The program's windows that are mapped.
  std::vector<uint32_t> mappedPanels() {
    return parseIds(toolOutput({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(swivane->pid())}));
  }

  // Holds Alt and presses Tab until the panel shows: the program takes its
  // grabs some time after it starts, and presses before that reach the client.
  bool openSession() {
    for (int attempt = 0; attempt < 20; ++attempt) {
      toolOutput({"xdotool", "keydown", "alt", "key", "Tab"});
      if (waitUntil([&] { return !mappedPanels().empty(); }, 500ms)) return true;
      toolOutput({"xdotool", "keyup", "alt"});
    }
    return false;
  }

  // Standard error read so far (waits up to `limit` for `needle`).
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

// Two applications, "first" in front and "second" used just before it.
struct TwoApplications {
  std::unique_ptr<TestClient> first;
  std::unique_ptr<TestClient> second;
};

TwoApplications frontAndPrevious() {
  TwoApplications apps;
  apps.second = TestClient::start({"--window", "--title", "second"});
  apps.first = TestClient::start({"--window", "--title", "first"});
  if (!apps.first || !apps.second) return apps;
  for (uint32_t w : {apps.second->window(), apps.first->window()}) {
    toolOutput({"xdotool", "windowactivate", "--sync", std::to_string(w)});
    waitUntil([w] { return activeWindow() == w; });
  }
  return apps;
}

TEST_F(SwivaneSessionTest, TheShortcutShowsThePanelAndReleasingTheModifierSwitches) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  ASSERT_EQ(activeWindow(), apps.first->window());

  startSwivane();
  ASSERT_TRUE(openSession()) << "no panel after Alt+Tab; standard error: " << errorsUntil("\n", 200ms);
  const auto panels = mappedPanels();
  ASSERT_EQ(panels.size(), 1u);
  EXPECT_NE(panels.front(), apps.first->window());
  EXPECT_NE(panels.front(), apps.second->window());
  EXPECT_EQ(activeWindow(), apps.first->window()) << "nothing switches while the session is open";

  toolOutput({"xdotool", "keyup", "alt"});
  EXPECT_TRUE(waitUntil([&] { return mappedPanels().empty(); }, 3000ms)) << "the panel stayed after Alt went up";
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 3000ms))
      << "the previous application was not activated";
  EXPECT_EQ(errorsUntil("held by another program", 200ms).find("held by another program"), std::string::npos)
      << errors;
  // The keyboard is free again: the session grab was dropped.
  auto probe = connect();
  auto grab = xcb_grab_keyboard(probe->raw(), 1, probe->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC,
                                XCB_GRAB_MODE_ASYNC);
  xcb_grab_keyboard_reply_t* reply = xcb_grab_keyboard_reply(probe->raw(), grab, nullptr);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(reply->status, XCB_GRAB_STATUS_SUCCESS);
  free(reply);
  xcb_ungrab_keyboard(probe->raw(), XCB_CURRENT_TIME);
  probe->flush();
}

TEST_F(SwivaneSessionTest, EscapeCancelsTheSessionWhileTheModifierIsHeld) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  ASSERT_EQ(activeWindow(), apps.first->window());

  startSwivane();
  ASSERT_TRUE(openSession());
  toolOutput({"xdotool", "key", "Escape"});
  EXPECT_TRUE(waitUntil([&] { return mappedPanels().empty(); }, 3000ms)) << "Escape left the panel up";
  toolOutput({"xdotool", "keyup", "alt"});
  // Cancelled: the window that was active stays active.
  EXPECT_FALSE(waitUntil([&] { return activeWindow() != apps.first->window(); }, 1000ms))
      << "a cancelled session switched windows";
}

TEST_F(SwivaneSessionTest, AShortcutHeldByAnotherClientIsReported) {
  auto holder = connect();
  const xcb_keycode_t tab = tabKeycode(*holder);
  ASSERT_NE(tab, 0);
  auto cookie = xcb_grab_key_checked(holder->raw(), 1, holder->root(), XCB_MOD_MASK_1, tab, XCB_GRAB_MODE_ASYNC,
                                     XCB_GRAB_MODE_ASYNC);
  xcb_generic_error_t* error = xcb_request_check(holder->raw(), cookie);
  ASSERT_EQ(error, nullptr) << "the test could not take Alt+Tab itself";

  startSwivane();
  const std::string text = errorsUntil("\n", 10s);
  EXPECT_NE(text.find("Swivane: the shortcut Alt+Tab is held by another program"), std::string::npos) << text;
  // It keeps running without the shortcut.
  auto stillRunning = swivane->wait(500ms);
  ASSERT_FALSE(stillRunning) << "the program ended";
}

}  // namespace
}  // namespace velkor
