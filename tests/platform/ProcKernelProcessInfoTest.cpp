// The /proc reader: parsing of the kernel's text, and the machine's real
// processes.
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "platform/linux/ProcKernelProcessInfo.h"

namespace velkor {
namespace {

using P = ProcKernelProcessInfo;

// Builds a line in the layout of /proc/<pid>/stat, with the process name in parentheses and the
// start time in clock ticks as field 22.
std::string statLine(const std::string& comm, uint64_t start) {
  // Fields 3 to 21, then 22 = start, then a few more.
  std::string line = "1234 (" + comm + ") S";
  // Every filler is a different multiple of 11, so a parser that is off by one returns 231 (field
  // 21) or 987654 (field 23) and not the start.
  for (int field = 4; field <= 21; ++field) line += " " + std::to_string(field * 11);
  return line + " " + std::to_string(start) + " 987654 321 18446744073709551615\n";
}

TEST(ProcKernelProcessInfoParse, StartTicksCountFromTheLastParenthesis) {
  // A process name may itself hold spaces and parentheses. Counting from the first ")" in "x) y
  // (z" would take part of the name for fields and shift all that follow.
  for (std::string comm : {"sleep", "a b", "x) y (z", ") ) )", "((", ""}) {
    EXPECT_EQ(P::startTicksFromStat(statLine(comm, 424242)), 424242u) << comm;
  }
  // Here the line ends before field 22, so there is no start time to give.
  EXPECT_FALSE(P::startTicksFromStat("1234 (cut) S 1 2 3"));
  EXPECT_FALSE(P::startTicksFromStat("no parenthesis at all"));
  // Overwrites the start " 1" with " z", to show that a field that is no number is refused. The
  // position comes from a second, identical line, so it fits the first.
  EXPECT_FALSE(P::startTicksFromStat(statLine("x", 1).replace(statLine("x", 1).find(" 1 987654"), 2, " z")));
}

TEST(ProcKernelProcessInfoParse, EffectiveUidIsTheSecondValue) {
  // The Uid line lists the real, effective, saved and filesystem ids in that order, so 1000 here
  // would mean the wrong column was read.
  EXPECT_EQ(P::effectiveUidFromStatus("Name:\tx\nUmask:\t0022\nUid:\t1000\t0\t0\t0\nGid:\t1\t1\t1\t1\n"), 0u);
  // 4294967294 is above the largest int32_t, so the id has to be parsed as unsigned.
  EXPECT_EQ(P::effectiveUidFromStatus("Uid:\t0\t4294967294\t0\t0\n"), 4294967294u);
  // "Uid:" counts only at the start of a line. Here it is part of the process name, which a
  // process can choose for itself.
  EXPECT_FALSE(P::effectiveUidFromStatus("Name:\tUid:\t5\nGid:\t1\t1\n"));
  EXPECT_FALSE(P::effectiveUidFromStatus("Uid:\t7\n"));
  EXPECT_FALSE(P::effectiveUidFromStatus("Uid:\t7\tseven\n"));
}

TEST(ProcKernelProcessInfoParse, BootTimeAndConversion) {
  EXPECT_EQ(P::bootTimeFromStat("cpu  1 2 3\nintr 5\nbtime 1700000000\nprocesses 9\n"), 1700000000u);
  EXPECT_FALSE(P::bootTimeFromStat("cpu 1\n"));
  EXPECT_FALSE(P::bootTimeFromStat("btime x\n"));

  // The arguments are boot time in seconds, ticks since boot and ticks per second. 12345 / 100 is
  // 123 whole seconds with 45 ticks over, and 45 * 1000000 / 100 is 450000 microseconds.
  auto t = P::startTime(1700000000, 12345, 100);  // 123.45 s after boot
  EXPECT_EQ(t.startSeconds, 1700000123u);
  EXPECT_EQ(t.startMicroseconds, 450000u);
  // Less than one second of ticks leaves the seconds at the boot time.
  t = P::startTime(10, 999, 1000);
  EXPECT_EQ(t.startSeconds, 10u);
  EXPECT_EQ(t.startMicroseconds, 999000u);
}

// A fake /proc tree: the object reads only through its root.
TEST(ProcKernelProcessInfoParse, ReadsThroughTheGivenRoot) {
  // The process id in the name keeps test runs at the same time apart, and remove_all clears what
  // an earlier run with the same id may have left.
  auto root = std::filesystem::temp_directory_path() / ("velkor-proc-" + std::to_string(::getpid()));
  std::filesystem::remove_all(root);
  std::filesystem::create_directories(root / "77");
  // These two names are not numbers, so they must not turn up in the process list below.
  std::filesystem::create_directories(root / "self");
  std::filesystem::create_directories(root / "sys");
  std::ofstream(root / "stat") << "cpu 1\nbtime 1000\n";
  std::ofstream(root / "77" / "stat") << statLine("we) ird", 250);
  std::ofstream(root / "77" / "status") << "Uid:\t5\t6\t7\t8\n";
  // The link points to nothing, so the path must come from the link's text and not from resolving
  // it.
  std::filesystem::create_symlink("/opt/app (deleted)", root / "77" / "exe");

  P kernel(root.string());
  auto task = kernel.taskInfo(77);
  ASSERT_TRUE(task);
  // The tick rate belongs to the machine, so the expected values are worked out from it. At 100
  // ticks per second, 250 ticks are 2 seconds and 500000 microseconds, which gives a start of
  // 1002.
  const long hz = ::sysconf(_SC_CLK_TCK);
  EXPECT_EQ(task->effectiveUid, 6u);
  EXPECT_EQ(task->startSeconds, 1000u + 250 / hz);
  EXPECT_EQ(task->startMicroseconds, (250 % hz) * 1000000 / hz);
  EXPECT_EQ(kernel.executablePath(77), "/opt/app");
  EXPECT_FALSE(kernel.taskInfo(78));
  EXPECT_FALSE(kernel.executablePath(78));
  // The command line comes as the kernel keeps it; an empty one (a kernel
  // thread) or a missing one is none.
  std::ofstream(root / "77" / "cmdline") << std::string("wish\0/home/u/sketch.tcl\0", 24);
  // The length is given because a string built from the literal alone would end at the first NUL.
  // The 24 bytes include the NUL after each argument.
  EXPECT_EQ(kernel.commandLine(77), std::string("wish\0/home/u/sketch.tcl\0", 24));
  std::filesystem::create_directories(root / "79");
  std::ofstream(root / "79" / "cmdline");
  EXPECT_FALSE(kernel.commandLine(79));
  EXPECT_FALSE(kernel.commandLine(78));
  std::filesystem::remove_all(root / "79");

  int32_t pids[4] = {};
  // An empty span asks only for the count; with room given, the same call fills in the ids and
  // returns how many it wrote.
  EXPECT_EQ(kernel.listAllPids({}), 1) << "only numeric entries count";
  EXPECT_EQ(kernel.listAllPids(pids), 1);
  EXPECT_EQ(pids[0], 77);
  std::filesystem::remove_all(root);
}

TEST(ProcKernelProcessInfoReal, OwnTaskRecordAndPath) {
  P kernel;
  // Taken before the fork, to be compared with the start time read from the kernel.
  const auto before = std::chrono::system_clock::now();
  pid_t child = ::fork();
  // The child sleeps until it is killed, so its record is sure to exist while the parent reads it.
  if (child == 0) {
    ::pause();
    ::_exit(0);
  }
  ASSERT_GT(child, 0);
  auto task = kernel.taskInfo(child);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  // Checked only now that the child is killed and collected: a failing ASSERT returns from the
  // test and would leave it running.
  ASSERT_TRUE(task);
  EXPECT_EQ(task->effectiveUid, ::geteuid());
  // The conversion lands on the wall-clock time the child was started.
  double started = static_cast<double>(task->startSeconds) + task->startMicroseconds / 1e6;
  double expected = std::chrono::duration<double>(before.time_since_epoch()).count();
  // The boot time is in whole seconds and the start in clock ticks, so the two clocks agree only
  // roughly.
  EXPECT_NEAR(started, expected, 2.0);
  EXPECT_LT(task->startMicroseconds, 1000000u);

  EXPECT_FALSE(kernel.taskInfo(child)) << "collected: gone";
  EXPECT_FALSE(kernel.taskInfo(0));
  EXPECT_FALSE(kernel.taskInfo(-5));
  // This is the real uid, while the task record above is compared with the effective one.
  EXPECT_EQ(kernel.currentUid(), ::getuid());
}

// The effective uid of another user's process, as the status file gives it,
// also when the process is not dumpable (its other /proc entries then belong
// to root) and when its real and effective uids differ.
TEST(ProcKernelProcessInfoReal, EffectiveUidOfAnotherUsersProcess) {
  if (::geteuid() != 0) GTEST_SKIP() << "changing a child's uids needs root";
  struct Case {
    const char* name;
    uid_t real, effective;
    bool dumpable;
  };
  // In the last case the real uid is 0 and the effective one 65533, so reading the wrong column
  // gives a different answer.
  const Case cases[] = {
      {"plain", 65534, 65534, true}, {"not dumpable", 65534, 65534, false}, {"effective differs", 0, 65533, true}};
  P kernel;
  for (const Case& c : cases) {
    // The child writes one byte once its ids and dumpable flag are set, so the parent does not
    // read too early. If setresuid fails, the child exits, the pipe closes and the read returns 0
    // instead of 1. That works only because the parent closes its own write end first.
    int ready[2];
    ASSERT_EQ(::pipe(ready), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(ready[0]);
      // This has to come before the prctl call, since the kernel resets the dumpable flag when the
      // effective uid changes.
      if (::setresuid(c.real, c.effective, c.effective) != 0) ::_exit(1);
      ::prctl(PR_SET_DUMPABLE, c.dumpable ? 1 : 0);
      ::write(ready[1], "r", 1);
      ::pause();
      ::_exit(0);
    }
    ::close(ready[1]);
    char r = 0;
    ASSERT_EQ(::read(ready[0], &r, 1), 1) << c.name;
    ::close(ready[0]);
    // Reads the real status file while the child still lives, so the parser is checked on the
    // kernel's own text as well as through taskInfo.
    std::ifstream statusFile("/proc/" + std::to_string(child) + "/status");
    const std::string status((std::istreambuf_iterator<char>(statusFile)), std::istreambuf_iterator<char>());
    auto task = kernel.taskInfo(child);
    ::kill(child, SIGKILL);
    ::waitpid(child, nullptr, 0);
    ASSERT_TRUE(task) << c.name;
    EXPECT_EQ(task->effectiveUid, c.effective) << c.name;
    EXPECT_EQ(P::effectiveUidFromStatus(status), c.effective) << c.name;
  }
}

// What taskIdentity keeps of a live process never hides a change: at every
// step it answers as a fresh read of the task record does (less the parent).
TEST(ProcKernelProcessInfoReal, KeptIdentityAnswersAsAFreshRead) {
  enum class Step { runsOn, changesOwner, exits, isCollected };
  struct Case {
    const char* name;
    std::vector<Step> steps;
  };
  std::vector<Case> cases{{"runs on", {Step::runsOn, Step::runsOn}},
                          {"exits, then is collected", {Step::exits, Step::isCollected}}};
  // Only root can give a child another uid, so without it this case is left out and the others
  // still run.
  if (::geteuid() == 0) cases.push_back({"changes its owner, then exits", {Step::changesOwner, Step::exits}});
  P kernel;  // one reader for every case, as the program keeps one
  for (const Case& c : cases) {
    // One letter on command is one order to the child, and one byte on done says that it has been
    // carried out. The parent waits for that byte, so each comparison sees a settled state.
    int command[2], done[2];
    ASSERT_EQ(::pipe(command), 0);
    ASSERT_EQ(::pipe(done), 0);
    pid_t child = ::fork();
    if (child == 0) {
      ::close(command[1]);
      ::close(done[0]);
      // 'x' exits without an answer, 'u' changes the uids and then answers, and any other letter
      // is only answered. When the parent closes its end, the read returns 0 and the child leaves
      // the loop.
      for (char what = 0; ::read(command[0], &what, 1) == 1;) {
        if (what == 'x') ::_exit(0);
        if (what == 'u' && ::setresuid(65534, 65534, 65534) != 0) ::_exit(1);
        (void)!::write(done[1], "d", 1);
      }
      ::_exit(0);
    }
    ::close(command[0]);
    ::close(done[1]);
    ASSERT_GT(child, 0);
    auto expectLikeAFreshRead = [&](const std::string& when) {
      auto fresh = kernel.taskInfo(child);
      auto kept = kernel.taskIdentity(child);
      // Presence is compared first: the kept answer must vanish at the same step as the fresh one.
      // An ASSERT in a lambda leaves only the lambda, so the steps after it still run.
      ASSERT_EQ(kept.has_value(), fresh.has_value()) << c.name << ", " << when;
      if (!kept) return;
      EXPECT_EQ(kept->effectiveUid, fresh->effectiveUid) << c.name << ", " << when;
      EXPECT_EQ(kept->startSeconds, fresh->startSeconds) << c.name << ", " << when;
      EXPECT_EQ(kept->startMicroseconds, fresh->startMicroseconds) << c.name << ", " << when;
      // The kept identity does not carry the parent; it reports 0 there instead of a value that
      // could go stale.
      EXPECT_EQ(kept->parentPid, 0) << c.name << ", " << when;
    };
    // Gives the reader something to keep, so that the steps below test a kept answer and not a
    // first read.
    auto first = kernel.taskIdentity(child);
    ASSERT_TRUE(first) << c.name;
    EXPECT_EQ(first->effectiveUid, ::geteuid()) << c.name;
    expectLikeAFreshRead("at the start");
    for (Step step : c.steps) {
      char d = 0;
      switch (step) {
        case Step::runsOn:
          ASSERT_EQ(::write(command[1], "n", 1), 1);
          ASSERT_EQ(::read(done[0], &d, 1), 1);
          expectLikeAFreshRead("running on");
          break;
        case Step::changesOwner:
          ASSERT_EQ(::write(command[1], "u", 1), 1);
          ASSERT_EQ(::read(done[0], &d, 1), 1) << c.name;
          // Asks the kept identity first, before any fresh read, and against the known new uid, so
          // an owner remembered from earlier would show.
          ASSERT_EQ(kernel.taskIdentity(child)->effectiveUid, 65534u) << c.name;
          expectLikeAFreshRead("with another owner");
          break;
        case Step::exits: {
          ASSERT_EQ(::write(command[1], "x", 1), 1);
          // WNOWAIT waits for the exit without collecting the child, so its id and /proc entry
          // stay. A plain waitpid would skip the zombie state this step is about.
          siginfo_t info{};
          ::waitid(P_PID, child, &info, WEXITED | WNOWAIT);  // a zombie now
          expectLikeAFreshRead("exited");
          break;
        }
        case Step::isCollected:
          ::waitpid(child, nullptr, 0);
          EXPECT_FALSE(kernel.taskIdentity(child)) << c.name;
          // The id is free for reuse once the child is collected; -1 keeps the cleanup below from
          // signalling a stranger.
          child = -1;
          break;
      }
    }
    ::close(command[1]);
    ::close(done[0]);
    // Covers children that still run and those left as zombies; both have to be collected.
    if (child > 0) {
      ::kill(child, SIGKILL);
      ::waitpid(child, nullptr, 0);
    }
  }
}

TEST(ProcKernelProcessInfoReal, NameWithParenthesesKeepsStartTime) {
  P kernel;
  // The bytes fix the order: the first read, "g" lets the child rename itself, "r" reports it
  // done, the second read, and "q" lets it exit. The new name has 11 characters and so fits the
  // kernel's limit of 15.
  int ready[2], done[2];
  ASSERT_EQ(::pipe(ready), 0);
  ASSERT_EQ(::pipe(done), 0);
  pid_t child = ::fork();
  if (child == 0) {
    char c;
    ::read(ready[0], &c, 1);
    ::prctl(PR_SET_NAME, "x) 1 2 (y z");
    ::write(done[1], "r", 1);
    ::read(ready[0], &c, 1);
    ::_exit(0);
  }
  auto before = kernel.taskInfo(child);
  ::write(ready[1], "g", 1);
  char c;
  ::read(done[0], &c, 1);
  auto after = kernel.taskInfo(child);
  ::write(ready[1], "q", 1);
  ::waitpid(child, nullptr, 0);
  ASSERT_TRUE(before);
  ASSERT_TRUE(after);
  EXPECT_EQ(after->startSeconds, before->startSeconds);
  EXPECT_EQ(after->startMicroseconds, before->startMicroseconds);
  for (int fd : {ready[0], ready[1], done[0], done[1]}) ::close(fd);
}

TEST(ProcKernelProcessInfoReal, DeletedExecutableKeepsItsPath) {
  auto folder = std::filesystem::temp_directory_path() / ("velkor-exe-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  auto copy = folder / "my sleeper";
  // Runs a copy because the file is deleted while in use, and gives it a name with a space to show
  // that the path comes back whole.
  std::filesystem::copy_file("/bin/sleep", copy, std::filesystem::copy_options::overwrite_existing);
  int execd[2];
  // With O_CLOEXEC a successful exec closes the child's write end. The read below then returns 0,
  // and by that time the child's exe link points to the copy and no longer to this test.
  ASSERT_EQ(::pipe2(execd, O_CLOEXEC), 0);
  pid_t child = ::fork();
  if (child == 0) {
    ::execl(copy.c_str(), "sleeper", "30", static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(execd[1]);
  char c;
  ASSERT_EQ(::read(execd[0], &c, 1), 0);
  ::close(execd[0]);
  P kernel;
  EXPECT_EQ(kernel.executablePath(child), copy.string());
  std::filesystem::remove(copy);
  EXPECT_EQ(kernel.executablePath(child), copy.string()) << "\" (deleted)\" is stripped";
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  std::filesystem::remove_all(folder);
}

TEST(ProcKernelProcessInfoReal, ListAllPids) {
  P kernel;
  int count = kernel.listAllPids({});
  ASSERT_GT(count, 0);
  // Processes can start between the two calls, so the list gets 128 spare places. A result smaller
  // than the list then shows that nothing was cut off.
  std::vector<int32_t> list(static_cast<size_t>(count) + 128);
  int n = kernel.listAllPids(list);
  ASSERT_GT(n, 0);
  ASSERT_LT(n, static_cast<int>(list.size()));
  list.resize(static_cast<size_t>(n));
  EXPECT_NE(std::find(list.begin(), list.end(), ::getpid()), list.end());
  EXPECT_TRUE(std::all_of(list.begin(), list.end(), [](int32_t pid) { return pid >= 1; }));

  // A list too short comes back full, which tells the caller it may be cut.
  int32_t one[1] = {};
  EXPECT_EQ(kernel.listAllPids(one), 1);
  EXPECT_GE(one[0], 1);
}

TEST(ProcKernelProcessInfoReal, RealPath) {
  auto folder = std::filesystem::temp_directory_path() / ("velkor-real-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder / "target");
  std::ofstream(folder / "target" / "app") << "x";
  std::filesystem::create_symlink(folder / "target" / "app", folder / "link");
  P kernel;
  // The temporary folder may itself lie behind a link, so the expected path is resolved too.
  auto target = std::filesystem::canonical(folder / "target" / "app").string();
  EXPECT_EQ(kernel.realPath((folder / "link").string()), target);
  EXPECT_EQ(kernel.realPath((folder / "target" / "." / ".." / "target" / "app").string()), target);
  EXPECT_FALSE(kernel.realPath((folder / "missing").string()));
  // Cut at the NUL, this would be the existing link and would resolve. The whole string has to be
  // refused instead.
  EXPECT_FALSE(kernel.realPath((folder / "link").string() + std::string("\0x", 2)));
  std::filesystem::remove_all(folder);
}

}  // namespace
}  // namespace velkor
