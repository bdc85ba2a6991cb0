#include "plugins/PrivateFolders.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <vector>

#include "foundation/UniqueFd.h"

namespace velkor::PrivateFolders {

int create(const std::string& path) {
  if (path.empty()) return ENOENT;
  std::vector<std::string> missing;
  std::string current = path;
  while (!current.empty()) {
    struct stat info {};
    if (::stat(current.c_str(), &info) == 0) {
      if (!S_ISDIR(info.st_mode)) return ENOTDIR;
      break;
    }
    if (errno != ENOENT) return errno;
    missing.push_back(current);
    const size_t slash = current.find_last_not_of('/') == std::string::npos
                             ? std::string::npos
                             : current.rfind('/', current.find_last_not_of('/'));
    if (slash == std::string::npos || slash == 0) break;
    current = current.substr(0, slash);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0) {
      if (errno == EEXIST) continue;  // made by someone else meanwhile: theirs to keep
      return errno;
    }
    // mkdir's mode passes through the umask; set it exactly on the folder just made.
    UniqueFd made(::open(it->c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!made || ::fchmod(made.get(), 0700) != 0) return errno ? errno : EIO;
  }
  return 0;
}

}  // namespace velkor::PrivateFolders
