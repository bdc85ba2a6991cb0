// The real coordinator against real peers: a Python client (standard library)
// that reads the locator record and runs the handshake, socat as a foreign
// program, a second user, and a flood of concurrent connections. The test
// process stands in for the browser: the clients it starts are its children.
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <future>

#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeCoordinator.h"
#include "foundation/ChildProcess.h"
#include "foundation/EventMainLoop.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "support/BridgeTestSupport.h"
#include "support/JpegSupport.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

constexpr const char* python = "/usr/bin/python3";
const std::string identifier = "abcdefghijklmnopabcdefghijklmnop";

struct Coordinator : ::testing::Test {
  ProcKernelProcessInfo kernel;
  EventMainLoop loop;
  TempFolder data;
  TempFolder sockets;
  std::string locatorDir = data.make("BrowserBridge");
  BridgeKey key{};
  std::string browserBundle = "org.chromium.Chromium";
  std::shared_ptr<BrowserBridgeCoordinator> coordinator;
  ProcessIdentity self = *ProcessIdentityResolver::identity(kernel, ::getpid(), std::nullopt);
  int connects = 0;

  void SetUp() override {
    for (size_t i = 0; i < key.size(); ++i) key[i] = static_cast<uint8_t>(0xA0 + i);
    loop.addTimer(0.02, true, true, [] {});  // keeps runNested waking up
  }
  void TearDown() override {
    if (coordinator) coordinator->detachFromLoop();
  }
  void start(const std::string& helper = python) {
    BrowserBridgePairing pairing{identifier, std::vector<uint8_t>(key.begin(), key.end()), {"org.chromium.Chromium"}};
    auto made = BrowserBridgeCoordinator::make(
        locatorDir, sockets.path(), helper, {pairing},
        [this] {
          return std::vector<BrowserBridgeBrowserProcess>{{self, browserBundle, "Chromium"}};
        },
        loop, kernel);
    ASSERT_TRUE(made.ok()) << toString(made.error());
    coordinator = *made;
    coordinator->onConnect = [this] { ++connects; };
    coordinator->start();
  }
  void pumpUntil(const std::function<bool()>& done, double seconds = 15) {
    const double until = BrowserBridgeWire::uptime() + seconds;
    loop.runNested([&] { return done() || BrowserBridgeWire::uptime() > until; });
  }
  // Runs a program to its end while the main loop keeps serving the coordinator.
  ChildOutput run(std::vector<std::string> argv, const std::string& input = "") {
    auto child = ChildProcess::spawn(SpawnOptions{std::move(argv)});
    EXPECT_TRUE(child.ok());
    if (!child.ok()) return {};
    auto future = std::async(std::launch::async, [&child, input] {
      return child->communicate(input, CommunicateOptions{1 << 20, std::chrono::milliseconds(30'000)});
    });
    pumpUntil([&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 40);
    auto output = future.get();
    EXPECT_TRUE(output.ok());
    return output.ok() ? *output : ChildOutput{};
  }
  Json client(const std::string& mode, Json config = Json::object()) {
    config["identifier"] = identifier;
    config["secret"] = BrowserBridgeAuthentication::hex(key);
    auto out =
        run({python, bridgetest::fixture("bridge/bridge_client.py"), mode, locatorDir, self.executable}, config.dump());
    auto parsed = Json::parse(out.standardOutput.substr(0, out.standardOutput.find('\n')), nullptr, false);
    EXPECT_TRUE(parsed.is_object()) << out.standardOutput << out.standardError;
    return parsed;
  }
};

TEST_F(Coordinator, PythonClientCompletesTheHandshakeAndServesTabRequests) {
  start();
  // The client answers a tab list, a thumbnail and an activation, then waits.
  const std::string token(64, 'c');
  Json tabs = Json::array({{{"id", 7},
                            {"windowId", 1},
                            {"title", "Docs"},
                            {"url", "https://example.org/"},
                            {"active", false},
                            {"bounds", {0, 0, 800, 600}}}});
  Json config = {
      {"replies",
       {{{"type", "result"},
         {"id", "$id"},
         {"result", {{"snapshot", token}, {"tabs", tabs}, {"completeWindows", true}}}},
        {{"type", "result"},
         {"id", "$id"},
         {"result", {{"id", 7}, {"image", bridgetest::jpegDataURL(40, 30)}, {"source", "recent"}, {"ageMs", 5}}}},
        {{"type", "result"}, {"id", "$id"}, {"result", {{"id", 7}, {"focused", true}}}}}}};
  std::optional<BrowserBridgeActivation> activation;
  std::optional<BrowserCapturedPreview> thumbnail;
  bool asked = false;
  coordinator->onConnect = [this] {
    ++connects;
    coordinator->refresh();
    coordinator->refresh();  // one list request per connection at a time
  };
  coordinator->onChange = [&] {
    if (asked || coordinator->sessions().size() != 1) return;
    const auto& [id, channel] = *coordinator->sessions().begin();
    if (!coordinator->state().tabs(id)) return;
    asked = true;
    BrowserBridgeSelection selection{id, channel->connection.browser, token, 7};
    EXPECT_TRUE(coordinator->state().hasCompleteWindows(selection));
    coordinator->preview(selection, [&, selection](std::optional<BrowserCapturedPreview> preview) {
      thumbnail = preview;
      coordinator->activate(selection, true, [&](BrowserBridgeActivation result) {
        activation = result;
        coordinator->stop();  // closes the channel; the client exits
      });
    });
  };
  Json seen = client("serve", config);
  pumpUntil([&] { return activation.has_value(); });
  EXPECT_EQ(seen["handshake"], "ok");
  EXPECT_EQ(connects, 1);
  ASSERT_EQ(seen["requests"].size(), 3u);
  EXPECT_EQ(seen["requests"][0]["type"], "list-tabs");
  EXPECT_EQ(seen["requests"][1]["type"], "preview-tab");
  EXPECT_EQ(seen["requests"][1]["snapshot"], token);
  EXPECT_EQ(seen["requests"][2]["type"], "activate-tab");
  EXPECT_EQ(seen["requests"][2]["tabId"], 7);
  EXPECT_EQ(seen["requests"][2]["requireWindow"], true);
  ASSERT_TRUE(thumbnail);
  EXPECT_EQ(thumbnail->image.width, 40);
  EXPECT_EQ(thumbnail->source, BrowserCapturedPreview::Source::recent);
  EXPECT_EQ(thumbnail->ageMilliseconds, 5);
  EXPECT_EQ(activation, BrowserBridgeActivation::focused);
}

TEST_F(Coordinator, PairingThatDoesNotAllowTheBrowserGetsNoServerProof) {
  browserBundle = "org.mozilla.firefox";
  start();
  EXPECT_EQ(client("handshake")["handshake"], "closed-before-server-proof");
  EXPECT_EQ(connects, 0);
}

TEST_F(Coordinator, ForeignProgramsAndUsersAreDroppedAndAcceptingGoesOn) {
  start();
  // socat is not the browser host: closed before anything is written.
  auto socat = run({"socat", "-u", "UNIX-CONNECT:" + coordinator->socketPath(), "-"});
  EXPECT_EQ(socat.standardOutput, "");

  // A second real user. With the override capability it can reach the socket
  // despite the folder's mode, so the credential check itself is what refuses.
  bool added = ::getpwnam("velkorpeer") != nullptr ||
               run({"useradd", "--no-create-home", "--shell", "/usr/sbin/nologin", "velkorpeer"}).status.success();
  if (added) {
    auto other = run({"setpriv", "--reuid=velkorpeer", "--regid=velkorpeer", "--clear-groups",
                      "--inh-caps=+dac_override", "--ambient-caps=+dac_override", python,
                      bridgetest::fixture("bridge/bridge_client.py"), "probe", locatorDir, self.executable});
    if (other.status.success()) {
      auto probe = Json::parse(other.standardOutput, nullptr, false);
      EXPECT_EQ(probe.value("probe", ""), "closed") << other.standardOutput;
    } else {
      std::printf("second user could not be run here (%s); its check is skipped\n", other.standardError.c_str());
    }
  } else {
    std::printf("useradd is not allowed here; the second-user check is skipped\n");
  }
  // The loop survived both.
  EXPECT_EQ(client("handshake")["handshake"], "ok");
  pumpUntil([&] { return connects == 1; });
  EXPECT_EQ(connects, 1);
}

TEST_F(Coordinator, NinthConcurrentHandshakeIsClosedUnread) {
  start();
  Json flood = client("flood");
  EXPECT_EQ(flood["challenges"], 8);
  EXPECT_EQ(flood["ninth"], "closed");
  EXPECT_EQ(client("handshake")["handshake"], "ok");  // the slots came back
}

TEST_F(Coordinator, StopRemovesSocketRecordAndFolderThenReportsShutdown) {
  start();
  const std::string path = coordinator->socketPath();
  const std::string folder = coordinator->socketDirectory();
  std::vector<std::string> calls;
  coordinator->onChange = [&] { calls.push_back("change"); };
  coordinator->onStop = [&] { calls.push_back("stop"); };
  coordinator->onShutdown = [&] { calls.push_back("shutdown"); };
  coordinator->stop();
  EXPECT_EQ(calls, (std::vector<std::string>{"change", "stop"}));
  pumpUntil([&] { return calls.size() == 3; }, 3);
  EXPECT_EQ(calls.back(), "shutdown");
  EXPECT_NE(::access(path.c_str(), F_OK), 0);
  EXPECT_NE(::access(folder.c_str(), F_OK), 0);
  EXPECT_NE(::access((locatorDir + "/BrowserBridge.json").c_str(), F_OK), 0);
  coordinator->stop();
  coordinator->start();
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(Coordinator, ConstructionRefusesBadPairingsAndCreatesNothing) {
  std::vector<uint8_t> secret(key.begin(), key.end());
  auto attempt = [&](std::vector<BrowserBridgePairing> pairings) {
    return BrowserBridgeCoordinator::make(locatorDir, sockets.path(), python, pairings, {}, loop, kernel);
  };
  EXPECT_FALSE(attempt({}).ok());
  EXPECT_FALSE(attempt({{identifier, std::vector<uint8_t>(31, 1), {"org.chromium.Chromium"}}}).ok());
  EXPECT_FALSE(attempt({{identifier, secret, {"com.example.browser"}}}).ok());
  EXPECT_FALSE(attempt({{identifier, secret, {}}}).ok());
  EXPECT_FALSE(attempt({{identifier, secret, {"org.chromium.Chromium"}},
                        {identifier, std::vector<uint8_t>(32, 9), {"com.google.Chrome"}}})
                   .ok());
  EXPECT_TRUE(std::filesystem::is_empty(sockets.path()));
  // The same identifier with the same secret merges.
  auto merged = attempt({{identifier, secret, {"com.google.Chrome"}}, {identifier, secret, {"com.brave.Browser"}}});
  ASSERT_TRUE(merged.ok());
  (*merged)->stop();
}

}  // namespace
}  // namespace velkor
