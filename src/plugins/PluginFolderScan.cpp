#include "plugins/PluginFolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <vector>

#include "foundation/UniqueFd.h"

namespace velkor::PluginFolderScan {

bool isPluginFileName(const std::string& name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || name.size() - dot != 3) return false;
  const char a = static_cast<char>(name[dot + 1] | 0x20);
  const char b = static_cast<char>(name[dot + 2] | 0x20);
  return a == 'j' && b == 's';
}

namespace {

std::optional<std::string> readBounded(int fd) {
  std::string bytes;
  char buffer[65536];
  while (bytes.size() < maxFileBytes) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxFileBytes - bytes.size()));
    if (n > 0) {
      bytes.append(buffer, static_cast<size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      return std::nullopt;
    }
  }
  return bytes;
}

// A file changed this long before it was read cannot change again unseen
// within the time granularity of that read.
constexpr time_t kSettledSeconds = 2;

bool sameFile(const PluginFolderReadCache::Entry& e, const struct stat& info) {
  return e.device == info.st_dev && e.inode == info.st_ino && e.size == info.st_size &&
         e.modified.tv_sec == info.st_mtim.tv_sec && e.modified.tv_nsec == info.st_mtim.tv_nsec &&
         e.changed.tv_sec == info.st_ctim.tv_sec && e.changed.tv_nsec == info.st_ctim.tv_nsec;
}

std::optional<std::string> cachedContents(PluginFolderReadCache* cache, const std::string& name,
                                          const struct stat& info) {
  if (!cache) return std::nullopt;
  std::lock_guard lock(cache->mutex);
  auto found = cache->files.find(name);
  if (found == cache->files.end() || !sameFile(found->second, info)) return std::nullopt;
  return found->second.bytes;
}

void remember(PluginFolderReadCache* cache, const std::string& name, const struct stat& info, const std::string& bytes,
              const timespec& readAt) {
  if (!cache) return;
  std::lock_guard lock(cache->mutex);
  ++cache->reads;
  if (readAt.tv_sec - info.st_ctim.tv_sec < kSettledSeconds) {
    cache->files.erase(name);  // still settling: read again next time
    return;
  }
  cache->files[name] = {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, bytes};
}

// The state of one entry; none when it is not a regular file (left out).
std::optional<PluginFileSnapshot> readEntry(int folder, const std::string& name, uid_t owner, bool folderSafe,
                                            PluginFolderReadCache* cache) {
  // A file read before and unchanged since is taken from the cache on the
  // strength of its link's status alone: the once-a-second scan then opens
  // no file while nothing changed. Anything else (a link, another file, a
  // change) is opened and checked below.
  if (struct stat seen {}; cache && folderSafe && ::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                           S_ISREG(seen.st_mode) && seen.st_uid == owner && (seen.st_mode & 0022) == 0) {
    if (auto kept = cachedContents(cache, name, seen)) return PluginFileSnapshot::contents(std::move(*kept));
  }
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd) {
    if (errno == ELOOP) return PluginFileSnapshot::refused(PluginFolderText::link);
    return PluginFileSnapshot::unreadable();
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return PluginFileSnapshot::unreadable();
  if (!S_ISREG(info.st_mode)) return std::nullopt;
  if (info.st_uid != owner) return PluginFileSnapshot::refused(PluginFolderText::notOwned);
  if (info.st_mode & 0022) return PluginFileSnapshot::refused(PluginFolderText::fileWritable);
  if (!folderSafe) return PluginFileSnapshot::refused(PluginFolderText::folderUnsafe);
  if (auto kept = cachedContents(cache, name, info)) return PluginFileSnapshot::contents(std::move(*kept));
  timespec readAt{};
  if (cache && cache->now) readAt = cache->now();
  else ::clock_gettime(CLOCK_REALTIME, &readAt);
  // Regular file: reads block normally from here.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  auto bytes = readBounded(fd.get());
  if (!bytes) return PluginFileSnapshot::unreadable();
  remember(cache, name, info, *bytes, readAt);
  return PluginFileSnapshot::contents(std::move(*bytes));
}

}  // namespace

std::optional<PluginFolderSnapshot> scan(const std::string& folder, uid_t owner, PluginFolderReadCache* cache) {
  UniqueFd directory(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW));
  if (!directory) return std::nullopt;
  struct stat info {};
  if (::fstat(directory.get(), &info) != 0) return std::nullopt;
  const bool folderSafe = info.st_uid == owner && (info.st_mode & 0022) == 0;

  int listingFd = ::dup(directory.get());
  if (listingFd < 0) return std::nullopt;
  DIR* listing = ::fdopendir(listingFd);
  if (!listing) {
    ::close(listingFd);
    return std::nullopt;
  }
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name == "." || name == "..") continue;
    if (isPluginFileName(name)) names.push_back(std::move(name));
  }
  const bool failed = errno != 0;
  ::closedir(listing);
  if (failed) return std::nullopt;
  std::sort(names.begin(), names.end());

  PluginFolderSnapshot snapshot;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i >= maxFiles) {
      snapshot[names[i]] = PluginFileSnapshot::refused(PluginFolderText::tooMany);
      continue;
    }
    if (auto state = readEntry(directory.get(), names[i], owner, folderSafe, cache))
      snapshot[names[i]] = std::move(*state);
  }
  if (cache) {
    // Files that are gone, or no longer read, are not kept.
    std::lock_guard lock(cache->mutex);
    std::erase_if(cache->files, [&](const auto& entry) {
      auto it = snapshot.find(entry.first);
      return it == snapshot.end() || it->second.kind != PluginFileSnapshot::Kind::contents;
    });
  }
  return snapshot;
}

}  // namespace velkor::PluginFolderScan
