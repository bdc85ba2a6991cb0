#include "plugins/PluginFolderScan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "foundation/UniqueFd.h"
#include "plugins/PluginFileTrust.h"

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

// Where an open descriptor's file lives: its folder, opened, and its name
// there; none when the path cannot be found again.
struct Whereabouts {
  std::string path, folder;
};
std::optional<Whereabouts> whereaboutsOf(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer - 1);
  if (n <= 0 || buffer[0] != '/') return std::nullopt;
  std::string path(buffer, static_cast<size_t>(n));
  const size_t slash = path.rfind('/');
  return Whereabouts{path, slash == 0 ? std::string("/") : path.substr(0, slash)};
}

// A link's target (opened as `fd`, examined as `info`): a regular file of the
// user that nobody else can change, in a folder nobody else can write (the
// user's or root's). The reason it is refused otherwise.
std::optional<std::string> refusedTarget(int fd, const struct stat& info, const std::string& linkPath,
                                         const PluginFileTrust& trust) {
  if (!S_ISREG(info.st_mode)) return PluginFileText::linkNotFile(linkPath);
  auto where = whereaboutsOf(fd);
  if (!where) return PluginFileText::linkNotFile(linkPath);
  if (info.st_uid != trust.owner()) return PluginFileText::linkTargetNotOwned(where->path, trust.userName());
  if (!trust.closedToOthers(info)) return PluginFileText::linkTargetWritable(where->path);
  UniqueFd folder(::open(where->folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  struct stat folderInfo {
  }, entry{};
  const std::string name = where->path.substr(where->path.rfind('/') + 1);
  // The folder must still hold this very file under that name.
  if (!folder || ::fstat(folder.get(), &folderInfo) != 0 ||
      ::fstatat(folder.get(), name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0 || entry.st_dev != info.st_dev ||
      entry.st_ino != info.st_ino)
    return PluginFileText::linkNotFile(linkPath);
  if (!trust.trustedFolder(folderInfo, true)) {
    if ((folderInfo.st_mode & S_ISVTX) || folderInfo.st_uid != trust.owner())
      return PluginFileText::linkFolderShared(linkPath);
    return PluginFileText::linkFolderUnsafe(where->folder);
  }
  return std::nullopt;
}

// The state of one entry; none when it is not a regular file (left out).
std::optional<PluginFileSnapshot> readEntry(int folder, const std::string& folderPath, const std::string& name,
                                            const PluginFileTrust& trust, const std::optional<std::string>& folderFault,
                                            PluginFolderReadCache* cache) {
  const bool folderSafe = !folderFault;
  const std::string path = folderPath + "/" + name;
  // A file read before and unchanged since is taken from the cache on the
  // strength of its link's status alone: a scan then opens no file that did
  // not change. Anything else (a link, another file, a
  // change) is opened and checked below.
  if (struct stat seen{}; cache && folderSafe && ::fstatat(folder, name.c_str(), &seen, AT_SYMLINK_NOFOLLOW) == 0 &&
                          S_ISREG(seen.st_mode) && trust.trustedFile(seen)) {
    if (auto kept = cachedContents(cache, name, seen)) return PluginFileSnapshot::contents(std::move(*kept));
  }
  bool linked = false;
  UniqueFd fd(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW | O_NOCTTY));
  if (!fd && errno == ELOOP) {
    // A link: followed, and what it leads to is checked on the open file.
    linked = true;
    fd.reset(::openat(folder, name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  }
  if (!fd) return PluginFileSnapshot::unreadable();
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return PluginFileSnapshot::unreadable();
  if (linked) {
    if (auto reason = refusedTarget(fd.get(), info, path, trust)) return PluginFileSnapshot::refused(*reason);
  } else {
    if (!S_ISREG(info.st_mode)) return std::nullopt;
    if (info.st_uid != trust.owner())
      return PluginFileSnapshot::refused(PluginFileText::notOwned(path, trust.userName()));
    if (!trust.closedToOthers(info)) return PluginFileSnapshot::refused(PluginFileText::fileWritable(path));
  }
  if (folderFault) return PluginFileSnapshot::refusedWithFolder(*folderFault);
  if (auto kept = cachedContents(cache, name, info)) return PluginFileSnapshot::contents(std::move(*kept));
  timespec readAt{};
  if (cache && cache->now)
    readAt = cache->now();
  else
    ::clock_gettime(CLOCK_REALTIME, &readAt);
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
  // Users keep their folders in one place and link them where programs look:
  // a linked folder is taken on the same terms as the folder itself, checked
  // on what was opened.
  bool linked = false;
  if (struct stat link{}; !directory && (errno == ELOOP || errno == ENOTDIR) && ::lstat(folder.c_str(), &link) == 0 &&
                          S_ISLNK(link.st_mode)) {
    linked = true;
    directory.reset(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  }
  if (!directory) return std::nullopt;
  struct stat info {};
  if (::fstat(directory.get(), &info) != 0) return std::nullopt;
  const PluginFileTrust trust(owner);
  std::optional<std::string> folderFault;
  if (!trust.trustedFolder(info, false)) {
    if (!linked) {
      folderFault = PluginFileText::folderUnsafe(folder);
    } else {
      const auto where = whereaboutsOf(directory.get());
      const std::string target = where ? where->path : folder;
      folderFault = info.st_uid != trust.owner() ? PluginFileText::folderLinkNotOwned(target, folder)
                                                 : PluginFileText::folderLinkUnsafe(target);
    }
  }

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
    if (auto state = readEntry(directory.get(), folder, names[i], trust, folderFault, cache))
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

LinkTargets linkTargets(const std::string& folder) {
  namespace fs = std::filesystem;
  LinkTargets targets;
  std::error_code error;
  fs::directory_iterator listing(folder, error);
  size_t files = 0;
  for (; !error && listing != fs::directory_iterator() && files < maxFiles; listing.increment(error)) {
    const fs::path entry = listing->path();
    if (!isPluginFileName(entry.filename().string())) continue;
    ++files;
    // Link by link (as many as the system follows), then where it ends.
    std::error_code failed;
    fs::path at = entry;
    for (int hops = 0; hops < 40 && fs::is_symlink(fs::symlink_status(at, failed)); ++hops) {
      fs::path next = fs::read_symlink(at, failed);
      if (failed) break;
      at = next.is_absolute() ? next.lexically_normal() : (at.parent_path() / next).lexically_normal();
      targets[at.parent_path().string()].insert(at.filename().string());
    }
    if (at == entry) continue;  // not a link
    const fs::path end = fs::weakly_canonical(entry, failed);
    if (!failed && end.has_parent_path()) targets[end.parent_path().string()].insert(end.filename().string());
  }
  return targets;
}

}  // namespace velkor::PluginFolderScan
