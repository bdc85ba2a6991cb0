/*
 * Runs real programs through ChildProcess and checks the exit status, captured output, typed
 * errors and time taken. Tests spawn a child, mostly through start(), and then either let
 * communicate() feed and drain it to its end, or use readUntil() to learn that it is ready before
 * stopping it. processState() reads /proc, independently of the class, to show whether a pid has
 * been reaped. One test runs this same binary again as its child, and a static initializer here
 * takes over that process before any test runs.
 */
#include "foundation/ChildProcess.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkor {
namespace {

using namespace std::chrono_literals;
using SteadyClock = std::chrono::steady_clock;

// '\0' when the process is gone, else its state letter ('Z' for a zombie).
char processState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  // A reaped pid has no /proc entry, so the open and this read fail. A zombie still has one, which
  // is how the tests tell dead from reaped.
  if (!std::getline(stat, line)) return '\0';
  // The command name stands in parentheses and may itself hold spaces or ')', so the last ')' is
  // the one to find. In "42 (a) b) S 1" the state is two characters after it: 'S'.
  auto close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '?' : line[close + 2];
}

// Aborts the whole run on a failed spawn, because ASSERT_* cannot be used in a function that
// returns a value.
ChildProcess start(std::vector<std::string> argv) {
  auto child = ChildProcess::spawn({std::move(argv), std::nullopt, std::nullopt, true});
  EXPECT_TRUE(child) << (child ? "" : toString(child.error().kind));
  if (!child) std::abort();
  return std::move(child).value();
}

// Searches all text so far, so a marker split across two chunks is found. The result may run past
// the marker, or lack it after an error, a timeout or an empty chunk, so callers check what they
// got.
std::string readUntil(ChildProcess& child, const std::string& marker) {
  std::string seen;
  while (seen.find(marker) == std::string::npos) {
    auto chunk = child.readSome(ChildProcess::Stream::standardOutput, 256, 1000ms);
    if (!chunk || chunk->empty()) break;
    seen += *chunk;
  }
  return seen;
}

double secondsSince(SteadyClock::time_point start) {
  return std::chrono::duration<double>(SteadyClock::now() - start).count();
}

TEST(ChildProcessTest, NormalExitGivesStatusAndBothStreams) {
  auto child = start({"/bin/sh", "-c", "echo out; echo err >&2; exit 3"});
  auto result = child.communicate();
  ASSERT_TRUE(result) << toString(result.error().kind);
  EXPECT_EQ(result->status, ExitStatus::exited(3));
  EXPECT_FALSE(result->status.success());
  EXPECT_EQ(result->standardOutput, "out\n");
  EXPECT_EQ(result->standardError, "err\n");
  EXPECT_EQ(child.exitStatus(), ExitStatus::exited(3));
  EXPECT_EQ(processState(child.pid()), '\0');
}

TEST(ChildProcessTest, StdinIsPassedThroughWhileOutputIsRead) {
  // Larger than any pipe buffer both ways: writing and reading must interleave.
  std::string input;
  // 3 << 20 is 3145728 bytes. The numbered lines make a lost, repeated or swapped block show up in
  // the comparison.
  for (int i = 0; input.size() < (3 << 20); ++i) input += "line " + std::to_string(i) + "\n";
  auto child = start({"cat"});  // found on PATH
  auto result = child.communicate(input);
  ASSERT_TRUE(result) << toString(result.error().kind);
  EXPECT_TRUE(result->status.success());
  EXPECT_EQ(result->standardOutput.size(), input.size());
  // EXPECT_EQ would print both strings of 3 MiB on a mismatch.
  EXPECT_TRUE(result->standardOutput == input);
}

TEST(ChildProcessTest, ArgumentsReachTheProgramUninterpreted) {
  auto child = start({"/bin/echo", "$HOME; rm -rf /tmp/x", "*", "a b", "'q'"});
  auto result = child.communicate();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "$HOME; rm -rf /tmp/x * a b 'q'\n");
}

TEST(ChildProcessTest, EnvironmentAndWorkingDirectoryAreApplied) {
  // The given list replaces the parent's environment instead of adding to it: with HOME inherited,
  // ${HOME-unset} would print its value and not "unset".
  auto child = ChildProcess::spawn(
      {{"/bin/sh", "-c", "echo \"$FOO|${HOME-unset}\"; pwd"}, std::vector<std::string>{"FOO=bar baz"}, "/usr", true});
  ASSERT_TRUE(child);
  auto result = child->communicate();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->standardOutput, "bar baz|unset\n/usr\n");
}

TEST(ChildProcessTest, ChildThatIgnoresInputDoesNotHurtTheParent) {
  // The child exits without reading; our writes hit a closed pipe (EPIPE, and a
  // SIGPIPE that must not end the test process).
  auto child = start({"/bin/sh", "-c", "exec 0<&-; echo bye"});
  auto result = child.communicate(std::string(4 << 20, 'x'));
  ASSERT_TRUE(result) << toString(result.error().kind);
  EXPECT_TRUE(result->status.success());
  EXPECT_EQ(result->standardOutput, "bye\n");

  // communicate() counts unread input as success, but writeInput() reports it. Waiting for the
  // exit first means the child can no longer read when the write starts.
  auto streaming = start({"/usr/bin/true"});
  ASSERT_TRUE(streaming.wait(1000ms));
  auto written = streaming.writeInput(std::string(1 << 20, 'x'), 1000ms);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.error().kind, ChildErrorKind::ioError);
  EXPECT_EQ(written.error().errnoValue, EPIPE);
}

TEST(ChildProcessTest, EndlessOutputIsRefusedQuickly) {
  struct Case {
    std::vector<std::string> argv;
  } cases[] = {
      {{"/usr/bin/yes"}},
      {{"/bin/sh", "-c", "exec /usr/bin/yes >&2"}},
  };
  // The second case floods standard error, so the limit has to hold for that stream too.
  for (const auto& c : cases) {
    auto child = start(c.argv);
    auto began = SteadyClock::now();
    CommunicateOptions options;
    options.maxOutputBytes = 256 * 1024;
    options.timeout = 5000ms;
    auto result = child.communicate({}, options);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().kind, ChildErrorKind::outputTooLarge);
    // yes would die of a SIGTERM, so this status shows that going over the limit kills at once,
    // with no grace period.
    EXPECT_EQ(result.error().status, ExitStatus::signaled(SIGKILL));
    EXPECT_LT(secondsSince(began), 1.0);
    EXPECT_EQ(processState(child.pid()), '\0');
  }
}

TEST(ChildProcessTest, DeadlineTerminatesTheChild) {
  auto child = start({"/usr/bin/sleep", "5"});
  auto began = SteadyClock::now();
  CommunicateOptions options;
  options.timeout = 200ms;
  options.terminateGrace = 300ms;
  auto result = child.communicate({}, options);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, ChildErrorKind::timedOut);
  EXPECT_EQ(result.error().status, ExitStatus::signaled(SIGTERM)) << "sleep obeys SIGTERM";
  double elapsed = secondsSince(began);
  EXPECT_GE(elapsed, 0.2);
  // Deadline plus grace is 0.2 + 0.3 = 0.5 s. Staying below that shows the grace ends as soon as
  // the child does.
  EXPECT_LT(elapsed, 0.5);
  EXPECT_EQ(processState(child.pid()), '\0');
}

TEST(ChildProcessTest, SigtermIgnoredMeansSigkillAfterTheGrace) {
  auto child = start({"/bin/sh", "-c", "trap '' TERM; echo ready; while :; do sleep 0.05; done"});
  // The shell prints this after setting its trap. A SIGTERM sent earlier could end it by that
  // signal and the SIGKILL path would go untested. The ignored signal is inherited by each sleep
  // as well.
  ASSERT_EQ(readUntil(child, "ready\n"), "ready\n");
  auto began = SteadyClock::now();
  auto status = child.terminate(300ms);
  double elapsed = secondsSince(began);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, ExitStatus::signaled(SIGKILL));
  EXPECT_GE(elapsed, 0.3);
  EXPECT_LT(elapsed, 0.8);
  EXPECT_EQ(processState(child.pid()), '\0') << "reaped, no zombie";
  // Stopping again is harmless and reports the same end.
  EXPECT_EQ(child.terminate(300ms).valueOr(ExitStatus::exited(0)), ExitStatus::signaled(SIGKILL));
  // The fallback exited(0) differs from the expected status, so a call that returns an error fails
  // the check.
  EXPECT_EQ(child.kill().valueOr(ExitStatus::exited(0)), ExitStatus::signaled(SIGKILL));
}

TEST(ChildProcessTest, StopSignalsReachTheWholeProcessGroup) {
  // A shell without job control leaves its background sleep in its own process group, and $! gives
  // the test that helper's pid.
  auto child = start({"/bin/sh", "-c", "/usr/bin/sleep 30 & echo $!; wait"});
  std::string line = readUntil(child, "\n");
  ASSERT_FALSE(line.empty());
  pid_t helper = std::stoi(line);
  ASSERT_NE(processState(helper), '\0');
  ASSERT_TRUE(child.terminate(500ms));
  // The orphaned helper may wait for its new parent to reap it, but it is dead.
  auto deadline = SteadyClock::now() + 1s;
  // terminate() reports the end of the leader; the helper's may show a moment later, hence the
  // polling.
  char state = processState(helper);
  while (state != '\0' && state != 'Z' && SteadyClock::now() < deadline) state = processState(helper);
  EXPECT_TRUE(state == '\0' || state == 'Z') << "helper still in state " << state;
}

// This test program started again with VELKOR_TEST_SIGTERM_ONCE set is a
// child that catches SIGTERM as the programs here do: the first one handled,
// after which the default is back and a second one ends it by the signal. It
// says "ready", and exits 0 a little after the first SIGTERM.
volatile sig_atomic_t sigtermCaught = 0;
extern "C" void noteSigterm(int) { sigtermCaught = 1; }
// Runs during static initialization. Without the variable it returns false at once and the tests
// go on; with it, the process leaves through _exit and never reaches them.
const bool sigtermChild = [] {
  if (!::getenv("VELKOR_TEST_SIGTERM_ONCE")) return false;
  struct sigaction action {};
  action.sa_handler = noteSigterm;
  sigemptyset(&action.sa_mask);
  // The default action is back as soon as the handler is entered, so a second SIGTERM during the
  // short sleep below ends the process by signal instead of with exit 0.
  action.sa_flags = SA_RESETHAND;
  ::sigaction(SIGTERM, &action, nullptr);
  // Comes after sigaction, since the parent sends its signal once it has read this. A direct write
  // leaves nothing in a stdio buffer that _exit would drop.
  [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, "ready\n", 6);
  // Each system call's return takes a pending signal at once.
  while (!sigtermCaught) ::getppid();
  ::usleep(10000);
  ::_exit(0);
}();

TEST(ChildProcessTest, ALeaderThatEndsInOrderOnSigtermGetsItOnce) {
  // The group's signal reaches its leader too: no signal of its own beside
  // it. Whether two signals merge into one depends on when the child runs:
  // tried several times.
  SpawnOptions options;
  // Resolved in the child before the exec, where it still names this test program.
  options.argv = {"/proc/self/exe"};
  options.environment = std::vector<std::string>{"VELKOR_TEST_SIGTERM_ONCE=1"};
  for (int attempt = 0; attempt < 8; ++attempt) {
    auto spawned = ChildProcess::spawn(options);
    ASSERT_TRUE(spawned) << toString(spawned.error().kind);
    ChildProcess child = std::move(spawned).value();
    ASSERT_EQ(readUntil(child, "ready\n"), "ready\n");
    // The grace is far longer than the child's 10 ms pause, so SIGKILL plays no part in the
    // result.
    auto status = child.terminate(2000ms);
    ASSERT_TRUE(status);
    ASSERT_EQ(*status, ExitStatus::exited(0)) << "attempt " << attempt;
  }
}

TEST(ChildProcessTest, OutputHeldOpenByAGrandchildDoesNotBlock) {
  // The background sleep inherits standard output and keeps the pipe open for 3 s after the shell
  // exits. Waiting for end of file would run into the 2 s deadline.
  auto child = start({"/bin/sh", "-c", "/usr/bin/sleep 3 & echo done"});
  auto began = SteadyClock::now();
  CommunicateOptions options;
  options.timeout = 2000ms;
  auto result = child.communicate({}, options);
  ASSERT_TRUE(result) << toString(result.error().kind);
  EXPECT_EQ(result->standardOutput, "done\n");
  EXPECT_LT(secondsSince(began), 1.0);
}

TEST(ChildProcessTest, DeathBySignalIsReported) {
  auto child = start({"/bin/sh", "-c", "kill -9 $$"});
  auto result = child.communicate();
  // Death by a signal is a normal result here, not an error.
  ASSERT_TRUE(result);
  EXPECT_EQ(result->status, ExitStatus::signaled(SIGKILL));
}

TEST(ChildProcessTest, WaitingCanTimeOutAndTheChildStaysUsable) {
  auto child = start({"/usr/bin/sleep", "5"});
  EXPECT_EQ(child.tryWait(), std::nullopt);
  // Unlike the deadline of communicate(), running out of time here leaves the child alive.
  auto waited = child.wait(50ms);
  ASSERT_FALSE(waited);
  EXPECT_EQ(waited.error().kind, ChildErrorKind::timedOut);
  char state = processState(child.pid());
  EXPECT_TRUE(state != '\0' && state != 'Z') << state;
  EXPECT_EQ(child.kill().valueOr(ExitStatus::exited(0)), ExitStatus::signaled(SIGKILL));
  EXPECT_EQ(child.tryWait(), ExitStatus::signaled(SIGKILL));
}

TEST(ChildProcessTest, DestructorKillsAndReaps) {
  pid_t pid;
  auto began = SteadyClock::now();
  {
    auto child = start({"/usr/bin/sleep", "30"});
    pid = child.pid();
    ASSERT_NE(processState(pid), '\0');
    // Destroyed before child, so it kills and reaps first. If child still held the pid, its
    // destructor could signal a number already given to another process.
    ChildProcess moved = std::move(child);  // the moved-from object must not touch the pid
  }
  EXPECT_EQ(processState(pid), '\0');
  EXPECT_LT(secondsSince(began), 1.0);
}

TEST(ChildProcessTest, StartFailuresAreTyped) {
  std::string folder = (std::filesystem::temp_directory_path() / "velkor-child-XXXXXX").string();
  // mkdtemp replaces the X's in place, so folder holds the real name from here on.
  ASSERT_NE(::mkdtemp(folder.data()), nullptr);
  const std::string plainFile = folder + "/plain";
  const std::string garbage = folder + "/garbage";
  std::ofstream(plainFile) << "#!/bin/sh\necho hi\n";
  // Will be executable but has neither a binary format nor a "#!" line, so exec itself refuses it.
  // The plain file is the reverse: a valid script without the execute bit.
  std::ofstream(garbage) << "not a program";
  ::chmod(plainFile.c_str(), 0644);
  ::chmod(garbage.c_str(), 0755);

  // A missing working directory gives the same kind as a missing program. The explicit length 3
  // keeps the NUL inside "a\0b", which a C string argument cannot carry.
  struct Case {
    SpawnOptions options;
    ChildErrorKind expected;
  } cases[] = {
      {{{"/nonexistent/program"}, std::nullopt, std::nullopt, true}, ChildErrorKind::notFound},
      {{{"velkor-no-such-program"}, std::nullopt, std::nullopt, true}, ChildErrorKind::notFound},
      {{{plainFile}, std::nullopt, std::nullopt, true}, ChildErrorKind::permissionDenied},
      {{{garbage}, std::nullopt, std::nullopt, true}, ChildErrorKind::spawnFailed},  // no shell fallback
      {{{"/bin/sh", "-c", "true"}, std::nullopt, "/nonexistent/folder", true}, ChildErrorKind::notFound},
      {{{}, std::nullopt, std::nullopt, true}, ChildErrorKind::invalidArguments},
      {{{"/bin/echo", std::string("a\0b", 3)}, std::nullopt, std::nullopt, true}, ChildErrorKind::invalidArguments},
      {{{"/bin/echo"}, std::vector<std::string>{"NOEQUALS"}, std::nullopt, true}, ChildErrorKind::invalidArguments},
  };
  for (const auto& c : cases) {
    auto child = ChildProcess::spawn(c.options);
    ASSERT_FALSE(child) << (c.options.argv.empty() ? "" : c.options.argv[0]);
    EXPECT_EQ(child.error().kind, c.expected) << toString(child.error().kind);
  }
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velkor
