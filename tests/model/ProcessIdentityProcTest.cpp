// Process identity against the machine's real /proc: exec, exit, owner checks
// and number reuse in a fresh pid namespace.
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "model/ProcessIdentityResolver.h"
#include "platform/linux/ProcKernelProcessInfo.h"

namespace velkor {
namespace {

namespace R = ProcessIdentityResolver;

// A null second argument makes realpath allocate the result, so it has to be freed here. A path
// that cannot be resolved gives an empty string; free accepts the null pointer of that case.
std::string realPathOf(const char* path) {
  char* resolved = ::realpath(path, nullptr);
  std::string out = resolved ? resolved : "";
  std::free(resolved);
  return out;
}

// A forked copy of this program that waits until its pipe closes.
struct Sleeper {
  pid_t pid = -1;
  // Write end of the pipe the child reads; -1 once closed, so a second finish does not close it
  // again.
  int release = -1;
  static Sleeper start() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(fds[1]);
      char c;
      // Nothing is written to this pipe, so the read blocks until the last write end closes and
      // then returns 0. That is why the child first closes its own copy of the write end: holding
      // it would keep the read waiting for good.
      while (::read(fds[0], &c, 1) > 0) {
      }
      ::_exit(0);
    }
    ::close(fds[0]);
    return Sleeper{pid, fds[1]};
  }
  // Lets it exit; with reap, also collects it.
  void finish(bool reap = true) {
    if (release >= 0) ::close(release);
    release = -1;
    // An ended child stays a zombie and keeps its number until it is collected, so reuseScenario
    // needs this wait before the number can be given out again.
    if (reap && pid > 0) ::waitpid(pid, nullptr, 0);
    if (reap) pid = -1;
  }
};

TEST(ProcessIdentityProc, OwnProcess) {
  ProcKernelProcessInfo kernel;
  auto self = R::identity(kernel, ::getpid(), static_cast<uint32_t>(::getuid()));
  ASSERT_TRUE(self);
  EXPECT_EQ(self->pid, ::getpid());
  EXPECT_EQ(self->uid, ::geteuid());
  EXPECT_EQ(self->executable, realPathOf("/proc/self/exe"));
  EXPECT_TRUE(R::isCurrent(kernel, *self));
  // Another required owner: none, although the process exists.
  EXPECT_FALSE(R::identity(kernel, ::getpid(), 12345u));
  EXPECT_FALSE(R::identity(kernel, ::getpid(), ::getuid() + 1));
}

TEST(ProcessIdentityProc, ExecMakesAnotherProcess) {
  // go holds the child before its exec until the parent has read the first identity. execd reports
  // the exec: its write end in the child is close-on-exec, so the parent's read ends once sleep
  // has replaced this program.
  int go[2], execd[2];
  ASSERT_EQ(::pipe2(go, O_CLOEXEC), 0);
  ASSERT_EQ(::pipe2(execd, O_CLOEXEC), 0);
  pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    char c;
    if (::read(go[0], &c, 1) != 1) ::_exit(126);
    ::execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(go[0]);
  ::close(execd[1]);

  ProcKernelProcessInfo kernel;
  auto before = R::identity(kernel, child, std::nullopt);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->executable, realPathOf("/proc/self/exe"));
  EXPECT_TRUE(R::isCurrent(kernel, *before));

  ASSERT_EQ(::write(go[1], "x", 1), 1);
  char c;
  EXPECT_EQ(::read(execd[0], &c, 1), 0) << "the exec closes the child's copy";

  // Number and start time are the same as before; the changed executable path is what makes the
  // stored identity stale.
  EXPECT_FALSE(R::isCurrent(kernel, *before));
  auto after = R::identity(kernel, child, std::nullopt);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->executable, realPathOf("/bin/sleep"));
  EXPECT_EQ(after->startSeconds, before->startSeconds) << "exec keeps the start time";
  EXPECT_EQ(after->startMicroseconds, before->startMicroseconds);

  ::kill(child, SIGKILL);
  // Not yet collected: a zombie has no executable and is no longer current.
  int status = 0;
  // WNOWAIT waits for the exit but leaves the zombie uncollected, so the first check below sees it
  // in that state and the second sees no process at all.
  siginfo_t info{};
  ::waitid(P_PID, child, &info, WEXITED | WNOWAIT);
  EXPECT_FALSE(R::isCurrent(kernel, *after));
  ::waitpid(child, &status, 0);
  EXPECT_FALSE(R::isCurrent(kernel, *after));
  ::close(go[1]);
  ::close(execd[0]);
}

// ---- Number reuse ----

uint64_t bootTicksNow() {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  uint64_t hz = static_cast<uint64_t>(::sysconf(_SC_CLK_TCK));
  // Whole seconds and the rest are converted separately. With 100 ticks a second a tick is
  // 10'000'000 ns, so 12.345 s gives 1200 + 34 = 1234 ticks.
  return static_cast<uint64_t>(ts.tv_sec) * hz + static_cast<uint64_t>(ts.tv_nsec) / (1'000'000'000 / hz);
}

std::string readText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Runs as pid 1 of a fresh pid namespace with its own /proc. Starts a process,
// keeps its identity, lets it end, then has the next process take the same
// number (through ns_last_pid) and compares.
std::string reuseScenario() {
  ProcKernelProcessInfo kernel;
  Sleeper first = Sleeper::start();
  if (first.pid <= 1) return "skip: fork failed";
  auto old = R::identity(kernel, first.pid, std::nullopt);
  // Read while the first process still lives: the wait below compares raw ticks, and the stat file
  // is gone once the process is collected.
  auto oldTicks = ProcKernelProcessInfo::startTicksFromStat(readText("/proc/" + std::to_string(first.pid) + "/stat"));
  if (!old || !oldTicks) return "skip: identity of the first process unreadable";
  bool currentBefore = R::isCurrent(kernel, *old);
  first.finish();
  // Start times have clock-tick resolution: the later process must start in a
  // later tick to be told apart, as it always does outside a test.
  while (bootTicksNow() <= *oldTicks) {
    timespec pause{0, 1'000'000};
    ::nanosleep(&pause, nullptr);
  }
  {
    // The kernel tries the number after ns_last_pid for the next process, so the old number less
    // one is written. Nothing else may fork in this namespace between the write and
    // Sleeper::start.
    std::string last = std::to_string(old->pid - 1);
    int fd = ::open("/proc/sys/kernel/ns_last_pid", O_WRONLY | O_CLOEXEC);
    bool written = fd >= 0 && ::write(fd, last.data(), last.size()) == static_cast<ssize_t>(last.size());
    // Saved before close, which may overwrite errno.
    int error = errno;
    if (fd >= 0) ::close(fd);
    if (!written) return "skip: ns_last_pid not writable (errno " + std::to_string(error) + ", wrote " + last + ")";
  }
  Sleeper second = Sleeper::start();
  auto fresh = R::identity(kernel, second.pid, std::nullopt);
  std::ostringstream out;
  out << "reused=" << (second.pid == old->pid) << " currentBefore=" << currentBefore
      << " oldCurrent=" << R::isCurrent(kernel, *old) << " freshCurrent=" << (fresh && R::isCurrent(kernel, *fresh))
      << " sameExecutable=" << (fresh && fresh->executable == old->executable) << " laterStart="
      << (fresh && std::pair(fresh->startSeconds, fresh->startMicroseconds) >
                       std::pair(old->startSeconds, old->startMicroseconds));
  second.finish();
  return out.str();
}

TEST(ProcessIdentityProc, ReusedNumberIsAnotherProcess) {
  int out[2];
  ASSERT_EQ(::pipe2(out, O_CLOEXEC), 0);
  pid_t outer = ::fork();
  ASSERT_GE(outer, 0);
  if (outer == 0) {
    ::close(out[0]);
    auto say = [&](const std::string& text) { (void)!::write(out[1], text.data(), text.size()); };
    if (::unshare(CLONE_NEWPID | CLONE_NEWNS) != 0) {
      say("skip: unshare refused (errno " + std::to_string(errno) + ")");
      ::_exit(0);
    }
    // unshare moves later children into the new pid namespace, not the caller, so a second fork is
    // needed to get its pid 1.
    pid_t init = ::fork();
    if (init == 0) {
      // Mounts are made private first, so that the new /proc does not spread to the namespace
      // outside.
      if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
          ::mount("proc", "/proc", "proc", MS_NOSUID | MS_NODEV | MS_NOEXEC, nullptr) != 0) {
        say("skip: cannot mount a private /proc (errno " + std::to_string(errno) + ")");
        ::_exit(0);
      }
      say(reuseScenario());
      ::_exit(0);
    }
    int status = 0;
    if (init > 0) ::waitpid(init, &status, 0);
    ::_exit(0);
  }
  ::close(out[1]);
  std::string result;
  char buffer[512];
  // Reads until both forked processes have closed their write ends by exiting. A run that reports
  // nothing leaves the text empty, which is not a skip and fails the comparison.
  for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) result.append(buffer, static_cast<size_t>(n));
  ::close(out[0]);
  ::waitpid(outer, nullptr, 0);
  if (result.rfind("skip", 0) == 0) GTEST_SKIP() << result;
  EXPECT_EQ(result, "reused=1 currentBefore=1 oldCurrent=0 freshCurrent=1 sameExecutable=1 laterStart=1");
}

}  // namespace
}  // namespace velkor
