// Once sessions have stopped for a while, the program renews its threads that
// wait for work (the pools' workers and the desktop backend's own) before it
// trims the heap, so that what their allocator caches held is returned too;
// the program goes on working with the new ones.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>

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

TEST(SwivaneIdleThreadsX11Test, IdleThreadsAreRenewedOnceSessionsStopAndTheProgramKeepsWorking) {
  auto apps = frontAndPrevious();
  ASSERT_TRUE(apps.first && apps.second);
  SwivaneProcess swivane{VELKOR_SWIVANE};
  ASSERT_TRUE(swivane.start());
  ASSERT_TRUE(swivane.waitReady()) << swivane.errorsUntil("\n", 200ms);

  ThreadIds before = renewableThreadsOf(swivane.pid());
  ASSERT_EQ(before.size(), renewedThreads.size()) << describe(before);
  // Escape first, then a switch: the program at rest after each renews them
  // again, and the next session runs on the new threads.
  for (bool commit : {false, true}) {
    SCOPED_TRACE(commit ? "a switch" : "Escape");
    ASSERT_TRUE(swivane.openSession());
    if (!commit) pressKey("Escape");
    releaseKey("alt");
    ASSERT_TRUE(swivane.sync());
    EXPECT_FALSE(swivane.panelShown());
    if (commit)
      EXPECT_TRUE(waitUntil([&] { return activeWindow() == apps.second->window(); }, 3000ms))
          << "the session after a renewal did not switch";
    ThreadIds now;
    EXPECT_TRUE(waitUntil(
        [&] {
          now = renewableThreadsOf(swivane.pid());
          return allRenewed(before, now);
        },
        15000ms))
        << "before: " << describe(before) << "now: " << describe(now);
    before = now;
  }
}

}  // namespace
}  // namespace velkor
