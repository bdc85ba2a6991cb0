#include "platform/linux/HelperGroups.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "foundation/ChildProcess.h"

namespace velkor::HelperGroups {
namespace {

using SteadyClock = std::chrono::steady_clock;

std::string readStat(const std::string& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  char buffer[1024];
  ssize_t n;
  do {
    n = ::read(fd, buffer, sizeof buffer - 1);
  } while (n < 0 && errno == EINTR);
  ::close(fd);
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

// Every process /proc shows now.
std::vector<ProcessEntry> processes() {
  std::vector<ProcessEntry> out;
  DIR* proc = ::opendir("/proc");
  if (!proc) return out;
  while (dirent* entry = ::readdir(proc)) {
    const char* name = entry->d_name;
    if (*name < '1' || *name > '9') continue;
    if (auto parsed = parseStat(readStat(std::string("/proc/") + name + "/stat"))) out.push_back(*parsed);
  }
  ::closedir(proc);
  return out;
}

bool among(const std::vector<pid_t>& groups, pid_t group) {
  return std::find(groups.begin(), groups.end(), group) != groups.end();
}

}  // namespace

std::optional<ProcessEntry> parseStat(const std::string& line) {
  // "pid (name) state ppid pgrp session ...": the name may hold anything,
  // ')' too, so the fields are read after its last ')'.
  const size_t close = line.rfind(')');
  if (close == std::string::npos) return std::nullopt;
  ProcessEntry entry;
  int pid = 0, parent = 0, group = 0, session = 0;
  char state = 0;
  if (std::sscanf(line.c_str(), "%d", &pid) != 1 || pid <= 0) return std::nullopt;
  if (std::sscanf(line.c_str() + close + 1, " %c %d %d %d", &state, &parent, &group, &session) != 4)
    return std::nullopt;
  entry.pid = pid;
  entry.state = state;
  entry.parent = parent;
  entry.group = group;
  entry.session = session;
  return entry;
}

std::vector<pid_t> helperGroups(const std::vector<ProcessEntry>& processes, pid_t parent, pid_t session) {
  std::vector<pid_t> groups;
  for (const auto& p : processes)
    if (p.parent == parent && p.group == p.pid && p.session == session) groups.push_back(p.pid);
  return groups;
}

void endAll(std::chrono::milliseconds wait) {
  // A worker could start the next helper while these end.
  ChildProcess::refuseStarts();
  const pid_t self = ::getpid();
  const std::vector<pid_t> groups = helperGroups(processes(), self, ::getsid(0));
  if (groups.empty()) return;
  // Each leader is a child not yet reaped (a zombie at worst): its number,
  // and so its group's, cannot have gone to another process.
  for (pid_t group : groups) ::kill(-group, SIGTERM);

  // Waits on every member through a pidfd, up to the grace.
  std::vector<pollfd> members;
  for (const auto& p : processes()) {
    if (p.state == 'Z' || !among(groups, p.group)) continue;
    int fd = static_cast<int>(::syscall(SYS_pidfd_open, p.pid, 0u));
    if (fd >= 0) members.push_back({fd, POLLIN, 0});
  }
  const auto deadline = SteadyClock::now() + wait;
  while (!members.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
    if (left <= 0) break;
    int ready = ::poll(members.data(), members.size(), static_cast<int>(left));
    if (ready < 0 && errno != EINTR) break;
    std::erase_if(members, [](const pollfd& member) {
      if (member.revents == 0) return false;
      ::close(member.fd);
      return true;
    });
  }
  for (const auto& member : members) ::close(member.fd);

  // What is still there ends now. A group with a live member keeps its number.
  for (const auto& p : processes())
    if (p.state != 'Z' && among(groups, p.group)) ::kill(-p.group, SIGKILL);
}

void endAllAtExit() {
  std::atexit([] { endAll(); });
}

}  // namespace velkor::HelperGroups
