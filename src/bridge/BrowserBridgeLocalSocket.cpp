#include "bridge/BrowserBridgeLocalSocket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/Text.h"
#include "foundation/Uuid.h"
#include "model/StandardizedPath.h"

namespace velkor {
namespace {

using WireE = BrowserBridgeWireError;

bool sameSocket(const std::string& path, dev_t device, ino_t inode) {
  struct stat now {};
  return ::lstat(path.c_str(), &now) == 0 && S_ISSOCK(now.st_mode) && now.st_uid == ::getuid() &&
         now.st_dev == device && now.st_ino == inode;
}

}  // namespace

Result<sockaddr_un, WireE> BrowserBridgeLocalSocket::address(const std::string& path) {
  if (path.empty() || path.find('\0') != std::string::npos || path.size() > maxPathBytes) return fail(WireE::invalid);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return address;
}

Result<BrowserBridgePeer, WireE> BrowserBridgeLocalSocket::peer(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials ||
      credentials.pid < 1) {
    return fail(WireE::io);
  }
  return BrowserBridgePeer{static_cast<int32_t>(credentials.pid), static_cast<uint32_t>(credentials.uid)};
}

Result<std::unique_ptr<BrowserBridgeLocalSocket>, WireE> BrowserBridgeLocalSocket::create(
    const std::string& directory) {
  if (directory.empty() || directory.front() != '/') return fail(WireE::invalid);
  const std::string folder = standardizedPath(directory);
  struct stat folderStat {};
  if (::lstat(folder.c_str(), &folderStat) != 0 || !S_ISDIR(folderStat.st_mode) || folderStat.st_uid != ::getuid() ||
      (folderStat.st_mode & 077) != 0) {
    return fail(WireE::invalid);
  }
  const std::string path = folder + "/bridge-" + Text::asciiLowercase(Uuid::random().text()) + ".sock";
  auto address = BrowserBridgeLocalSocket::address(path);
  if (!address) return fail(address.error());

  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(WireE::io);
  if (auto prepared = BrowserBridgeWire::prepare(fd); !prepared) {
    ::close(fd);
    return fail(prepared.error());
  }
  if (::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(sockaddr_un)) != 0) {
    ::close(fd);
    return fail(WireE::io);  // the path is not ours: nothing to remove
  }
  struct stat bound {};
  if (::lstat(path.c_str(), &bound) != 0 || !S_ISSOCK(bound.st_mode) || bound.st_uid != ::getuid()) {
    ::close(fd);
    return fail(WireE::invalid);
  }
  auto refuse = [&]() -> Result<std::unique_ptr<BrowserBridgeLocalSocket>, WireE> {
    ::close(fd);
    if (sameSocket(path, bound.st_dev, bound.st_ino)) ::unlink(path.c_str());
    return fail(WireE::invalid);
  };
  if (::fchmodat(AT_FDCWD, path.c_str(), 0600, 0) != 0) return refuse();  // the path was just seen as our socket
  if (::listen(fd, 16) != 0) return refuse();
  if (!sameSocket(path, bound.st_dev, bound.st_ino)) return refuse();
  struct stat again {};
  if (::lstat(folder.c_str(), &again) != 0 || again.st_dev != folderStat.st_dev || again.st_ino != folderStat.st_ino) {
    return refuse();
  }
  std::unique_ptr<BrowserBridgeLocalSocket> socket(new BrowserBridgeLocalSocket());
  socket->path_ = path;
  socket->fd_ = fd;
  socket->device_ = bound.st_dev;
  socket->inode_ = bound.st_ino;
  return socket;
}

BrowserBridgeLocalSocket::~BrowserBridgeLocalSocket() { shutdown(); }

Result<BrowserBridgeAccepted, WireE> BrowserBridgeLocalSocket::accept(double timeout) {
  if (fd_ < 0 || !std::isfinite(timeout) || timeout <= 0) return fail(WireE::invalid);
  const double deadline = BrowserBridgeWire::uptime() + timeout;
  for (;;) {
    double remaining = deadline - BrowserBridgeWire::uptime();
    if (remaining <= 0) return fail(WireE::timeout);
    pollfd entry{fd_, POLLIN, 0};
    int n = ::poll(&entry, 1, BrowserBridgeWire::pollMilliseconds(remaining));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(WireE::closed);
    }
    if (n == 0) return fail(WireE::timeout);
    if (!(entry.revents & POLLIN)) return fail(WireE::closed);
    int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      return fail(WireE::io);
    }
    auto prepared = BrowserBridgeWire::prepare(client);
    auto who = prepared ? peer(client) : Result<BrowserBridgePeer, WireE>(fail(prepared.error()));
    if (!who) {
      ::close(client);
      return fail(who.error());
    }
    if (who->uid != ::getuid()) {
      ::close(client);
      return fail(WireE::invalid);
    }
    return BrowserBridgeAccepted{client, *who};
  }
}

void BrowserBridgeLocalSocket::removeOwnedPath() {
  if (!path_.empty() && sameSocket(path_, device_, inode_)) ::unlink(path_.c_str());
}

void BrowserBridgeLocalSocket::shutdown() {
  if (fd_ < 0) return;
  ::close(fd_);
  fd_ = -1;
  removeOwnedPath();
}

Result<int, WireE> BrowserBridgeLocalSocket::connect(const std::string& path, double timeout) {
  auto target = address(path);
  if (!target) return fail(target.error());
  if (!std::isfinite(timeout) || timeout <= 0) return fail(WireE::invalid);
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return fail(WireE::io);
  if (auto prepared = BrowserBridgeWire::prepare(fd); !prepared) {
    ::close(fd);
    return fail(prepared.error());
  }
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&*target), sizeof(sockaddr_un)) != 0) {
    if (errno != EINPROGRESS && errno != EAGAIN) {
      int error = errno;
      ::close(fd);
      return fail(error == ENOENT || error == ECONNREFUSED ? WireE::closed : WireE::io);
    }
    if (auto ready = BrowserBridgeWire::wait(fd, POLLOUT, BrowserBridgeWire::uptime() + timeout); !ready) {
      ::close(fd);
      return fail(ready.error());
    }
  }
  return fd;
}

std::string BrowserBridgeLocalSocket::sessionSocketRoot() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!runtime || runtime[0] != '/') return fallbackSocketRoot;
  const std::string root = standardizedPath(runtime);
  // "/vkb-<uuid>/bridge-<uuid>.sock" adds 90 bytes.
  if (root.size() + 90 > maxPathBytes) return fallbackSocketRoot;
  struct stat info {};
  if (::stat(root.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::getuid() ||
      (info.st_mode & 022) != 0)
    return fallbackSocketRoot;
  return root;
}

}  // namespace velkor
