/*
 * Lists the regular ".js" files of one folder and copies into another those whose names are not
 * taken there. installMissing copies file by file and counts the outcome for each name, so one
 * failed copy does not end the run. installOnFirstUse lets installMissing fill a fresh staging
 * folder beside the target and then renames it, so the target appears complete or not at all.
 * Failures outside the copying of a single file go back as an InstallError, mostly with the errno
 * value.
 */
#include "plugins/BundledPluginInstaller.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "foundation/Files.h"
#include "foundation/UniqueFd.h"
#include "foundation/Uuid.h"
#include "plugins/PrivateFolders.h"

namespace velkor::BundledPluginInstaller {

namespace {

Unexpected<InstallError> fileSystemError(int error) {
  return fail(InstallError{InstallError::Kind::fileSystem, error});
}

// lstat does not follow links, so a dangling link counts as existing. That agrees with copyFile,
// whose O_EXCL open refuses such a name too.
bool exists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

// A new file (never an existing one, never through a link), 0600, written
// whole. 0, or why it could not be made.
int copyFile(const std::string& from, const std::string& to) {
  auto bytes = FileSystem::readFile(from, 16 * 1024 * 1024);
  // EIO stands in for a read error without an errno value, because 0 would tell the caller that
  // the copy succeeded.
  if (!bytes) return bytes.error().errnoValue != 0 ? bytes.error().errnoValue : EIO;
  UniqueFd out(::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!out) return errno;
  // The umask may have taken bits the file needs.
  if (::fchmod(out.get(), 0600) != 0 || !FileSystem::writeAll(out.get(), *bytes) || ::fsync(out.get()) != 0) {
    // Taken before unlink, which may overwrite errno.
    const int error = errno != 0 ? errno : EIO;
    ::unlink(to.c_str());
    return error;
  }
  return 0;
}

// Creates the missing folders of `path`, each with mode 0700 whatever the
// umask; folders already there are left as they are.
int createDirectories(const std::string& path) { return PrivateFolders::create(path); }

}  // namespace

Result<std::vector<std::string>, InstallError> bundledFiles(const std::string& bundled) {
  DIR* listing = ::opendir(bundled.c_str());
  if (!listing) return fileSystemError(errno);
  std::vector<std::string> names;
  errno = 0;
  while (dirent* entry = ::readdir(listing)) {
    std::string name = entry->d_name;
    if (name.empty() || name.front() == '.') continue;
    // The length test keeps size() - 3 from wrapping around on names shorter than the suffix.
    // "a.js" passes with the comparison starting at index 1.
    if (name.size() < 4 || name.compare(name.size() - 3, 3, ".js") != 0) continue;
    struct stat info {};
    if (::fstatat(::dirfd(listing), name.c_str(), &info, 0) != 0 || !S_ISREG(info.st_mode)) continue;
    names.push_back(std::move(name));
  }
  const int error = errno;
  ::closedir(listing);
  if (error != 0) return fileSystemError(error);
  std::sort(names.begin(), names.end());
  return names;
}

Result<Counts, InstallError> installMissing(const std::string& bundled, const std::string& target) {
  auto names = bundledFiles(bundled);
  if (!names) return fail(names.error());
  // Leaves before the target is created, so an empty source makes no empty plugin folder.
  if (names->empty()) return fail(InstallError{InstallError::Kind::noBundledPlugins, 0});
  if (int error = createDirectories(target)) return fileSystemError(error);
  Counts counts;
  for (const auto& name : *names) {
    const std::string destination = target + "/" + name;
    if (exists(destination)) {
      ++counts.existing;
    } else if (const int error = copyFile(bundled + "/" + name, destination); error == 0) {
      ++counts.installed;
    } else if (exists(destination)) {
      ++counts.existing;  // someone else put it there meanwhile
    } else {
      // The post-increment yields 0 for the first failure alone, so later failures raise the count
      // but keep the first errno.
      if (counts.failed++ == 0) counts.failedErrno = error;
    }
  }
  return counts;
}

Result<std::optional<Counts>, InstallError> installOnFirstUse(const std::string& bundled, const std::string& target) {
  const std::string parent = std::filesystem::path(target).parent_path().string();
  if (int error = createDirectories(parent)) return fileSystemError(error);
  struct stat info {};
  // Anything under that name counts as present, even a plain file or a dangling link.
  if (::lstat(target.c_str(), &info) == 0) return std::optional<Counts>();
  if (errno != ENOENT) return fileSystemError(errno);
  // Placed in the target's own parent because a rename cannot cross file systems; the random part
  // keeps simultaneous runs apart.
  const std::string staging = parent + "/.velkor-first-run-" + Uuid::random().text();
  if (::mkdir(staging.c_str(), 0700) != 0) return fileSystemError(errno);
  if (::chmod(staging.c_str(), 0700) != 0) {
    const int error = errno;
    ::rmdir(staging.c_str());
    return fileSystemError(error);
  }
  // Runs on each return below. After a successful rename the staging path is gone and there is
  // nothing left to remove.
  struct RemoveStaging {
    const std::string& path;
    ~RemoveStaging() {
      std::error_code ignored;
      std::filesystem::remove_all(path, ignored);
    }
  } cleanup{staging};
  auto counts = installMissing(bundled, staging);
  if (!counts) return fail(counts.error());
  // A partial folder must not be renamed into place: the next call would find the target present
  // and never complete it.
  if (counts->failed != 0) return fail(InstallError{InstallError::Kind::incompleteFirstInstall, 0});
  // RENAME_NOREPLACE makes the check and the rename one step. If the target appeared since the
  // lstat above, the call fails with EEXIST and that folder stays.
  if (::renameat2(AT_FDCWD, staging.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST) return std::optional<Counts>();
    return fileSystemError(errno);
  }
  return std::optional<Counts>(*counts);
}

}  // namespace velkor::BundledPluginInstaller
