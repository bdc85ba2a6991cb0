#pragma once
// The listening end of a local socket: an AF_UNIX stream socket with an
// unguessable name in a private folder of the caller's, accepting only
// processes of the same user. Its file is removed only while the path still
// names the very socket this object bound.
#include <sys/types.h>
#include <sys/un.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include "bridge/BrowserBridgeWire.h"
#include "foundation/Result.h"

namespace velkor {

struct BrowserBridgePeer {
  int32_t pid = 0;
  uint32_t uid = 0;
  friend bool operator==(const BrowserBridgePeer&, const BrowserBridgePeer&) = default;
};

struct BrowserBridgeAccepted {
  int fd = -1;  // owned by the caller
  BrowserBridgePeer peer;
};

class BrowserBridgeLocalSocket {
 public:
  // sun_path holds 108 bytes here; one is the terminating zero.
  static constexpr size_t maxPathBytes = sizeof(sockaddr_un{}.sun_path) - 1;

  static Result<std::unique_ptr<BrowserBridgeLocalSocket>, BrowserBridgeWireError> create(const std::string& directory);
  ~BrowserBridgeLocalSocket();
  BrowserBridgeLocalSocket(const BrowserBridgeLocalSocket&) = delete;
  BrowserBridgeLocalSocket& operator=(const BrowserBridgeLocalSocket&) = delete;

  Result<BrowserBridgeAccepted, BrowserBridgeWireError> accept(double timeout);
  void removeOwnedPath();
  void shutdown();

  const std::string& path() const { return path_; }
  int descriptor() const { return fd_; }

  // The peer's process and effective user (SO_PEERCRED).
  static Result<BrowserBridgePeer, BrowserBridgeWireError> peer(int fd);
  static Result<sockaddr_un, BrowserBridgeWireError> address(const std::string& path);
  // A client's connect: prepared, non-blocking, bounded by the time limit.
  static Result<int, BrowserBridgeWireError> connect(const std::string& path, double timeout);

  // Where this user's session keeps its socket folders: $XDG_RUNTIME_DIR when
  // it is set, is a folder of this user's that no one else may write to, and is
  // short enough for a socket path in it; "/tmp" otherwise.
  static std::string sessionSocketRoot();
  static constexpr const char* fallbackSocketRoot = "/tmp";

 private:
  BrowserBridgeLocalSocket() = default;
  std::string path_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
};

}  // namespace velkor
