/*
 * Answers process queries from maps that a test fills in, without touching the real system. The
 * query methods are const but still record their calls in mutable members, so tests can check how
 * often they were used.
 */
#include "model/ProcessFakesSupport.h"

namespace velkor::testing {

FakeProcess& FakeKernelProcessInfo::add(int32_t pid, uint32_t owner, std::string executable, uint64_t seconds,
                                        uint64_t microseconds) {
  // Adding a pid again overwrites its entry. The returned reference stays valid while others are
  // added, as map nodes don't move.
  auto& process = processes[pid];
  process.task = TaskInfo{owner, seconds, microseconds};
  process.executable = std::move(executable);
  return process;
}

std::optional<TaskInfo> FakeKernelProcessInfo::taskInfo(int32_t pid) const {
  ++taskCalls;
  auto it = processes.find(pid);
  if (it == processes.end()) return std::nullopt;
  return it->second.task;
}

std::optional<std::string> FakeKernelProcessInfo::executablePath(int32_t pid) const {
  ++pathCalls;
  auto it = processes.find(pid);
  // An empty path is reported as unreadable, like a missing one; the call has been counted either
  // way.
  if (it == processes.end() || !it->second.executable || it->second.executable->empty()) return std::nullopt;
  return it->second.executable;
}

int FakeKernelProcessInfo::listAllPids(std::span<int32_t> into) const {
  listCapacities.push_back(into.size());
  if (listAnswer) return listAnswer(into);
  // An empty span asks for the number of processes; otherwise pids are written in ascending order
  // until the span is full.
  if (into.empty()) return static_cast<int>(processes.size());
  size_t n = 0;
  for (const auto& [pid, process] : processes) {
    if (n == into.size()) break;
    into[n++] = pid;
  }
  return static_cast<int>(n);
}

std::optional<std::string> FakeKernelProcessInfo::realPath(const std::string& path) const {
  auto it = links.find(path);
  if (it == links.end()) return std::nullopt;
  return it->second;
}

std::shared_ptr<FakeApplication> makeApp(int32_t pid, std::optional<std::string> executable,
                                         std::optional<std::string> bundle) {
  auto app = std::make_shared<FakeApplication>();
  app->pid = pid;
  app->executable = std::move(executable);
  app->bundle = std::move(bundle);
  return app;
}

}  // namespace velkor::testing
