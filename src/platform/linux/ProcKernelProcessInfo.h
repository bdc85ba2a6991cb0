#pragma once
// Process information read from a /proc file system.
//
// The task record comes from /proc/<pid>/stat (start time, field 22, in clock
// ticks since boot) and the owner of /proc/<pid> (the effective uid; off the
// proc file system, as in a copied tree, the second "Uid:" value of
// /proc/<pid>/status). Start times are turned into seconds and microseconds
// since the epoch with the boot time ("btime" of /proc/stat) read once when the
// object is made, so a later step of the wall clock does not shift identities
// already taken. The resolution is one clock tick (usually 10 ms).
//
// taskIdentity keeps a live process's start time with a pidfd of it: while
// the pidfd says the process has not exited, its number still names it, so a
// repeated check reads only the owner of /proc/<pid> (which setuid changes)
// instead of the stat file. A process that has exited is read afresh: its
// number may name another process by then.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/KernelProcessInfo.h"

namespace velkor {

class ProcKernelProcessInfo final : public KernelProcessInfo {
 public:
  // procRoot names the mount point of the proc file system.
  explicit ProcKernelProcessInfo(std::string procRoot = "/proc");

  std::optional<TaskInfo> taskInfo(int32_t pid) const override;
  std::optional<TaskInfo> taskIdentity(int32_t pid) const override;
  std::optional<std::string> executablePath(int32_t pid) const override;
  std::optional<std::string> commandLine(int32_t pid) const override;
  int listAllPids(std::span<int32_t> into) const override;
  uint32_t currentUid() const override;
  std::optional<std::string> realPath(const std::string& path) const override;

  // Field 22 (start time in clock ticks) of a stat line. The command name in
  // field 2 may hold blanks and parentheses, so the fields are counted from the
  // last ')'.
  static std::optional<uint64_t> startTicksFromStat(std::string_view statLine);
  // Field 4 (parent process number) of a stat line.
  static std::optional<int32_t> parentFromStat(std::string_view statLine);
  // The effective uid: second number of the "Uid:" line of a status file.
  static std::optional<uint32_t> effectiveUidFromStatus(std::string_view status);
  // "btime" of /proc/stat: boot time in seconds since the epoch.
  static std::optional<uint64_t> bootTimeFromStat(std::string_view procStat);
  // Ticks since boot to seconds and microseconds since the epoch.
  static TaskInfo startTime(uint64_t bootSeconds, uint64_t ticks, uint64_t ticksPerSecond);

 private:
  struct LiveProcesses;
  // The effective uid from the owner of the process's directory (procfs only).
  std::optional<uint32_t> ownerOf(int32_t pid) const;

  std::string root_;
  std::optional<uint64_t> bootSeconds_;
  bool procfs_ = false;  // the root is a mounted proc file system
  uint64_t ticksPerSecond_ = 0;
  std::shared_ptr<LiveProcesses> live_;
};

}  // namespace velkor
