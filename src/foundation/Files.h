#pragma once
// File access that never follows symbolic links at the final component and checks
// what it opened (type, owner, mode) on the open descriptor, not on the path.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace velkor {

enum class FileErrorKind {
  notFound,
  permissionDenied,
  isLink,     // the final component is a symbolic link
  wrongType,  // not a regular file / not a directory as required
  wrongOwner,
  wrongMode,  // permission bits outside what the caller allows
  tooLarge,
  alreadyExists,
  ioError,  // any other system failure; errnoValue says which
};

struct FileError {
  FileErrorKind kind = FileErrorKind::ioError;
  int errnoValue = 0;  // 0 when the failure is a check, not a system call

  static FileError fromErrno(int error);
  friend bool operator==(const FileError&, const FileError&) = default;
};

const char* toString(FileErrorKind kind);

namespace FileSystem {

enum class FileType { regular, directory };

struct OpenChecks {
  FileType type = FileType::regular;
  std::optional<uid_t> owner;
  // Permission bits that must be clear, e.g. 0077 for owner-only or 0022 for
  // files nobody else may write.
  mode_t forbiddenModeBits = 0;
};

// Opens read-only with O_NOFOLLOW | O_CLOEXEC, then checks the descriptor.
// A FIFO or device never blocks the open (O_NONBLOCK until the type is known).
Result<UniqueFd, FileError> openChecked(const std::string& path, const OpenChecks& checks = {});

// Reads from the current position to the end; more than maxBytes is tooLarge.
Result<std::string, FileError> readAll(int fd, std::size_t maxBytes);

// openChecked (regular file) + readAll.
Result<std::string, FileError> readFile(const std::string& path, std::size_t maxBytes, const OpenChecks& checks = {});

struct AtomicWriteOptions {
  mode_t mode = 0600;
  // Flush data and the directory entry to disk. Only tests turn this off.
  bool durable = true;
  // Start of the temp file's name, followed by a unique part; empty means
  // ".<name>.tmp-". Callers that clear leftovers of dead writers put what they
  // need to recognise them here (e.g. the writer's process number).
  std::string tempPrefix;
};

// Writes a temp file next to `path` (O_EXCL, exact `mode`), fsyncs it, renames it
// over `path` and fsyncs the folder. Readers see the old or the new content, never
// a mix, even if this process dies midway. A symbolic link, directory or other
// non-regular entry at `path` is refused, not followed or replaced.
Result<void, FileError> writeAtomically(const std::string& path, std::string_view data,
                                        const AtomicWriteOptions& options = {});

// A read-write file in `directory` with no name (O_TMPFILE, or a unique name
// unlinked right after creation where the file system lacks O_TMPFILE).
Result<UniqueFd, FileError> createAnonymousTemp(const std::string& directory);

// Creates `path` as a directory with mode 0700 whatever the umask, or accepts an
// existing one that is a real directory (no link) owned by `owner`; one that
// group or others may enter (made by an earlier version under a permissive
// umask) is narrowed to 0700. Returns the opened directory, so later work can
// stay on that very inode.
Result<UniqueFd, FileError> createPrivateDirectory(const std::string& path, uid_t owner);

// The same for `path` and the folders above it up to `ours` (`path` itself or
// one of its parents): each is created or narrowed as above. Missing folders
// above `ours` are created with mode 0700; existing ones are left as they are.
Result<UniqueFd, FileError> createPrivateDirectories(const std::string& path, uid_t owner, const std::string& ours);

// Writes all of `data`, retrying short writes and EINTR.
Result<void, FileError> writeAll(int fd, std::string_view data);

}  // namespace FileSystem
}  // namespace velkor
