// The window-command server over real sockets: this test program is the
// client program the server admits, the main loop is a real one.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <future>
#include <vector>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeWire.h"
#include "foundation/EventMainLoop.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "support/BridgeTestSupport.h"
#include "window_commands/WindowCommandProtocol.h"
#include "window_commands/WindowCommandServer.h"
#include "window_commands/WindowCommands.h"

namespace velkor {
namespace {

using bridgetest::TempFolder;

// One call of the server's handler, kept so that a test can answer it later, twice or not at all,
// and can watch its gate.
struct Request {
  Json object;
  WindowCommandGateRef gate;
  WindowCommandServer::ReplyFunction reply;
};

// What a client saw: the answer, or how the connection ended.
using Seen = Result<Json, BrowserBridgeWireError>;

struct Server : ::testing::Test {
  // Members are destroyed in reverse order, so the fixture lets go of the server before the loop,
  // the process information and the folders it was created with.
  ProcKernelProcessInfo kernel;
  EventMainLoop loop;
  TempFolder data;
  TempFolder sockets;
  std::string locatorDir = data.make("WindowCommands");
  // The clients are threads of this test program, so its own executable is the one the server has
  // to admit.
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::vector<Request> requests;
  std::function<void(Request&)> onRequest;
  std::shared_ptr<WindowCommandServer> server;
  int shutdowns = 0;

  void SetUp() override {
    // The condition in `pumpUntil` often depends on other threads or on the clock alone. This
    // timer keeps waking the loop so that the condition is looked at again.
    loop.addTimer(0.02, true, true, [] {});
  }

  Result<std::shared_ptr<WindowCommandServer>, BrowserBridgeLocatorError> make(const std::string& client) {
    return WindowCommandServer::create(
        {locatorDir, sockets.path(), client},
        [this](const Json& object, const WindowCommandGateRef& gate, WindowCommandServer::ReplyFunction reply) {
          // `requests` has no lock, so the handler must run on the thread that pumps the loop. A
          // later request may move the vector's elements, so `onRequest` must not keep the
          // reference it gets.
          requests.push_back({object, gate, std::move(reply)});
          if (onRequest) onRequest(requests.back());
        },
        loop, kernel);
  }
  void start(const std::string& client = "") {
    auto made = make(client.empty() ? self : client);
    ASSERT_TRUE(made.ok()) << toString(made.error());
    server = *made;
    // Set before `start`, so that no end of the server can be missed.
    server->onShutdown = [this] { ++shutdowns; };
    server->start();
  }
  void pumpUntil(const std::function<bool()>& done, double seconds = 10) {
    // Running out of time is not reported, so callers check their condition again after the call.
    const double until = BrowserBridgeWire::uptime() + seconds;
    loop.runNested([&] { return done() || BrowserBridgeWire::uptime() > until; });
  }
  // One client on its own thread: sends the request, optionally half-closes, reads.
  std::future<Seen> client(Json request, bool halfClose = false) {
    // Read on the test's thread and captured by value, so the client thread touches neither the
    // fixture nor the server and can outlive the server.
    const std::string path = server->socketPath();
    // The launch policy matters: a deferred task would start only at `get`, and `finish` would
    // wait in vain for it to become ready.
    return std::async(std::launch::async, [path, request, halfClose]() -> Seen {
      auto fd = BrowserBridgeLocalSocket::connect(path, 2.0);
      if (!fd) return fail(fd.error());
      if (auto sent = BrowserBridgeWire::write(*fd, request, 2.0); !sent) {
        ::close(*fd);
        return fail(sent.error());
      }
      // Ends the sending side only; the client can still read an answer or see the connection
      // close.
      if (halfClose) ::shutdown(*fd, SHUT_WR);
      // Shorter than the 15 seconds of `finish`, so a client that gets no answer gives up before
      // the test stops pumping.
      auto answer = BrowserBridgeWire::read(*fd, 12.0);
      ::close(*fd);
      return answer;
    });
  }
  Seen finish(std::future<Seen>& seen) {
    // The loop has to run while the client waits, because the answer is made on it. Blocking in
    // `get` straight away would hold up that answer until the client's read timed out.
    pumpUntil([&] { return seen.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }, 15);
    return seen.get();
  }
  bool exists(const std::string& path) const { return ::access(path.c_str(), F_OK) == 0; }
  size_t socketFolders() const {
    size_t n = 0;
    // A bool adds 1 for a folder and 0 for anything else.
    for (const auto& entry : std::filesystem::directory_iterator(sockets.path())) n += entry.is_directory();
    return n;
  }
};

TEST_F(Server, AnswersOneRequestWithTheFirstAnswerThenStopRemovesEverything) {
  // Answers twice; the client must see only the first answer.
  onRequest = [](Request& r) {
    r.reply({{"first", true}});
    r.reply({{"second", true}});
  };
  start();
  // Both names are taken while the server runs, so that their removal can be checked after the
  // stop.
  const std::string path = server->socketPath();
  const std::string folder = server->socketDirectory();
  struct stat info {};
  ASSERT_EQ(::stat(folder.c_str(), &info), 0);
  // The mask drops the file type bits and leaves the permissions, which must admit the owner
  // alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(exists(locatorDir + "/BrowserBridge.json"));

  auto seen = client({{"command", "list"}});
  Seen answer = finish(seen);
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer, (Json{{"first", true}}));
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].object, (Json{{"command", "list"}}));
  // The client may have its answer before the gate is cancelled, so the test waits for this
  // separately.
  pumpUntil([&] { return requests[0].gate->isCancelled(); });
  EXPECT_TRUE(requests[0].gate->isCancelled());  // cancelled after every answer too

  server->stop();
  // The end is reported through the loop, so the count is checked only after pumping.
  pumpUntil([&] { return shutdowns == 1; });
  EXPECT_EQ(shutdowns, 1);
  EXPECT_FALSE(exists(path));
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(locatorDir + "/BrowserBridge.json"));
}

TEST_F(Server, AClientThatHalfClosesOrAServerThatStopsGetsNoAnswerAndTheGateIsCancelled) {
  start();
  // A client that closes its sending side is treated as gone, although it could still read.
  auto halfClosed = client({{"command", "list"}}, true);
  Seen gone = finish(halfClosed);
  ASSERT_FALSE(gone.ok());
  EXPECT_EQ(gone.error(), BrowserBridgeWireError::closed);
  pumpUntil([&] { return !requests.empty() && requests[0].gate->isCancelled(); });
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_TRUE(requests[0].gate->isCancelled());
  // Answering an abandoned request is harmless.
  requests[0].reply({{"late", true}});

  bool undone = false;
  auto waiting = client({{"command", "list"}});
  pumpUntil([&] { return requests.size() == 2; });
  ASSERT_EQ(requests.size(), 2u);
  // Shows that stopping the server runs the cancellation of a request that is still unanswered, so
  // work already begun for it can be undone.
  requests[1].gate->setCancellation([&] { undone = true; });
  server->stop();
  Seen stopped = finish(waiting);
  EXPECT_FALSE(stopped.ok());
  EXPECT_TRUE(undone);
  pumpUntil([&] { return shutdowns == 1; });
  EXPECT_EQ(shutdowns, 1);
}

TEST_F(Server, ANinthClientIsToldTheServiceIsBusyWhileEightWait) {
  start();
  std::vector<std::future<Seen>> eight;
  // The number marks each request so that its answer can be matched to its client later.
  for (int i = 0; i < 8; ++i) eight.push_back(client({{"command", "list"}, {"n", i}}));
  pumpUntil([&] { return requests.size() == 8; });
  ASSERT_EQ(requests.size(), 8u);
  EXPECT_EQ(server->activeClients(), 8);

  // The ninth is told before it sends anything, and the connection ends.
  auto ninth = BrowserBridgeLocalSocket::connect(server->socketPath(), 2.0);
  ASSERT_TRUE(ninth);
  // The loop is not pumped during this read, so the refusal has to come from the server's own
  // threads and cannot depend on a busy main thread.
  Seen refused = BrowserBridgeWire::read(*ninth, 5.0);
  ASSERT_TRUE(refused.ok()) << toString(refused.error());
  EXPECT_EQ(*refused, WindowCommandProtocol::errorReply(WindowCommandTexts::busy));
  Seen after = BrowserBridgeWire::read(*ninth, 5.0);
  ASSERT_FALSE(after.ok());
  EXPECT_EQ(after.error(), BrowserBridgeWireError::closed);
  ::close(*ninth);
  EXPECT_EQ(requests.size(), 8u);

  // The requests may have arrived in another order than the clients were started. Each answer
  // returns the number from its own request, so client 3 must read 3 wherever its request stands
  // in the list.
  for (auto& r : requests) r.reply({{"n", r.object["n"]}});
  for (int i = 0; i < 8; ++i) {
    Seen answer = finish(eight[static_cast<size_t>(i)]);
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ((*answer)["n"], i);
  }
  // The places are given back some time after the answers; a client that came earlier could still
  // be told that the service is busy.
  pumpUntil([&] { return server->activeClients() == 0; });
  onRequest = [](Request& r) { r.reply({{"ok", true}}); };
  auto again = client({{"command", "list"}});
  EXPECT_TRUE(finish(again).ok());
}

TEST_F(Server, StoppingWithSilentClientsWaitsForNoOne) {
  start();
  // Clients that connect and say nothing: their threads sit in the 2-second
  // read of the request, and one more waits for its answer.
  std::vector<int> silent;
  for (int i = 0; i < 3; ++i) {
    auto fd = BrowserBridgeLocalSocket::connect(server->socketPath(), 2.0);
    ASSERT_TRUE(fd);
    silent.push_back(*fd);
  }
  auto waiting = client({{"command", "list"}});
  // Four clients are the three silent ones and the one that sent its request, which is also the
  // only one to reach the handler.
  pumpUntil([&] { return requests.size() == 1 && server->activeClients() == 4; });
  ASSERT_EQ(server->activeClients(), 4);

  const double before = BrowserBridgeWire::uptime();
  server->stop();
  server.reset();  // joins the accept loop and every client thread
  const double took = BrowserBridgeWire::uptime() - before;
  // Half a second is well below the 2-second read, so joining a thread that sits out its read
  // would fail here.
  EXPECT_LT(took, 0.5) << "the main thread waited for the service's threads";
  // Works without the server, since the client uses only its copy of the socket path.
  EXPECT_FALSE(finish(waiting).ok());
  for (int fd : silent) {
    Seen closed = BrowserBridgeWire::read(fd, 5.0);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), BrowserBridgeWireError::closed) << "the service closed the connection";
    ::close(fd);
  }
}

TEST_F(Server, OtherProgramsAreClosedUnreadAndAcceptingGoesOn) {
  // The real path is needed because /bin/sh is often a symbolic link, while the kernel names the
  // file a process really runs.
  start(std::filesystem::canonical("/bin/sh").string());
  // The second round shows that a refused client does not end the accepting.
  for (int i = 0; i < 2; ++i) {
    auto seen = client({{"command", "list"}});
    Seen closed = finish(seen);
    ASSERT_FALSE(closed.ok());
    EXPECT_EQ(closed.error(), BrowserBridgeWireError::closed);
  }
  EXPECT_TRUE(requests.empty());
  EXPECT_TRUE(server->running());
  EXPECT_EQ(shutdowns, 0);
}

TEST_F(Server, CreationFailuresLeaveNothingBehind) {
  auto missing = make(sockets.path() + "/no-such-velkorctl");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error(), BrowserBridgeLocatorError::invalid);
  // The refusal must leave no socket folder behind, whether or not one had been made by then.
  EXPECT_EQ(socketFolders(), 0u);

  start();
  auto second = make(self);
  ASSERT_FALSE(second.ok());
  EXPECT_EQ(second.error(), BrowserBridgeLocatorError::inUse);
  // The one folder belongs to the running server; the refused second one has added none.
  EXPECT_EQ(socketFolders(), 1u);
}

TEST_F(Server, StopBeforeStartRemovesEverythingAtOnceAndNeverReportsAnEnd) {
  auto made = make(self);
  ASSERT_TRUE(made.ok());
  server = *made;
  server->onShutdown = [this] { ++shutdowns; };
  const std::string folder = server->socketDirectory();
  server->stop();
  EXPECT_FALSE(exists(folder));
  EXPECT_FALSE(exists(locatorDir + "/BrowserBridge.json"));
  // Starting after a stop must do nothing: no new run, and so no end to report.
  server->start();
  loop.runNested([] { return true; });
  EXPECT_EQ(shutdowns, 0);
}

TEST(WindowCommandFolder, IsMadePrivateAndAWiderFolderOfOursIsNarrowed) {
  TempFolder root;
  // Neither of the two last folders exists yet, so the parent has to be made as well.
  const std::string fresh = root.path() + "/Swivane/WindowCommands";
  ASSERT_TRUE(prepareWindowCommandFolder(fresh).ok());
  struct stat info {};
  ASSERT_EQ(::stat(fresh.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The folder exists and is ours but lets others read it; it is narrowed in place and not
  // refused.
  const std::string wide = root.make("wide", 0755);
  ASSERT_TRUE(prepareWindowCommandFolder(wide).ok());
  ASSERT_EQ(::stat(wide.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);

  // The link leads to a folder that was accepted a moment ago, so it is refused for being a link
  // and not for what it points to.
  const std::string link = root.path() + "/link";
  ASSERT_EQ(::symlink(wide.c_str(), link.c_str()), 0);
  auto linked = prepareWindowCommandFolder(link);
  ASSERT_FALSE(linked.ok());
  EXPECT_NE(linked.error().find("not a folder of ours"), std::string::npos) << linked.error();
}

}  // namespace
}  // namespace velkor
