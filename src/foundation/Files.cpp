#include "foundation/Files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "foundation/Uuid.h"

namespace velkor {

FileError FileError::fromErrno(int error) {
  switch (error) {
    case ENOENT: return {FileErrorKind::notFound, error};
    case EACCES:
    case EPERM: return {FileErrorKind::permissionDenied, error};
    case ELOOP: return {FileErrorKind::isLink, error};  // O_NOFOLLOW on a link
    case ENOTDIR:
    case EISDIR: return {FileErrorKind::wrongType, error};
    case EEXIST: return {FileErrorKind::alreadyExists, error};
    case EFBIG: return {FileErrorKind::tooLarge, error};
    default: return {FileErrorKind::ioError, error};
  }
}

const char* toString(FileErrorKind kind) {
  switch (kind) {
    case FileErrorKind::notFound: return "notFound";
    case FileErrorKind::permissionDenied: return "permissionDenied";
    case FileErrorKind::isLink: return "isLink";
    case FileErrorKind::wrongType: return "wrongType";
    case FileErrorKind::wrongOwner: return "wrongOwner";
    case FileErrorKind::wrongMode: return "wrongMode";
    case FileErrorKind::tooLarge: return "tooLarge";
    case FileErrorKind::alreadyExists: return "alreadyExists";
    case FileErrorKind::ioError: return "ioError";
  }
  return "unknown";
}

namespace FileSystem {

namespace {

Unexpected<FileError> errnoFailure() { return fail(FileError::fromErrno(errno)); }
Unexpected<FileError> checkFailure(FileErrorKind kind) { return fail(FileError{kind, 0}); }

std::optional<FileError> check(const struct stat& st, const OpenChecks& checks) {
  bool typeOk = checks.type == FileType::regular ? S_ISREG(st.st_mode) : S_ISDIR(st.st_mode);
  if (!typeOk) return FileError{FileErrorKind::wrongType, 0};
  if (checks.owner && st.st_uid != *checks.owner) return FileError{FileErrorKind::wrongOwner, 0};
  if ((st.st_mode & checks.forbiddenModeBits) != 0) return FileError{FileErrorKind::wrongMode, 0};
  return std::nullopt;
}

// Splits "a/b/c" into ("a/b", "c"); a bare name lives in ".".
std::pair<std::string, std::string> splitPath(const std::string& path) {
  auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return {".", path};
  if (slash == 0) return {"/", path.substr(1)};
  return {path.substr(0, slash), path.substr(slash + 1)};
}

}  // namespace

Result<UniqueFd, FileError> openChecked(const std::string& path, const OpenChecks& checks) {
  int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (checks.type == FileType::directory) flags |= O_DIRECTORY;
  UniqueFd fd(::open(path.c_str(), flags));
  if (!fd) {
    // O_NOFOLLOW reports a final link as ELOOP (ENOTDIR with O_DIRECTORY), but
    // those also mean other things; look at the entry itself to tell callers
    // "this is a link".
    int error = errno;
    struct stat st;
    if ((error == ELOOP || error == ENOTDIR) && ::lstat(path.c_str(), &st) == 0) {
      if (S_ISLNK(st.st_mode)) return fail(FileError{FileErrorKind::isLink, error});
      if (error == ELOOP) return fail(FileError{FileErrorKind::ioError, error});
    }
    return fail(FileError::fromErrno(error));
  }
  struct stat st;
  if (::fstat(fd.get(), &st) != 0) return errnoFailure();
  if (auto problem = check(st, checks)) return fail(*problem);
  int current = ::fcntl(fd.get(), F_GETFL);
  if (current < 0 || ::fcntl(fd.get(), F_SETFL, current & ~O_NONBLOCK) != 0) return errnoFailure();
  return fd;
}

Result<std::string, FileError> readAll(int fd, std::size_t maxBytes) {
  std::string data;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoFailure();
    }
    if (n == 0) return data;
    if (data.size() + static_cast<std::size_t>(n) > maxBytes) {
      return checkFailure(FileErrorKind::tooLarge);
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
}

Result<std::string, FileError> readFile(const std::string& path, std::size_t maxBytes, const OpenChecks& checks) {
  OpenChecks fileChecks = checks;
  fileChecks.type = FileType::regular;
  auto fd = openChecked(path, fileChecks);
  if (!fd) return fail(fd.error());
  // Refuse early on size so a huge file is not read just to be thrown away.
  struct stat st;
  if (::fstat(fd->get(), &st) != 0) return errnoFailure();
  if (static_cast<std::size_t>(st.st_size) > maxBytes) return checkFailure(FileErrorKind::tooLarge);
  return readAll(fd->get(), maxBytes);
}

Result<void, FileError> writeAll(int fd, std::string_view data) {
  while (!data.empty()) {
    ssize_t n = ::write(fd, data.data(), data.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errnoFailure();
    }
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return {};
}

Result<void, FileError> writeAtomically(const std::string& path, std::string_view data,
                                        const AtomicWriteOptions& options) {
  auto [folder, name] = splitPath(path);
  if (name.empty() || name == "." || name == "..") return checkFailure(FileErrorKind::wrongType);
  // The temp file must land in the same folder, or the rename is not atomic.
  if (options.tempPrefix.find('/') != std::string::npos) return checkFailure(FileErrorKind::wrongType);

  // Everything below is relative to this descriptor, so the folder cannot be
  // swapped for another one between the checks and the rename.
  UniqueFd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!dir) return errnoFailure();

  struct stat existing;
  if (::fstatat(dir.get(), name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    if (S_ISLNK(existing.st_mode)) return checkFailure(FileErrorKind::isLink);
    if (!S_ISREG(existing.st_mode)) return checkFailure(FileErrorKind::wrongType);
  } else if (errno != ENOENT) {
    return errnoFailure();
  }

  std::string tempName =
      (options.tempPrefix.empty() ? "." + name + ".tmp-" : options.tempPrefix) + Uuid::random().text();
  UniqueFd temp(
      ::openat(dir.get(), tempName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, options.mode));
  if (!temp) return errnoFailure();

  auto discard = [&](FileError error) -> Unexpected<FileError> {
    ::unlinkat(dir.get(), tempName.c_str(), 0);
    return fail(error);
  };
  // The umask may have taken bits away; the caller's mode is the one that counts.
  if (::fchmod(temp.get(), options.mode) != 0) return discard(FileError::fromErrno(errno));
  if (auto written = writeAll(temp.get(), data); !written) return discard(written.error());
  if (options.durable && ::fsync(temp.get()) != 0) return discard(FileError::fromErrno(errno));
  // close() can report a deferred write error (e.g. on network file systems).
  if (::close(temp.release()) != 0) return discard(FileError::fromErrno(errno));
  if (::renameat(dir.get(), tempName.c_str(), dir.get(), name.c_str()) != 0) {
    return discard(FileError::fromErrno(errno));
  }
  if (options.durable && ::fsync(dir.get()) != 0) return errnoFailure();
  return {};
}

Result<UniqueFd, FileError> createAnonymousTemp(const std::string& directory) {
  UniqueFd fd(::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC | O_EXCL, 0600));
  if (fd) return fd;
  if (errno != EOPNOTSUPP && errno != EISDIR) return errnoFailure();
  std::string pattern = directory + "/.velkor-XXXXXX";
  fd.reset(::mkostemp(pattern.data(), O_CLOEXEC));
  if (!fd) return errnoFailure();
  if (::unlink(pattern.c_str()) != 0) return errnoFailure();
  return fd;
}

Result<UniqueFd, FileError> createPrivateDirectory(const std::string& path, uid_t owner) {
  const bool made = ::mkdir(path.c_str(), 0700) == 0;
  if (!made && errno != EEXIST) return errnoFailure();
  // Whether just made or already there, the same checks apply: another user may
  // have won the race to create it.
  auto opened = openChecked(path, OpenChecks{FileType::directory, owner, 0});
  if (!opened) return fail(opened.error());
  struct stat st;
  if (::fstat(opened->get(), &st) != 0) return errnoFailure();
  // The umask may have taken owner bits from a folder just made, or an earlier
  // start let group and others in: the mode is set on the folder itself.
  const mode_t mode = st.st_mode & 07777;
  if ((made && mode != 0700) || (mode & 0077) != 0) {
    if (::fchmod(opened->get(), 0700) != 0) return errnoFailure();
  }
  return opened;
}

Result<UniqueFd, FileError> createPrivateDirectories(const std::string& path, uid_t owner, const std::string& ours) {
  if (path.empty() || path.front() != '/' || ours.empty() || path.compare(0, ours.size(), ours) != 0 ||
      (path.size() > ours.size() && path[ours.size()] != '/'))
    return checkFailure(FileErrorKind::wrongType);
  // The folders above ours: made when missing, never changed.
  std::string above;
  for (size_t slash = ours.find('/', 1); slash != std::string::npos; slash = ours.find('/', slash + 1)) {
    above = ours.substr(0, slash);
    if (::mkdir(above.c_str(), 0700) == 0) {
      if (::chmod(above.c_str(), 0700) != 0) return errnoFailure();
    } else if (errno != EEXIST) {
      return errnoFailure();
    }
  }
  auto opened = createPrivateDirectory(ours, owner);
  for (size_t at = ours.size(); opened && at < path.size();) {
    size_t next = path.find('/', at + 1);
    if (next == std::string::npos) next = path.size();
    opened = createPrivateDirectory(path.substr(0, next), owner);
    at = next;
  }
  return opened;
}

}  // namespace FileSystem
}  // namespace velkor
