#pragma once
// Scriptable stand-ins for the kernel's process information and the workspace.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "platform/KernelProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/Workspace.h"
#include "support/SettableApplication.h"

namespace velkor::testing {

struct FakeProcess {
  TaskInfo task;
  std::optional<std::string> executable;  // none: the path can't be read
};

class FakeKernelProcessInfo : public KernelProcessInfo {
 public:
  std::map<int32_t, FakeProcess> processes;  // absent: no such process
  uint32_t uid = 501;
  std::map<std::string, std::string> links;  // realPath answers; others fail
  // When set, answers every listAllPids call (with the span it was given).
  std::function<int(std::span<int32_t>)> listAnswer;

  mutable int taskCalls = 0;
  mutable int pathCalls = 0;
  mutable std::vector<size_t> listCapacities;  // one entry per listAllPids call

  FakeProcess& add(int32_t pid, uint32_t owner, std::string executable, uint64_t seconds = 1000,
                   uint64_t microseconds = 0);

  std::optional<TaskInfo> taskInfo(int32_t pid) const override;
  std::optional<std::string> executablePath(int32_t pid) const override;
  int listAllPids(std::span<int32_t> into) const override;
  uint32_t currentUid() const override { return uid; }
  std::optional<std::string> realPath(const std::string& path) const override;
  int kernelCalls() const { return taskCalls + pathCalls + static_cast<int>(listCapacities.size()); }
};

using FakeApplication = test::SettableApplication;

std::shared_ptr<FakeApplication> makeApp(int32_t pid, std::optional<std::string> executable = std::nullopt,
                                         std::optional<std::string> bundle = std::nullopt);

class FakeWorkspace : public Workspace {
 public:
  std::vector<RunningApplicationRef> apps;
  std::vector<RunningApplicationRef> runningApplications() const override { return apps; }
  RunningApplicationRef frontmostApplication() const override { return nullptr; }
  std::optional<std::string> applicationPath(const std::string&) const override { return std::nullopt; }
  WorkspaceSubscription subscribe(WorkspaceNotification, WorkspaceCallback) override { return 0; }
  void unsubscribe(WorkspaceSubscription) override {}
};

}  // namespace velkor::testing
