#include "platform/linux/FolderChangeWatch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>

namespace velkor {

namespace {

// Entries made, gone, renamed, written or given another mode or owner; the
// folder itself changed, removed or moved.
constexpr uint32_t kEvents = IN_CREATE | IN_DELETE | IN_MOVED_FROM | IN_MOVED_TO | IN_MODIFY | IN_CLOSE_WRITE |
                             IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;

std::string failure(const std::string& what, int error) { return what + ": " + std::strerror(error); }

}  // namespace

Result<std::unique_ptr<FolderChangeWatch>, std::string> FolderChangeWatch::create() {
  UniqueFd fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!fd) return fail(failure("can't watch folders", errno));
  std::unique_ptr<FolderChangeWatch> watch(new FolderChangeWatch());
  watch->fd_ = std::move(fd);
  return watch;
}

Result<void, std::string> FolderChangeWatch::watch(std::vector<WatchedFolder> folders) {
  wanted_ = std::move(folders);
  return renew();
}

Result<void, std::string> FolderChangeWatch::renew() {
  std::map<int, Interest> watches;
  std::optional<std::string> refused;
  for (const auto& wanted : wanted_) {
    std::filesystem::path path = std::filesystem::path(wanted.path).lexically_normal();
    Interest interest{wanted.names.empty(), wanted.names};
    // Up to the nearest folder that exists, which then counts only the
    // entry that leads down to the one wanted.
    while (true) {
      const int wd = ::inotify_add_watch(fd_.get(), path.c_str(), kEvents);
      if (wd >= 0) {
        Interest& kept = watches[wd];
        kept.all = kept.all || interest.all;
        kept.names.insert(interest.names.begin(), interest.names.end());
        break;
      }
      if (errno != ENOENT && errno != ENOTDIR && errno != EACCES) {
        if (!refused) refused = failure("can't watch " + path.string(), errno);
        break;
      }
      if (!path.has_relative_path()) break;  // not even the root
      interest = Interest{false, {path.filename().string()}};
      path = path.parent_path();
    }
  }
  // Watches no longer wanted go; the kernel's word that they went is then
  // not taken for a change.
  for (const auto& [wd, interest] : watches_)
    if (!watches.contains(wd)) ::inotify_rm_watch(fd_.get(), wd);
  watches_ = std::move(watches);
  if (refused) return fail(*refused);
  return {};
}

Result<bool, std::string> FolderChangeWatch::take() {
  bool changed = false, renewing = false;
  alignas(inotify_event) char buffer[16384];
  while (true) {
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) break;
    if (n <= 0) return fail(failure("can't read folder changes", n < 0 ? errno : EIO));
    for (ssize_t at = 0; at + static_cast<ssize_t>(sizeof(inotify_event)) <= n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      if (event->mask & IN_Q_OVERFLOW) {
        changed = renewing = true;
        continue;
      }
      auto found = watches_.find(event->wd);
      if (found == watches_.end()) continue;  // one given up on
      if (event->mask & (IN_IGNORED | IN_DELETE_SELF | IN_MOVE_SELF | IN_UNMOUNT)) {
        changed = renewing = true;
        continue;
      }
      const std::string name = event->len ? std::string(event->name) : std::string();
      const Interest& interest = found->second;
      // The folder's own mode or owner, or an entry that counts.
      if (name.empty() || interest.all || interest.names.contains(name)) {
        changed = true;
        // A folder on the way to one wanted may just have come.
        if (!interest.all) renewing = true;
      }
    }
  }
  if (renewing)
    if (auto renewed = renew(); !renewed) return fail(renewed.error());
  return changed;
}

}  // namespace velkor
