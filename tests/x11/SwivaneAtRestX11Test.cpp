// What the program does at rest: once sessions, or applications coming and
// going, have stopped for a while, and at its first rest after start:
//   - at its first rest and after applications came and went, it renews its
//     threads that wait for work (the pools' workers and the desktop
//     backend's own) before it trims the heap, so that what their allocator
//     caches held is returned too;
//   - after plain sessions it keeps those threads: a session begun at rest
//     runs on warm ones;
//   - it keeps its code pages: clean file-backed pages are the kernel's to
//     reclaim, and a session begun at rest would fault them back in.
// Sessions afterwards work as before, and sessions start no threads.
// The two threads a press wakes after a rest (the X reader, then the main
// thread) run with a short time slice, so that on a busy machine they need
// not wait for another task's slice to end; every other thread, also those
// started later by them, keeps the default.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "x11/SwivaneWithTwoApplications.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The kernel's ids of the program's threads by name (Linux keeps 15 bytes of
// a thread's name).
using ThreadIds = std::map<std::string, std::set<pid_t>>;

const std::set<std::string> renewedThreads = {"velkor.user", "velkor.utility", "x11.accessibili", "x11.workspace"};

ThreadIds renewableThreadsOf(pid_t pid) {
  ThreadIds ids;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    if (renewedThreads.contains(name)) ids[name].insert(std::stoi(task.path().filename().string()));
  }
  return ids;
}

// Every thread of `before` has been replaced by as many new ones.
bool allRenewed(const ThreadIds& before, const ThreadIds& now) {
  if (now.size() != before.size()) return false;
  for (const auto& [name, ids] : before) {
    auto found = now.find(name);
    if (found == now.end() || found->second.size() != ids.size()) return false;
    for (pid_t id : found->second)
      if (ids.contains(id)) return false;
  }
  return true;
}

std::string describe(const ThreadIds& ids) {
  std::string out;
  for (const auto& [name, set] : ids) {
    out += name + ":";
    for (pid_t id : set) out += " " + std::to_string(id);
    out += "; ";
  }
  return out;
}

// What the toolkit names the workers it splits large image work among.
const std::string toolkitWorker = "Thread (pooled)";

// How many threads of each name the program has.
std::map<std::string, int> threadCountsOf(pid_t pid) {
  std::map<std::string, int> counts;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    std::ifstream comm(task.path() / "comm");
    std::string name;
    std::getline(comm, name);
    ++counts[name];
  }
  return counts;
}

// The process's resident file pages in kB (-1 when unreadable).
long residentFileKiB(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("RssFile:", 0) == 0) return std::atol(line.c_str() + 8);
  return -1;
}

struct ThreadSlice {
  pid_t id = 0;
  std::string name;
  long long sliceNs = -1;  // the kernel's se.slice
};

std::vector<ThreadSlice> threadSlicesOf(pid_t pid) {
  std::vector<ThreadSlice> threads;
  std::error_code error;
  for (const auto& task : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/task", error)) {
    ThreadSlice thread;
    thread.id = std::stoi(task.path().filename().string());
    std::ifstream comm(task.path() / "comm");
    std::getline(comm, thread.name);
    std::ifstream sched(task.path() / "sched");
    for (std::string line; std::getline(sched, line);)
      if (line.rfind("se.slice", 0) == 0) thread.sliceNs = std::atoll(line.c_str() + line.find(':') + 1);
    threads.push_back(thread);
  }
  return threads;
}

// The threads with the short slice are the main thread and the X reader, and
// no other.
void expectShortSlicesOnlyOnThePressesWay(pid_t pid) {
  constexpr long long shortSliceNs = 100'000;
  int readers = 0;
  for (const auto& thread : threadSlicesOf(pid)) {
    const bool onTheWay = thread.id == pid || thread.name == "velkor.xreader";
    readers += thread.name == "velkor.xreader";
    if (onTheWay)
      EXPECT_EQ(thread.sliceNs, shortSliceNs) << thread.name << " " << thread.id;
    else
      EXPECT_NE(thread.sliceNs, shortSliceNs) << thread.name << " " << thread.id;
  }
  EXPECT_EQ(readers, 1);
}

class SwivaneAtRestX11Test : public SwivaneWithTwoApplications {
 protected:
  // Whether every thread of `was` is renewed within the rest's time; `now`
  // holds the last look.
  bool renewedSince(const ThreadIds& was, ThreadIds& now) {
    return waitUntil(
        [&] {
          now = renewableThreadsOf(swivane.pid());
          return allRenewed(was, now);
        },
        15000ms);
  }
  // Whether the program's window commands list a window with `title`.
  bool listedByTheProgram(const std::string& title) {
    SpawnOptions options;
    options.argv = {VELKORCTL, "list"};
    options.environment = environmentWith(
        {"XDG_DATA_HOME=" + (swivane.home() / "data").string(), "XDG_RUNTIME_DIR=" + swivane.runtimeDirectory()});
    auto child = ChildProcess::spawn(options);
    if (!child) return false;
    auto out = child->communicate({}, {.timeout = 5000ms});
    return out && out->status.success() &&
           out->standardOutput.find("\"title\": \"" + title + "\"") != std::string::npos;
  }
};

// Seconds from the last session (or application) to the rest's release,
// with some margin: the program lets go 5 s after.
constexpr auto pastTheRest = 8000ms;

TEST_F(SwivaneAtRestX11Test, SessionsKeepTheirThreadsThroughTheRestAndAnApplicationBetweenThemRenewsThem) {
  ThreadIds before = renewableThreadsOf(swivane.pid());
  ASSERT_EQ(before.size(), renewedThreads.size()) << describe(before);
  ThreadIds now;
  ASSERT_TRUE(renewedSince(before, now)) << "at the first rest after start; before: " << describe(before)
                                         << "now: " << describe(now);
  // The renewed workers were started by the main thread at the rest.
  {
    SCOPED_TRACE("after the first rest");
    expectShortSlicesOnlyOnThePressesWay(swivane.pid());
  }
  before = now;
  // Escape, or a switch to `to`.
  auto session = [&](const TestClient* to) {
    const bool commit = to != nullptr;
    SCOPED_TRACE(commit ? "a switch" : "Escape");
    ASSERT_TRUE(swivane.openSession());
    if (!commit) pressKey("Escape");
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync());
    EXPECT_FALSE(swivane.panelShown());
    if (commit)
      EXPECT_TRUE(waitUntil([&] { return activeWindow() == to->window(); }, 3000ms)) << "the session did not switch";
  };
  // Escape, then a switch: the rest after them keeps every thread.
  const std::map<std::string, int> threadsBefore = threadCountsOf(swivane.pid());
  // Start-up's paints (icons still loading among them) handed no fill to the
  // toolkit's workers.
  EXPECT_FALSE(threadsBefore.contains(toolkitWorker)) << threadsBefore.at(toolkitWorker) << " of them";
  session(nullptr);
  session(apps.second.get());
  // Their panels' paints started none either: the toolkit's workers, started
  // when it splits a large fill among them, stay half a minute and keep
  // memory of their own.
  EXPECT_EQ(threadCountsOf(swivane.pid()), threadsBefore);
  EXPECT_FALSE(waitUntil(
      [&] {
        now = renewableThreadsOf(swivane.pid());
        return now != before;
      },
      pastTheRest))
      << "before: " << describe(before) << "now: " << describe(now);
  // An application that comes, a session while it is there, and the
  // application gone: the rest after all of them renews the threads.
  {
    auto passing = TestClient::start({"--window", "--title", "Passing through"});
    ASSERT_TRUE(passing);
    EXPECT_TRUE(waitUntil([&] { return listedByTheProgram("Passing through"); }, 15000ms))
        << "the program never saw the application";
    session(nullptr);
    // Nor did a session with an application just come.
    EXPECT_EQ(threadCountsOf(swivane.pid()), threadsBefore);
  }
  EXPECT_TRUE(renewedSince(before, now)) << "after the application went; before: " << describe(before)
                                         << "now: " << describe(now);
  // Back to the first window, on the new threads.
  session(apps.first.get());
}

// No session at all: the rest after start renews them, and so does the rest
// after an application came and went.
TEST_F(SwivaneAtRestX11Test, AnApplicationComingAndGoingWithoutASessionIsFollowedByARenewal) {
  ThreadIds before = renewableThreadsOf(swivane.pid());
  ASSERT_EQ(before.size(), renewedThreads.size()) << describe(before);
  ThreadIds now;
  ASSERT_TRUE(renewedSince(before, now)) << "at the first rest after start; before: " << describe(before)
                                         << "now: " << describe(now);
  before = now;
  {
    auto passing = TestClient::start({"--window", "--title", "Passing through"});
    ASSERT_TRUE(passing);
    // It goes only once the program has taken it in: one that was gone before
    // the program read the window manager's list never came for it, and
    // nothing would follow. velkorctl lists what the program's workspace knows.
    EXPECT_TRUE(waitUntil([&] { return listedByTheProgram("Passing through"); }, 15000ms))
        << "the program never saw the application";
  }
  EXPECT_TRUE(renewedSince(before, now)) << "after the application went; before: " << describe(before)
                                         << "now: " << describe(now);
  EXPECT_TRUE(swivane.sync());
}

TEST_F(SwivaneAtRestX11Test, CodePagesStayThroughTheFirstRestAndSessionsStillSwitch) {
  const ThreadIds before = renewableThreadsOf(swivane.pid());
  ASSERT_EQ(before.size(), renewedThreads.size()) << describe(before);
  const long started = residentFileKiB(swivane.pid());
  ASSERT_GT(started, 0);

  ThreadIds now;
  ASSERT_TRUE(renewedSince(before, now)) << "before: " << describe(before) << "now: " << describe(now);
  ASSERT_TRUE(swivane.sync());
  const long rested = residentFileKiB(swivane.pid());

  ASSERT_TRUE(swivane.openSession());
  releaseKey("alt");
  ASSERT_TRUE(swivane.sync());
  EXPECT_FALSE(swivane.panelShown());
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 3000ms));
  // Letting go of start-up's code took several megabytes of the toolkit's
  // and the program's pages; the rest's renewal comes just before it, the
  // session well after.
  const long afterSession = residentFileKiB(swivane.pid());
  EXPECT_GT(std::min(rested, afterSession), started - 4096)
      << "resident file pages: " << started << " kB after start, " << rested << " kB at rest, " << afterSession
      << " kB after a session";
}

}  // namespace
}  // namespace velkor
