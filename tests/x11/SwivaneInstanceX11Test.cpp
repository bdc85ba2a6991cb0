// One Swivane per user and display: a second start says so and ends, and a
// second start with a request hands it to the running instance, also while
// other clients of the same user sit on the instance's socket saying nothing;
// one the running instance could not carry out fails, saying why.
#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <string>

#include "platform/linux/DisplayName.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct Ended {
  std::optional<ExitStatus> status;
  std::string errors;
};

// Starts another Swivane that finds `running` through the same runtime folder
// and waits for it to end.
Ended startBeside(SwivaneProcess& running, const std::vector<std::string>& args) {
  SwivaneProcess second(VELKOR_SWIVANE);
  if (!second.start(args, {"XDG_RUNTIME_DIR=" + running.runtimeDirectory()})) return {};
  CommunicateOptions options;
  options.timeout = 10s;
  auto out = second.child().communicate({}, options);
  if (!out) return {std::nullopt, std::string("no end: ") + toString(out.error().kind)};
  return {out->status, out->standardError};
}

TEST(SwivaneInstanceTest, ASecondStartEndsOrHandsItsRequestToTheRunningOne) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess first(VELKOR_SWIVANE);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitReady());

  Ended plain = startBeside(first, {});
  ASSERT_TRUE(plain.status) << plain.errors;
  EXPECT_EQ(*plain.status, ExitStatus::exited(1));
  EXPECT_EQ(plain.errors, "Swivane: Swivane is already running on this display\n");

  // Twenty clients of the same user connect to the instance's socket and say
  // nothing: the request of the next start is taken all the same.
  SpawnOptions silent;
  silent.argv = {
      "python3", "-c",
      "import socket, sys, time\n"
      "held = []\n"
      "for _ in range(20):\n"
      "    c = socket.socket(socket.AF_UNIX)\n"
      "    c.connect(sys.argv[1])\n"
      "    held.append(c)\n"
      "print('connected', flush=True)\n"
      "time.sleep(60)\n",
      first.runtimeDirectory() + "/Swivane/instance-" + DisplayName::fileSafe(DisplayName::current()) + ".socket"};
  auto holders = ChildProcess::spawn(silent);
  ASSERT_TRUE(holders);
  auto connected = holders->readSome(ChildProcess::Stream::standardOutput, 64, 5000ms);
  ASSERT_TRUE(connected && connected->find("connected") != std::string::npos);

  Ended show = startBeside(first, {"--show-switcher"});
  ASSERT_TRUE(show.status) << show.errors;
  EXPECT_EQ(*show.status, ExitStatus::exited(0)) << show.errors;
  EXPECT_TRUE(waitUntil([&] { return first.panelShown(); }, 5000ms)) << "the running instance showed no panel";

  // The first instance is unharmed and still the only one.
  EXPECT_FALSE(first.child().wait(200ms)) << "the running instance ended";

  // A running instance that was stopped answers nothing: the later start says
  // at once that it waits, and ends well once the instance goes on.
  ASSERT_EQ(::kill(first.pid(), SIGSTOP), 0);
  SwivaneProcess patient(VELKOR_SWIVANE);
  const bool started = patient.start({"--settings"}, {"XDG_RUNTIME_DIR=" + first.runtimeDirectory()});
  const std::string said = started ? patient.errorsUntil("\n", 5000ms) : std::string();
  ::kill(first.pid(), SIGCONT);
  ASSERT_TRUE(started);
  EXPECT_EQ(said, "Swivane: Swivane is already running on this display; waiting for it to answer\u2026\n");
  {
    CommunicateOptions options;
    options.timeout = 10s;
    auto ended = patient.child().communicate({}, options);
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->status, ExitStatus::exited(0)) << ended->standardError;
  }

  // A running instance (here a stand-in that holds the lock and serves the
  // socket) that could not carry the request out says why: the later start
  // says so and fails.
  const std::string runtime = first.folder().string() + "/stand-in";
  SpawnOptions standIn;
  standIn.argv = {"python3", "-c",
                  "import fcntl, os, socket, sys\n"
                  "folder = sys.argv[1] + '/Swivane'\n"
                  "os.makedirs(folder, 0o700)\n"
                  "lock = open(folder + '/' + sys.argv[2] + '.lock', 'w')\n"
                  "fcntl.flock(lock, fcntl.LOCK_EX)\n"
                  "server = socket.socket(socket.AF_UNIX)\n"
                  "server.bind(folder + '/' + sys.argv[2] + '.socket')\n"
                  "server.listen(1)\n"
                  "print('serving', flush=True)\n"
                  "client, _ = server.accept()\n"
                  "request = client.makefile().readline()\n"
                  "client.sendall(b'failed: it could not show the settings window\\n')\n"
                  "print(request.strip(), flush=True)\n",
                  runtime, "instance-" + DisplayName::fileSafe(DisplayName::current())};
  std::filesystem::create_directories(runtime);
  std::filesystem::permissions(runtime, std::filesystem::perms::owner_all);
  auto stand = ChildProcess::spawn(standIn);
  ASSERT_TRUE(stand);
  auto serving = stand->readSome(ChildProcess::Stream::standardOutput, 64, 5000ms);
  ASSERT_TRUE(serving && serving->find("serving") != std::string::npos);
  SwivaneProcess refused(VELKOR_SWIVANE);
  ASSERT_TRUE(refused.start({"--settings"}, {"XDG_RUNTIME_DIR=" + runtime}));
  CommunicateOptions options;
  options.timeout = 10s;
  auto told = refused.child().communicate({}, options);
  ASSERT_TRUE(told);
  EXPECT_EQ(told->status, ExitStatus::exited(1));
  EXPECT_EQ(told->standardError,
            "Swivane: Swivane is already running on this display, but it could not show the settings window\n");
  auto asked = stand->communicate({}, options);
  ASSERT_TRUE(asked);
  // The first read may have taken "serving" without its line's end.
  std::string request = asked->standardOutput;
  request.erase(0, request.find_first_not_of('\n'));
  EXPECT_EQ(request, "settings\n");
}

// Without another instance the lock of a dead one does not stand in the way.
TEST(SwivaneInstanceTest, AnInstanceThatWasKilledLeavesNothingInTheWay) {
  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  SwivaneProcess first(VELKOR_SWIVANE);
  ASSERT_TRUE(first.start());
  ASSERT_TRUE(first.waitReady());
  ASSERT_TRUE(first.child().kill());  // SIGKILL, reaped: no clean-up ran

  SwivaneProcess next(VELKOR_SWIVANE);
  ASSERT_TRUE(next.start({}, {"XDG_RUNTIME_DIR=" + first.runtimeDirectory()}));
  EXPECT_TRUE(next.waitReady());
}

}  // namespace
}  // namespace velkor
