// The file itself: read at load, set aside or copied when it can't be used, written safely.
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <ctime>
#include <filesystem>
#include <utility>

#include "foundation/Files.h"
#include "platform/linux/JsonFilePreferences.h"

namespace velkor {

namespace {

struct Split {
  std::string folder;
  std::string name;
};

Split splitPath(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return {".", path};
  return {slash == 0 ? "/" : path.substr(0, slash), path.substr(slash + 1)};
}

// The settings folder is ours: made (or narrowed) to 0700 whatever the umask.
bool makeFolders(const std::string& folder) {
  auto made = FileSystem::createPrivateDirectories(folder, ::geteuid(), folder);
  if (!made) errno = made.error().errnoValue != 0 ? made.error().errnoValue : ENOTDIR;
  return made.ok();
}

std::string utcStamp() {
  std::time_t now = std::time(nullptr);
  std::tm tm{};
  ::gmtime_r(&now, &tm);
  char text[32];
  std::strftime(text, sizeof text, "%Y%m%dT%H%M%SZ", &tm);
  return text;
}

std::string tempPrefix(const std::string& name) { return "." + name + ".tmp-"; }

// Temporary files of writers that died before their rename.
void removeStaleTemporaries(const std::string& folder, const std::string& name) {
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  const std::string prefix = tempPrefix(name);
  while (dirent* entry = ::readdir(dir)) {
    std::string_view file = entry->d_name;
    if (file.substr(0, prefix.size()) != prefix) continue;
    std::string_view rest = file.substr(prefix.size());
    pid_t pid = 0;
    auto [end, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), pid);
    if (ec != std::errc() || end == rest.data() || *end != '-' || pid < 1) continue;
    if (::kill(pid, 0) == 0 || errno != ESRCH) continue;  // its writer may still be at work
    ::unlinkat(::dirfd(dir), entry->d_name, 0);
  }
  ::closedir(dir);
}

}  // namespace

JsonFilePreferences::JsonFilePreferences(std::string path, std::string domain, ValueCheck check, Access access)
    : path_(std::move(path)),
      domain_(std::move(domain)),
      check_(std::move(check)),
      readOnly_(access == Access::readOnly) {
  std::lock_guard lock(mutex_);
  auto [folder, name] = splitPath(path_);
  if (!readOnly_) removeStaleTemporaries(folder, name);
  const auto before = stampNow();
  values_ = loadLocked();
  stored_ = values_;
  // Taken before the read: a change made while it ran counts as a change.
  seen_ = stampNow() ? before : std::nullopt;
  if (!loadStatus_.linkTarget.empty() && !loadStatus_.fault) {
    auto [targetFolder, targetName] = splitPath(loadStatus_.linkTarget);
    removeStaleTemporaries(targetFolder, targetName);
  }
}

std::optional<std::string> JsonFilePreferences::fileLocked() {
  struct stat entry;
  if (::lstat(path_.c_str(), &entry) != 0 || !S_ISLNK(entry.st_mode)) return path_;
  // A dotfile manager's link: followed only to a regular file of the user's.
  std::string target;
  char* real = ::realpath(path_.c_str(), nullptr);
  const bool resolved = real != nullptr;
  const int error = errno;
  if (resolved) {
    target = real;
    ::free(real);
  } else {
    char text[4096];
    ssize_t n = ::readlink(path_.c_str(), text, sizeof text - 1);
    if (n > 0) target.assign(text, static_cast<size_t>(n));
    loadStatus_.systemError = error;
  }
  loadStatus_.linkTarget = target;
  struct stat st;
  const bool usable = resolved && entry.st_uid == ::geteuid() && ::stat(target.c_str(), &st) == 0 &&
                      S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
  if (usable) return target;
  return std::nullopt;
}

std::map<std::string, PreferenceValue> JsonFilePreferences::loadLocked() {
  loadStatus_ = PreferencesStatus{};
  loadStatus_.path = path_;
  writesRefused_ = false;
  unreadable_.clear();
  auto file = fileLocked();
  if (!file) {
    setAsideLocked(PreferencesFileFault::linkRefused);
    return {};
  }
  int fd = ::open(file->c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    int error = errno;
    if (error == ENOENT) return {};
    loadStatus_.systemError = error;
    // ELOOP: a link in place of the file (or its target) is never followed further.
    setAsideLocked(error == ELOOP ? PreferencesFileFault::notRegular : PreferencesFileFault::unreadable);
    return {};
  }
  struct stat st;
  std::optional<PreferencesFileFault> fault;
  std::string text;
  if (::fstat(fd, &st) != 0) {
    loadStatus_.systemError = errno;
    fault = PreferencesFileFault::unreadable;
  } else if (!S_ISREG(st.st_mode)) {
    fault = PreferencesFileFault::notRegular;
  } else if (st.st_uid != ::geteuid()) {
    fault = PreferencesFileFault::foreignOwner;
  } else if (st.st_size > static_cast<off_t>(preferencesFileLimit)) {
    fault = PreferencesFileFault::tooLarge;
  } else {
    char buffer[65536];
    for (;;) {
      ssize_t n = ::read(fd, buffer, sizeof buffer);
      if (n < 0) {
        if (errno == EINTR) continue;
        loadStatus_.systemError = errno;
        fault = PreferencesFileFault::unreadable;
        break;
      }
      if (n == 0) break;
      text.append(buffer, static_cast<size_t>(n));
      // The file may grow while it is read.
      if (text.size() > preferencesFileLimit) {
        fault = PreferencesFileFault::tooLarge;
        break;
      }
    }
  }
  ::close(fd);
  if (!fault) {
    if (auto decoded = PreferencesFileText::decodeReadable(text, check_)) {
      if (!decoded->unreadableKeys.empty()) keepCopyLocked(text, std::move(decoded->unreadableKeys));
      unreadable_ = std::move(decoded->unreadable);
      return std::move(decoded->values);
    }
    fault = PreferencesFileFault::corrupt;
    loadStatus_.faultPlace = PreferencesFileText::faultPlace(text, check_);
  }
  setAsideLocked(*fault);
  return {};
}

void JsonFilePreferences::keepCopyLocked(std::string_view text, std::vector<std::string> unreadableKeys) {
  // A reader that never writes loses nothing: the values stay in the file.
  if (readOnly_) return;
  // The values left out would be lost at the next write: the file as it is
  // goes aside first, as a copy, and stays in place until a write replaces it.
  loadStatus_.problem = PreferencesProblem::someValuesUnreadable;
  loadStatus_.unreadableKeys = std::move(unreadableKeys);
  // Those values are written back as they stand, so each start finds them
  // again: one copy of the same text is enough.
  auto [folder, name] = splitPath(path_);
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored)) {
    const std::string file = entry.path().filename().string();
    if (file.rfind(name + ".unreadable-", 0) != 0 || !entry.is_regular_file(ignored) ||
        entry.file_size(ignored) != text.size())
      continue;
    auto kept = FileSystem::readFile(entry.path().string(), text.size());
    if (kept && kept.value() == text) {
      loadStatus_.setAsidePath = entry.path().string();
      return;
    }
  }
  const std::string base = path_ + ".unreadable-" + utcStamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    struct stat st;
    if (::lstat(target.c_str(), &st) == 0) continue;
    FileSystem::AtomicWriteOptions options;
    options.mode = 0600;
    if (auto written = FileSystem::writeAtomically(target, text, options); !written) {
      loadStatus_.systemError = written.error().errnoValue;
      break;
    }
    loadStatus_.setAsidePath = target;
    return;
  }
  // Without a copy the file is never replaced.
  writesRefused_ = true;
}

bool JsonFilePreferences::setAsideLocked(PreferencesFileFault fault) {
  // Left where it is for whoever writes the file.
  if (readOnly_) return false;
  loadStatus_.fault = fault;
  const std::string base = path_ + ".unreadable-" + utcStamp();
  for (int attempt = 1; attempt <= 100; ++attempt) {
    std::string target = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // Moves the entry itself: a link is moved, never its target.
    int result = ::renameat2(AT_FDCWD, path_.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE);
    if (result != 0 && errno == EINVAL) {
      // File systems without RENAME_NOREPLACE: check first, then rename.
      struct stat st;
      if (::lstat(target.c_str(), &st) == 0) continue;
      result = ::rename(path_.c_str(), target.c_str());
    }
    if (result == 0) {
      loadStatus_.problem = PreferencesProblem::setAside;
      loadStatus_.setAsidePath = target;
      seen_.reset();
      return true;
    }
    if (errno == EEXIST) continue;
    loadStatus_.systemError = errno;
    break;
  }
  loadStatus_.problem = PreferencesProblem::keptUnreadable;
  writesRefused_ = true;
  return false;
}

std::string JsonFilePreferences::composeLocked() const { return PreferencesFileText::encode(values_, unreadable_); }

PreferencesWrite JsonFilePreferences::failedLocked() const {
  PreferencesWrite failed;
  failed.stored = false;
  failed.status = loadStatus_;
  if (writesRefused_) {
    failed.status.problem = PreferencesProblem::keptUnreadable;
    return failed;
  }
  failed.status.problem = PreferencesProblem::writeFailed;
  failed.status.systemError = writeError_;
  if (writeTooLarge_) failed.status.fault = PreferencesFileFault::tooLarge;
  return failed;
}

PreferencesWrite JsonFilePreferences::writeLocked() {
  writeTooLarge_ = false;
  // Kept in memory; stored_ stays the file's, so an edit of the file is
  // taken only for the keys it changed.
  if (readOnly_) return {};
  if (writesRefused_) return failedLocked();
  auto [folder, name] = splitPath(path_);
  auto fail = [&](int error) {
    writeError_ = error != 0 ? error : EIO;
    return failedLocked();
  };
  if (!makeFolders(folder)) return fail(errno);

  // Something unusable appeared at the path since it was read: keep it.
  if (editFault_) {
    editFault_.reset();
    // The account of the file set aside says where it went wrong.
    loadStatus_.faultPlace = std::exchange(editPlace_, std::nullopt);
    auto file = fileLocked();
    bool stillBroken = true;
    if (file) {
      FileSystem::OpenChecks checks;
      checks.owner = ::geteuid();
      auto read = FileSystem::readFile(*file, preferencesFileLimit, checks);
      if (read) {
        auto decoded = PreferencesFileText::decodeReadable(read.value(), check_);
        stillBroken = !decoded || decoded->unreadable != unreadable_;
      } else {
        stillBroken = read.error().kind != FileErrorKind::notFound;
      }
    }
    if (stillBroken && !setAsideLocked(file ? PreferencesFileFault::corrupt : PreferencesFileFault::linkRefused))
      return failedLocked();
  }
  std::string target = path_;
  struct stat st;
  if (::lstat(path_.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
    if (auto file = fileLocked())
      target = *file;
    else if (!setAsideLocked(PreferencesFileFault::linkRefused))
      return failedLocked();
  } else if (::lstat(path_.c_str(), &st) == 0 && (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid())) {
    if (!setAsideLocked(S_ISREG(st.st_mode) ? PreferencesFileFault::foreignOwner : PreferencesFileFault::notRegular)) {
      return failedLocked();
    }
  }

  const std::string text = composeLocked();
  if (text.size() > preferencesFileLimit) {
    writeError_ = EFBIG;
    PreferencesWrite refused = failedLocked();
    refused.status.fault = PreferencesFileFault::tooLarge;
    writeTooLarge_ = true;
    return refused;
  }
  // The writer's process number in the temp name lets a later start-up tell
  // a dead writer's leftover from a live writer's file. Through a link, the
  // target is replaced in its own folder, so the rename stays atomic.
  FileSystem::AtomicWriteOptions options;
  options.mode = 0600;
  options.tempPrefix = tempPrefix(splitPath(target).name) + std::to_string(::getpid()) + "-";
  if (auto written = FileSystem::writeAtomically(target, text, options); !written) {
    return fail(written.error().errnoValue);
  }
  writeError_ = 0;
  stored_ = values_;
  seen_ = stampNow();
  return {};
}

std::optional<JsonFilePreferences::Stamp> JsonFilePreferences::stampNow() const {
  struct stat st;
  // Through a link, the file it leads to: an edit there is an edit too.
  if (::stat(path_.c_str(), &st) != 0) return std::nullopt;
  auto nanoseconds = [](const timespec& t) { return static_cast<int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec; };
  return Stamp{st.st_dev, st.st_ino, st.st_size, nanoseconds(st.st_mtim), nanoseconds(st.st_ctim)};
}

}  // namespace velkor
