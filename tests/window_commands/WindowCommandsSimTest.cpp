// The application's window commands over the wired controller and activation
// on the simulated desktop: listing, focusing, the refusals, the feature switch
// and the restart of a service whose listener broke.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "activation/WiredSwitcherRigSupport.h"
#include "support/BridgeTestSupport.h"
#include "window_commands/WindowCommands.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;
using testing::WiredSwitcherRig;

struct Answer {
  std::optional<Json> value;
  int calls = 0;
};

struct Commands : ::testing::Test {
  TempFolder data;
  TempFolder sockets;
  WiredSwitcherRig rig;
  std::shared_ptr<WindowCommands> commands;

  void SetUp() override {
    rig.plugins.features.insert(WindowCommands::feature);
    commands = WindowCommands::create(WindowCommandsPlatform{rig.workspace(),
                                                             rig.accessibility(),
                                                             rig.platform->windowServer,
                                                             rig.platform->kernel,
                                                             rig.platform->spaces,
                                                             1,
                                                             {},
                                                             {}},
                                      rig.executors.executors(), rig.switcher, {rig.activation, nullptr},
                                      {std::filesystem::read_symlink("/proc/self/exe").string(),
                                       data.path() + "/Swivane/WindowCommands", sockets.path()});
  }
  void TearDown() override { commands.reset(); }

  // One request through the routing, answered within `seconds` of virtual time.
  Answer request(const Json& object, double seconds = 1.0, WindowCommandGateRef gate = nullptr) {
    auto answer = std::make_shared<Answer>();
    if (!gate) gate = std::make_shared<WindowCommandGate>();
    commands->handle(object, gate, [answer](const Json& value) {
      if (!answer->calls++) answer->value = value;
    });
    rig.run(seconds);
    return *answer;
  }
  static Json error(const char* text) { return Json{{"error", text}}; }
};

TEST_F(Commands, ListsEveryWindowUnderFreshTokensAndFocusesOneThroughTheActivation) {
  Answer list = request({{"command", "list"}});
  ASSERT_EQ(list.calls, 1);
  ASSERT_TRUE(list.value);
  const Json& windows = (*list.value)["windows"];
  EXPECT_EQ(windows.size(), 4u) << list.value->dump();
  EXPECT_EQ((*list.value)["unavailable"], 0);
  EXPECT_EQ((*list.value)["nextCursor"], nullptr);

  const int32_t front = rig.frontmostPID();
  const Json* target = nullptr;
  for (const auto& entry : windows)
    if (entry["processIdentifier"] != front) target = &entry;
  ASSERT_NE(target, nullptr);
  Answer focus = request({{"command", "focus"}, {"id", (*target)["id"]}}, 3.0);
  ASSERT_TRUE(focus.value);
  EXPECT_EQ(*focus.value, (Json{{"status", "focused"}}));
  EXPECT_EQ(rig.frontmostPID(), (*target)["processIdentifier"]);
  EXPECT_EQ(commands->liveTokens(), 4u);
}

TEST_F(Commands, RequestsAreRefusedWithThePromisedTexts) {
  Answer list = request({{"command", "list"}});
  ASSERT_TRUE(list.value);
  const Json token = (*list.value)["windows"][0]["id"];
  namespace T = WindowCommandTexts;
  struct Case {
    const char* name;
    Json request;
    Json expected;
  };
  const std::vector<Case> cases = {
      {"capitalised command", {{"command", "List"}}, error(T::invalidCommand)},
      {"extra member", {{"command", "list"}, {"x", 1}}, error(T::invalidCommand)},
      {"unknown cursor", {{"command", "list"}, {"cursor", Uuid::random().text()}}, error(T::listExpired)},
      {"unknown token", {{"command", "focus"}, {"id", Uuid::random().text()}}, error(T::tokenExpired)},
  };
  for (const auto& c : cases) EXPECT_EQ(request(c.request).value, c.expected) << c.name;

  // An open switcher session turns tokens away; they work again once it closes.
  rig.begin();
  EXPECT_EQ(request({{"command", "focus"}, {"id", token}}).value, error(T::tokenExpired));
  rig.switcher->setActive(false);
  EXPECT_EQ(request({{"command", "focus"}, {"id", token}}, 3.0).value, (Json{{"status", "focused"}}));

  // Without Accessibility trust every valid request is refused, pages included.
  rig.switcher->accessibilityTrusted = [] { return false; };
  EXPECT_EQ(request({{"command", "list"}}).value, error(T::accessibilityRequired));
  EXPECT_EQ(request({{"command", "list"}, {"cursor", Uuid::random().text()}}).value, error(T::accessibilityRequired));
}

TEST_F(Commands, SwitchingTheFeatureOffStopsTheServiceAndForgetsEveryToken) {
  commands->configure();
  ASSERT_TRUE(commands->server());
  const std::string folder = commands->server()->socketDirectory();
  Answer list = request({{"command", "list"}});
  ASSERT_TRUE(list.value);
  const Json token = (*list.value)["windows"][0]["id"];

  rig.plugins.features.erase(WindowCommands::feature);
  commands->configure();
  EXPECT_EQ(commands->liveTokens(), 0u);
  ASSERT_TRUE(rig.loop.waitUntilPending(1, 5.0));  // the end action, from the accept thread
  rig.run(0.1);
  EXPECT_FALSE(commands->server());
  EXPECT_FALSE(std::filesystem::exists(folder));

  rig.plugins.features.insert(WindowCommands::feature);
  commands->configure();
  ASSERT_TRUE(commands->server());
  EXPECT_NE(commands->server()->socketDirectory(), folder);
  EXPECT_EQ(request({{"command", "focus"}, {"id", token}}).value, error(WindowCommandTexts::tokenExpired));
}

// The listening descriptor of `path` in this process.
int listenerOf(const std::string& path) {
  for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    int fd = std::stoi(entry.path().filename().string());
    sockaddr_un address{};
    socklen_t length = sizeof(address);
    if (::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0 && address.sun_family == AF_UNIX &&
        path == address.sun_path)
      return fd;
  }
  return -1;
}

TEST_F(Commands, ABrokenListenerIsReplacedAfterAPauseThatGrows) {
  commands->configure();
  std::set<std::string> folders;
  double pause = WindowCommands::firstRestartDelay;
  for (int round = 0; round < 2; ++round) {
    ASSERT_TRUE(commands->server());
    const std::string folder = commands->server()->socketDirectory();
    folders.insert(folder);
    const int fd = listenerOf(commands->server()->socketPath());
    ASSERT_GE(fd, 0);
    ::shutdown(fd, SHUT_RDWR);
    ASSERT_TRUE(rig.loop.waitUntilPending(1, 5.0));
    rig.run(0.01);
    EXPECT_FALSE(commands->server()) << "round " << round;
    EXPECT_FALSE(std::filesystem::exists(folder));
    rig.run(pause - 0.05);
    EXPECT_FALSE(commands->server()) << "no restart before the pause, round " << round;
    rig.run(0.1);
    ASSERT_TRUE(commands->server()) << "round " << round;
    pause *= 2;
  }
  folders.insert(commands->server()->socketDirectory());
  EXPECT_EQ(folders.size(), 3u);
  EXPECT_FALSE(commands->error());
}

}  // namespace
}  // namespace velkor
