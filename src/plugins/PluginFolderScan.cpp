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

// The state of one entry; none when it is not a regular file (left out).
std::optional<PluginFileSnapshot> readEntry(int folder, const std::string& name, uid_t owner, bool folderSafe) {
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
  // Regular file: reads block normally from here.
  int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags >= 0) ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK);
  auto bytes = readBounded(fd.get());
  if (!bytes) return PluginFileSnapshot::unreadable();
  return PluginFileSnapshot::contents(std::move(*bytes));
}

}  // namespace

std::optional<PluginFolderSnapshot> scan(const std::string& folder, uid_t owner) {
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
    if (auto state = readEntry(directory.get(), names[i], owner, folderSafe)) snapshot[names[i]] = std::move(*state);
  }
  return snapshot;
}

}  // namespace velkor::PluginFolderScan
