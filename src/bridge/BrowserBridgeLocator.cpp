#include "bridge/BrowserBridgeLocator.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentityResolver.h"
#include "model/StandardizedPath.h"

namespace velkor {
namespace {

using LocatorE = BrowserBridgeLocatorError;
constexpr size_t maxRecordBytes = 4096;

bool ownerOnly(const struct stat& info) { return info.st_uid == ::getuid() && (info.st_mode & 077) == 0; }

std::string parentOf(const std::string& path) {
  auto slash = path.rfind('/');
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool uuidBetween(const std::string& text, std::string_view prefix, std::string_view suffix) {
  if (text.size() != prefix.size() + 36 + suffix.size()) return false;
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  if (text.compare(text.size() - suffix.size(), suffix.size(), suffix) != 0) return false;
  return Uuid::parse(std::string_view(text).substr(prefix.size(), 36)).has_value();
}

}  // namespace

const char* toString(BrowserBridgeLocatorError error) {
  switch (error) {
    case LocatorE::invalid: return "invalid";
    case LocatorE::unavailable: return "unavailable";
    case LocatorE::inUse: return "inUse";
  }
  return "unknown";
}

std::optional<BrowserBridgeLocatorRecord> BrowserBridgeLocatorRecord::decode(std::string_view text) {
  auto parsed = json::parseStrict(text, JsonLimits{maxRecordBytes, 8});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const Json& object = *parsed;
  auto version = json::readInt(object, "version");
  auto path = json::readString(object, "path");
  auto pid = json::readInt32(object, "pid");
  auto uid = json::readUInt32(object, "uid");
  auto executable = json::readString(object, "executable");
  auto seconds = json::readUInt64(object, "startSeconds");
  auto micro = json::readUInt64(object, "startMicroseconds");
  if (!version || !path || !pid || !uid || !executable || !seconds || !micro) return std::nullopt;
  return BrowserBridgeLocatorRecord{*version, *path, ProcessIdentity{*pid, *uid, *executable, *seconds, *micro}};
}

std::string BrowserBridgeLocatorRecord::encode() const {
  Json object = {{"version", version},
                 {"path", path},
                 {"pid", server.pid},
                 {"uid", server.uid},
                 {"executable", server.executable},
                 {"startSeconds", server.startSeconds},
                 {"startMicroseconds", server.startMicroseconds}};
  try {
    return object.dump();
  } catch (const Json::exception&) {
    return {};
  }
}

Result<std::unique_ptr<BrowserBridgeLocator>, LocatorE> BrowserBridgeLocator::open(
    const std::string& directory, const std::string& socketRoot, const std::string& expectedExecutable,
    const KernelProcessInfo& kernel) {
  if (directory.empty() || directory.front() != '/' || socketRoot.empty() || socketRoot.front() != '/' ||
      expectedExecutable.empty() || expectedExecutable.front() != '/') {
    return fail(LocatorE::invalid);
  }
  int fd = ::open(standardizedPath(directory).c_str(), O_RDONLY | O_NOFOLLOW | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return fail(LocatorE::unavailable);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISDIR(info.st_mode) || !ownerOnly(info)) {
    ::close(fd);
    return fail(LocatorE::invalid);
  }
  std::unique_ptr<BrowserBridgeLocator> locator(new BrowserBridgeLocator(kernel));
  locator->directoryFD_ = fd;
  locator->socketRoot_ = standardizedPath(socketRoot);
  locator->expectedExecutable_ = expectedExecutable;
  return locator;
}

BrowserBridgeLocator::~BrowserBridgeLocator() {
  removePublished();
  if (directoryFD_ >= 0) ::close(directoryFD_);
}

bool BrowserBridgeLocator::validPath(const std::string& path, bool requireSocket) const {
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos ||
      path.size() > BrowserBridgeLocalSocket::maxPathBytes || standardizedPath(path) != path) {
    return false;
  }
  const std::string folder = parentOf(path);
  if (standardizedPath(parentOf(folder)) != socketRoot_) return false;
  if (!uuidBetween(nameOf(folder), "vkb-", "") || !uuidBetween(nameOf(path), "bridge-", ".sock")) return false;
  if (!requireSocket) return true;
  struct stat folderInfo {
  }, socketInfo{};
  return ::lstat(folder.c_str(), &folderInfo) == 0 && S_ISDIR(folderInfo.st_mode) && ownerOnly(folderInfo) &&
         ::lstat(path.c_str(), &socketInfo) == 0 && S_ISSOCK(socketInfo.st_mode) && ownerOnly(socketInfo);
}

Result<std::optional<BrowserBridgeLocator::StoredRecord>, LocatorE> BrowserBridgeLocator::readRecord() const {
  int fd = ::openat(directoryFD_, filename, O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ENOENT) return std::optional<StoredRecord>();
    return fail(LocatorE::invalid);
  }
  UniqueFd file(fd);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ownerOnly(info) || info.st_size < 1 ||
      info.st_size > static_cast<off_t>(maxRecordBytes)) {
    return fail(LocatorE::invalid);
  }
  auto text = FileSystem::readAll(fd, maxRecordBytes);
  if (!text || text->size() != static_cast<size_t>(info.st_size)) return fail(LocatorE::invalid);
  auto record = BrowserBridgeLocatorRecord::decode(*text);
  if (!record) return fail(LocatorE::invalid);
  return std::optional<StoredRecord>(StoredRecord{std::move(*record), info.st_dev, info.st_ino});
}

bool BrowserBridgeLocator::unlinkIfSame(dev_t device, ino_t inode) {
  struct stat now {};
  if (::fstatat(directoryFD_, filename, &now, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(now.st_mode) ||
      now.st_uid != ::getuid() || now.st_dev != device || now.st_ino != inode) {
    return false;
  }
  return ::unlinkat(directoryFD_, filename, 0) == 0;
}

Result<void, LocatorE> BrowserBridgeLocator::removeStaleIfPresent() {
  auto stored = readRecord();
  if (!stored) return fail(stored.error());
  if (!*stored) return {};
  const auto& record = (*stored)->record;
  // A process number alone proves nothing after a crash: the number may have
  // been reused. Only the full identity (start time, owner, executable) says
  // whether the publisher still runs.
  const bool alive = record.server.pid >= 1 && ProcessIdentityResolver::isCurrent(kernel_, record.server);
  const bool ours = record.server.uid == ::getuid() && record.server.executable == expectedExecutable_;
  if (ours) {
    const bool wellFormed = record.version == 1 && validPath(record.path, false);
    if (wellFormed && alive) return fail(LocatorE::inUse);
  } else if (alive) {
    // A live copy installed elsewhere keeps its record; it is not ours to take.
    return fail(LocatorE::invalid);
  }
  // Nothing serves it any more, whichever copy of the program wrote it (a
  // reinstall, a build at another path).
  if (!unlinkIfSame((*stored)->device, (*stored)->inode)) return fail(LocatorE::unavailable);
  return {};
}

Result<void, LocatorE> BrowserBridgeLocator::removeDeadRecord() {
  auto stored = readRecord();
  if (!stored) return fail(stored.error());
  if (!*stored) return {};
  const auto& server = (*stored)->record.server;
  if (server.pid >= 1 && ProcessIdentityResolver::isCurrent(kernel_, server)) return fail(LocatorE::inUse);
  if (!unlinkIfSame((*stored)->device, (*stored)->inode)) return fail(LocatorE::unavailable);
  return {};
}

Result<void, LocatorE> BrowserBridgeLocator::publish(const BrowserBridgeEndpoint& endpoint) {
  if (published_) return fail(LocatorE::invalid);
  if (endpoint.server.uid != ::getuid() || endpoint.server.executable != expectedExecutable_ ||
      !ProcessIdentityResolver::isCurrent(kernel_, endpoint.server) || !validPath(endpoint.path, true)) {
    return fail(LocatorE::invalid);
  }
  if (auto stale = removeStaleIfPresent(); !stale) return stale;
  BrowserBridgeLocatorRecord record{1, endpoint.path, endpoint.server};
  const std::string bytes = record.encode();
  if (bytes.empty() || bytes.size() > maxRecordBytes) return fail(LocatorE::invalid);

  const std::string temp = ".bridge-" + Text::asciiLowercase(Uuid::random().text());
  int fd = ::openat(directoryFD_, temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(LocatorE::unavailable);
  UniqueFd file(fd);
  Result<void, LocatorE> outcome;
  struct stat info {};
  if (!FileSystem::writeAll(fd, bytes)) {
    outcome = fail(LocatorE::unavailable);
  } else if (::fsync(fd) != 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || !ownerOnly(info)) {
    outcome = fail(LocatorE::unavailable);
  } else if (::linkat(directoryFD_, temp.c_str(), directoryFD_, filename, 0) != 0) {
    outcome = fail(errno == EEXIST ? LocatorE::inUse : LocatorE::unavailable);
  } else {
    published_ = std::make_pair(info.st_dev, info.st_ino);
    ::fsync(directoryFD_);
  }
  ::unlinkat(directoryFD_, temp.c_str(), 0);
  return outcome;
}

void BrowserBridgeLocator::removePublished() {
  if (!published_) return;
  unlinkIfSame(published_->first, published_->second);
  published_.reset();
}

Result<BrowserBridgeEndpoint, LocatorE> BrowserBridgeLocator::read() const {
  auto stored = readRecord();
  if (!stored || !*stored) return fail(LocatorE::invalid);
  const auto& record = (*stored)->record;
  if (record.version != 1 || record.server.uid != ::getuid() || record.server.pid < 1 ||
      record.server.executable != expectedExecutable_ || !validPath(record.path, true) ||
      !ProcessIdentityResolver::isCurrent(kernel_, record.server)) {
    return fail(LocatorE::invalid);
  }
  return BrowserBridgeEndpoint{record.path, record.server};
}

}  // namespace velkor
