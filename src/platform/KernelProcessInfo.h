#pragma once
// What the kernel tells about processes, shaped after the three calls process
// identity needs: a task record (owner and start time), the executable path and
// the list of all process numbers. Linux reads /proc; the simulated desktop
// answers from its scenario.
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace velkor {

struct TaskInfo {
  uint32_t effectiveUid = 0;
  uint64_t startSeconds = 0;
  uint64_t startMicroseconds = 0;
  int32_t parentPid = 0;  // 0 when the backend does not know it
};

class KernelProcessInfo {
 public:
  virtual ~KernelProcessInfo() = default;
  // The task record of a live process; none when it can't be read.
  virtual std::optional<TaskInfo> taskInfo(int32_t pid) const = 0;
  // The same without the parent (parentPid 0): all an identity needs, which a
  // backend may answer from what it keeps about a process still alive.
  virtual std::optional<TaskInfo> taskIdentity(int32_t pid) const {
    auto task = taskInfo(pid);
    if (task) task->parentPid = 0;
    return task;
  }
  // The executable path as the kernel reports it (raw bytes, not canonical); none
  // when unreadable or empty.
  virtual std::optional<std::string> executablePath(int32_t pid) const = 0;
  // The command line as the kernel keeps it: the words, each ended by a NUL
  // (raw bytes; the process may have rewritten them). None when unreadable or
  // unknown to the backend.
  virtual std::optional<std::string> commandLine(int32_t) const { return std::nullopt; }
  // Fills `into` with process numbers and returns how many were written; with an
  // empty span returns how many processes there are now. Negative on failure.
  // A result equal to the span's size means the list may have been cut.
  virtual int listAllPids(std::span<int32_t> into) const = 0;
  // The user id of this process.
  virtual uint32_t currentUid() const = 0;
  // Resolves links, "." and ".."; none when the path can't be resolved.
  virtual std::optional<std::string> realPath(const std::string& path) const = 0;
};

}  // namespace velkor
