// Frames as a peer sends them: the header and payload rules over a socket pair.
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/BrowserBridgeWire.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BridgeFrame) {
  using namespace velkor;
  std::string_view bytes(reinterpret_cast<const char*>(data), size);
  (void)BrowserBridgeWire::decodePayload(bytes);
  if (size > 200'000) return 0;  // the socket buffer holds the whole input
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) return 0;
  BrowserBridgeWire::prepare(fds[0]);
  ::send(fds[1], data, size, MSG_NOSIGNAL);
  ::shutdown(fds[1], SHUT_WR);
  for (int i = 0; i < 4; ++i) {
    auto frame = BrowserBridgeWire::read(fds[0], 0.05, 65'536);
    if (!frame) break;
    (void)BrowserBridgeWire::encode(*frame);
  }
  ::close(fds[0]);
  ::close(fds[1]);
  return 0;
}
