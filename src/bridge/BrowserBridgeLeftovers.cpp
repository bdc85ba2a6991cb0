#include "bridge/BrowserBridgeLeftovers.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>
#include <optional>
#include <string_view>
#include <vector>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "foundation/UniqueFd.h"
#include "foundation/Uuid.h"

namespace velkor::BrowserBridgeLeftovers {
namespace {

bool uuidBetween(std::string_view text, std::string_view prefix, std::string_view suffix) {
  if (text.size() != prefix.size() + 36 + suffix.size()) return false;
  if (text.substr(0, prefix.size()) != prefix || text.substr(text.size() - suffix.size()) != suffix) return false;
  return Uuid::parse(text.substr(prefix.size(), 36)).has_value();
}

bool ownerOnly(const struct stat& info) { return info.st_uid == ::getuid() && (info.st_mode & 077) == 0; }

bool madeLongAgo(const struct stat& info) {
  return std::difftime(std::time(nullptr), info.st_ctime) >= youngFolderSeconds;
}

// The names in an open folder; none when it cannot be read.
std::optional<std::vector<std::string>> namesIn(int folder) {
  int copy = ::dup(folder);
  if (copy < 0) return std::nullopt;
  DIR* listing = ::fdopendir(copy);
  if (!listing) {
    ::close(copy);
    return std::nullopt;
  }
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(listing)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  ::closedir(listing);
  return names;
}

// No one listens on the socket at `path`: a connect is refused. A socket
// that takes the connection, or whose queue is full, is alive.
bool nobodyListens(const std::string& path) {
  auto address = BrowserBridgeLocalSocket::address(path);
  if (!address) return false;
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!fd) return false;
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0 &&
         errno == ECONNREFUSED;
}

// One "vkb-" folder: removed when everything in it is a dead socket of ours.
bool removeIfDead(int root, const std::string& rootPath, const std::string& name) {
  struct stat seen {};
  if (::fstatat(root, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(seen.st_mode) || !ownerOnly(seen))
    return false;
  UniqueFd folder(::openat(root, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat opened {};
  if (!folder || ::fstat(folder.get(), &opened) != 0 || opened.st_dev != seen.st_dev || opened.st_ino != seen.st_ino)
    return false;
  // A running server holds its folder; the lock taken here goes with `folder`.
  if (::flock(folder.get(), LOCK_EX | LOCK_NB) != 0) return false;
  auto names = namesIn(folder.get());
  if (!names) return false;
  // An empty folder may be a starting server's, about to take its lock.
  if (names->empty() && !madeLongAgo(opened)) return false;
  std::vector<std::pair<std::string, struct stat>> sockets;
  for (const auto& entry : *names) {
    struct stat info {};
    if (!uuidBetween(entry, "bridge-", ".sock") ||
        ::fstatat(folder.get(), entry.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != ::getuid() || !nobodyListens(rootPath + "/" + name + "/" + entry))
      return false;
    sockets.emplace_back(entry, info);
  }
  for (const auto& [entry, info] : sockets) {
    struct stat now {};
    if (::fstatat(folder.get(), entry.c_str(), &now, AT_SYMLINK_NOFOLLOW) != 0 || now.st_ino != info.st_ino ||
        now.st_dev != info.st_dev || ::unlinkat(folder.get(), entry.c_str(), 0) != 0)
      return false;
  }
  return ::unlinkat(root, name.c_str(), AT_REMOVEDIR) == 0;
}

}  // namespace

UniqueFd holdSocketFolder(const std::string& folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  // Shared: a sweep's exclusive try fails while it is held.
  if (fd && ::flock(fd.get(), LOCK_SH) != 0) fd.reset();
  return fd;
}

size_t removeDeadSocketFolders(const std::string& socketRoot) {
  UniqueFd root(::open(socketRoot.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!root) return 0;
  auto names = namesIn(root.get());
  if (!names) return 0;
  size_t removed = 0;
  for (const auto& name : *names)
    if (uuidBetween(name, "vkb-", "") && removeIfDead(root.get(), socketRoot, name)) ++removed;
  return removed;
}

bool removeDeadRecord(const std::string& folder, const std::string& socketRoot, const std::string& ownExecutable,
                      const KernelProcessInfo& kernel, bool removeEmptyFolder) {
  auto locator = BrowserBridgeLocator::open(folder, socketRoot, ownExecutable, kernel);
  if (!locator) return false;
  auto stored = locator.value()->readRecord();
  const bool had = stored && *stored;
  const bool removed = had && locator.value()->removeDeadRecord().ok();
  locator.value().reset();
  if (removeEmptyFolder && (removed || (stored && !*stored))) return ::rmdir(folder.c_str()) == 0 || removed;
  return removed;
}

}  // namespace velkor::BrowserBridgeLeftovers
