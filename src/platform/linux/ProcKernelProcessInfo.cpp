#include "platform/linux/ProcKernelProcessInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "foundation/UniqueFd.h"

namespace velkor {
namespace {

// Reads a whole small file relative to a directory descriptor (or an absolute
// path with dirFd = AT_FDCWD). /proc files report size 0, so read until EOF.
// With `oneRecord` the file is one of the kernel's single-record files (a
// process's stat or status), made whole at the first read: a read that does
// not fill the buffer has it all, and the read that would return 0 is spared.
std::optional<std::string> readSmallFile(int dirFd, const char* name, bool oneRecord = false) {
  int fd = ::openat(dirFd, name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::string text;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    text.append(buffer, static_cast<size_t>(n));
    if (oneRecord && static_cast<size_t>(n) < sizeof buffer) break;
    if (text.size() > (1u << 20)) break;  // a stat or status file is far smaller
  }
  ::close(fd);
  return text;
}

template <typename T>
std::optional<T> parseNumber(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// Splits on blanks, keeping at most `limit` words.
std::vector<std::string_view> words(std::string_view text, size_t limit) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < text.size() && out.size() < limit) {
    while (i < text.size() && isBlank(text[i])) ++i;
    size_t start = i;
    while (i < text.size() && !isBlank(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

std::string pidName(int32_t pid) { return std::to_string(pid); }

// True once the process has exited (or the pidfd can't tell).
bool exited(int pidfd) {
  pollfd p{pidfd, POLLIN, 0};
  int n = 0;
  do {
    n = ::poll(&p, 1, 0);
  } while (n < 0 && errno == EINTR);
  return n != 0;
}

}  // namespace

struct ProcKernelProcessInfo::LiveProcesses {
  struct Entry {
    UniqueFd pidfd;
    uint64_t startSeconds = 0;
    uint64_t startMicroseconds = 0;
  };
  // Far more than the processes with windows; a full table first forgets the
  // processes that have exited.
  static constexpr size_t capacity = 256;
  std::mutex mutex;
  std::unordered_map<int32_t, std::shared_ptr<const Entry>> entries;

  std::shared_ptr<const Entry> find(int32_t pid) {
    std::lock_guard lock(mutex);
    auto it = entries.find(pid);
    return it == entries.end() ? nullptr : it->second;
  }
  void forget(int32_t pid, const std::shared_ptr<const Entry>& entry) {
    std::lock_guard lock(mutex);
    if (auto it = entries.find(pid); it != entries.end() && it->second == entry) entries.erase(it);
  }
  void keep(int32_t pid, std::shared_ptr<const Entry> entry) {
    std::lock_guard lock(mutex);
    if (entries.size() >= capacity && !entries.count(pid)) {
      std::erase_if(entries, [](const auto& e) { return exited(e.second->pidfd.get()); });
      if (entries.size() >= capacity) entries.erase(entries.begin());
    }
    entries[pid] = std::move(entry);
  }
};

ProcKernelProcessInfo::ProcKernelProcessInfo(std::string procRoot) : root_(std::move(procRoot)) {
  if (auto stat = readSmallFile(AT_FDCWD, (root_ + "/stat").c_str())) bootSeconds_ = bootTimeFromStat(*stat);
  struct statfs fs {};
  constexpr decltype(fs.f_type) procSuperMagic = 0x9fa0;
  procfs_ = ::statfs(root_.c_str(), &fs) == 0 && fs.f_type == procSuperMagic;
  long hz = ::sysconf(_SC_CLK_TCK);
  ticksPerSecond_ = hz > 0 ? static_cast<uint64_t>(hz) : 0;
  if (procfs_) live_ = std::make_shared<LiveProcesses>();
}

std::optional<uint64_t> ProcKernelProcessInfo::startTicksFromStat(std::string_view statLine) {
  size_t close = statLine.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  // After the name: field 3 (state) onwards; field 22 is the 20th of them.
  auto fields = words(statLine.substr(close + 1), 20);
  if (fields.size() < 20) return std::nullopt;
  return parseNumber<uint64_t>(fields[19]);
}

std::optional<int32_t> ProcKernelProcessInfo::parentFromStat(std::string_view statLine) {
  size_t close = statLine.rfind(')');
  if (close == std::string_view::npos) return std::nullopt;
  auto fields = words(statLine.substr(close + 1), 2);
  if (fields.size() < 2) return std::nullopt;
  return parseNumber<int32_t>(fields[1]);
}

std::optional<uint32_t> ProcKernelProcessInfo::effectiveUidFromStatus(std::string_view status) {
  size_t at = 0;
  while (at < status.size()) {
    size_t end = status.find('\n', at);
    if (end == std::string_view::npos) end = status.size();
    std::string_view line = status.substr(at, end - at);
    if (line.substr(0, 4) == "Uid:") {
      auto ids = words(line.substr(4), 4);
      if (ids.size() < 2) return std::nullopt;
      return parseNumber<uint32_t>(ids[1]);
    }
    at = end + 1;
  }
  return std::nullopt;
}

std::optional<uint64_t> ProcKernelProcessInfo::bootTimeFromStat(std::string_view procStat) {
  size_t at = 0;
  while (at < procStat.size()) {
    size_t end = procStat.find('\n', at);
    if (end == std::string_view::npos) end = procStat.size();
    std::string_view line = procStat.substr(at, end - at);
    if (line.substr(0, 6) == "btime ") {
      auto value = words(line.substr(6), 2);
      if (value.size() != 1) return std::nullopt;
      return parseNumber<uint64_t>(value[0]);
    }
    at = end + 1;
  }
  return std::nullopt;
}

TaskInfo ProcKernelProcessInfo::startTime(uint64_t bootSeconds, uint64_t ticks, uint64_t ticksPerSecond) {
  TaskInfo info;
  info.startSeconds = bootSeconds + ticks / ticksPerSecond;
  info.startMicroseconds = (ticks % ticksPerSecond) * 1'000'000 / ticksPerSecond;
  return info;
}

std::optional<TaskInfo> ProcKernelProcessInfo::taskInfo(int32_t pid) const {
  if (pid < 1 || !bootSeconds_ || ticksPerSecond_ == 0) return std::nullopt;
  // Both files are read through one directory descriptor so that they describe
  // the same process even if the number is reused meanwhile: the descriptor
  // stays bound to the process it was opened for.
  int dir = ::open((root_ + "/" + pidName(pid)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return std::nullopt;
  auto stat = readSmallFile(dir, "stat", true);
  // On the proc file system a process's directory is owned by its effective
  // uid, whatever else hides the process (the kernel keeps it so for this very
  // use): one stat of the open directory instead of reading and parsing the
  // status file, the costlier of the two, for every identity check.
  std::optional<uint32_t> uid;
  if (struct stat owner{}; procfs_ && ::fstat(dir, &owner) == 0) {
    uid = static_cast<uint32_t>(owner.st_uid);
  } else if (auto status = readSmallFile(dir, "status", true)) {
    uid = effectiveUidFromStatus(*status);
  }
  ::close(dir);
  if (!stat) return std::nullopt;
  auto ticks = startTicksFromStat(*stat);
  if (!ticks || !uid) return std::nullopt;
  TaskInfo info = startTime(*bootSeconds_, *ticks, ticksPerSecond_);
  info.effectiveUid = *uid;
  // Read from the same stat text, so the parent belongs to this very process.
  info.parentPid = parentFromStat(*stat).value_or(0);
  return info;
}

std::optional<uint32_t> ProcKernelProcessInfo::ownerOf(int32_t pid) const {
  struct stat owner {};
  if (::stat((root_ + "/" + pidName(pid)).c_str(), &owner) != 0) return std::nullopt;
  return static_cast<uint32_t>(owner.st_uid);
}

std::optional<TaskInfo> ProcKernelProcessInfo::taskIdentity(int32_t pid) const {
  if (pid < 1 || !live_) return KernelProcessInfo::taskIdentity(pid);
  if (auto kept = live_->find(pid)) {
    auto uid = ownerOf(pid);
    // Not exited after the owner was read: the number named this very
    // process throughout.
    if (uid && !exited(kept->pidfd.get())) {
      TaskInfo info;
      info.effectiveUid = *uid;
      info.startSeconds = kept->startSeconds;
      info.startMicroseconds = kept->startMicroseconds;
      return info;
    }
    live_->forget(pid, kept);
  }
  // Opened before the read, so a pidfd still alive after it holds the
  // process that was read.
  UniqueFd pidfd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  auto task = taskInfo(pid);
  if (!task) return std::nullopt;
  task->parentPid = 0;
  if (pidfd && !exited(pidfd.get())) {
    auto entry = std::make_shared<LiveProcesses::Entry>();
    entry->pidfd = std::move(pidfd);
    entry->startSeconds = task->startSeconds;
    entry->startMicroseconds = task->startMicroseconds;
    live_->keep(pid, std::move(entry));
  }
  return task;
}

std::optional<std::string> ProcKernelProcessInfo::executablePath(int32_t pid) const {
  if (pid < 1) return std::nullopt;
  std::string link = root_ + "/" + pidName(pid) + "/exe";
  char buffer[PATH_MAX + 1];
  ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // Kernel threads have no executable; a full buffer may have been cut.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer) return std::nullopt;
  std::string path(buffer, static_cast<size_t>(n));
  // A replaced or removed executable still names the process's program.
  constexpr std::string_view deleted = " (deleted)";
  if (path.size() > deleted.size() && path.compare(path.size() - deleted.size(), deleted.size(), deleted) == 0)
    path.resize(path.size() - deleted.size());
  return path;
}

std::optional<std::string> ProcKernelProcessInfo::commandLine(int32_t pid) const {
  if (pid < 1) return std::nullopt;
  auto text = readSmallFile(AT_FDCWD, (root_ + "/" + pidName(pid) + "/cmdline").c_str());
  if (!text || text->empty()) return std::nullopt;
  return text;
}

int ProcKernelProcessInfo::listAllPids(std::span<int32_t> into) const {
  DIR* dir = ::opendir(root_.c_str());
  if (!dir) return -1;
  size_t count = 0;
  while (dirent* entry = ::readdir(dir)) {
    auto pid = parseNumber<int32_t>(entry->d_name);
    if (!pid || *pid < 1) continue;
    if (!into.empty()) {
      if (count == into.size()) break;  // the caller sees a full list and asks again
      into[count] = *pid;
    }
    ++count;
    if (count >= static_cast<size_t>(INT_MAX)) break;
  }
  ::closedir(dir);
  return static_cast<int>(count);
}

uint32_t ProcKernelProcessInfo::currentUid() const { return static_cast<uint32_t>(::getuid()); }

std::optional<std::string> ProcKernelProcessInfo::realPath(const std::string& path) const {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  char* resolved = ::realpath(path.c_str(), nullptr);
  if (!resolved) return std::nullopt;
  std::string result(resolved);
  std::free(resolved);
  return result;
}

}  // namespace velkor
