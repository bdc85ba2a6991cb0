#include "bridge/BrowserBridgeWire.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

namespace velkor {

const char* toString(BrowserBridgeWireError error) {
  switch (error) {
    case BrowserBridgeWireError::invalid: return "invalid";
    case BrowserBridgeWireError::tooLarge: return "tooLarge";
    case BrowserBridgeWireError::timeout: return "timeout";
    case BrowserBridgeWireError::closed: return "closed";
    case BrowserBridgeWireError::io: return "io";
  }
  return "unknown";
}

namespace BrowserBridgeWire {
namespace {

using WireE = BrowserBridgeWireError;

bool validArguments(double timeout, size_t maximum) {
  return std::isfinite(timeout) && timeout > 0 && maximum >= 1 && maximum <= maxFrame;
}

// NaN and infinities have no JSON form; nlohmann would write them as null.
bool representable(const Json& value) {
  if (value.is_number_float()) return std::isfinite(value.get<double>());
  if (value.is_object() || value.is_array()) {
    for (const auto& child : value) {
      if (!representable(child)) return false;
    }
  }
  return !value.is_binary() && !value.is_discarded();
}

Result<void, WireE> receive(int fd, char* into, size_t count, double deadline) {
  size_t held = 0;
  while (held < count) {
    if (auto ready = wait(fd, POLLIN, deadline); !ready) return ready;
    ssize_t n = ::recv(fd, into + held, count - held, 0);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == ECONNRESET) return fail(WireE::closed);
      return fail(WireE::io);
    }
    if (n == 0) return fail(WireE::closed);
    held += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace

double uptime() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

int pollMilliseconds(double remaining) {
  double ms = std::ceil(remaining * 1000.0);
  if (!(ms >= 1)) return 1;
  if (ms > static_cast<double>(INT_MAX)) return INT_MAX;
  return static_cast<int>(ms);
}

Result<void, WireE> prepare(int fd) {
  if (fd < 0) return fail(WireE::invalid);
  int status = ::fcntl(fd, F_GETFL);
  int flags = ::fcntl(fd, F_GETFD);
  if (status < 0 || flags < 0) return fail(WireE::io);
  if (::fcntl(fd, F_SETFL, status | O_NONBLOCK) < 0) return fail(WireE::io);
  if (::fcntl(fd, F_SETFD, flags | FD_CLOEXEC) < 0) return fail(WireE::io);
  return {};
}

Result<void, WireE> wait(int fd, short events, double deadline) {
  for (;;) {
    double remaining = deadline - uptime();
    if (remaining <= 0) return fail(WireE::timeout);
    pollfd entry{fd, events, 0};
    int n = ::poll(&entry, 1, pollMilliseconds(remaining));
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(WireE::io);
    }
    if (n == 0) return fail(WireE::timeout);
    // Readiness first: a peer that wrote and hung up still has data to read.
    if (entry.revents & events) return {};
    if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return fail(WireE::closed);
  }
}

Result<Json, WireE> decodePayload(std::string_view payload) {
  if (payload.empty()) return fail(WireE::invalid);
  auto parsed = json::parseStrict(payload, JsonLimits{maxFrame, 64});
  if (!parsed || !parsed->is_object()) return fail(WireE::invalid);
  return std::move(*parsed);
}

Result<std::string, WireE> encode(const Json& object, size_t maximum) {
  if (!object.is_object() || !representable(object)) return fail(WireE::invalid);
  std::string text;
  try {
    text = object.dump();
  } catch (const Json::exception&) {
    return fail(WireE::invalid);  // e.g. a string that is not UTF-8
  }
  if (text.size() > maximum) return fail(WireE::tooLarge);
  std::string frame(4, '\0');
  uint32_t n = static_cast<uint32_t>(text.size());
  for (int i = 0; i < 4; ++i) frame[static_cast<size_t>(i)] = static_cast<char>((n >> (8 * i)) & 0xFF);
  frame += text;
  return frame;
}

Result<Json, WireE> read(int fd, double timeout, size_t maximum) {
  if (!validArguments(timeout, maximum)) return fail(WireE::invalid);
  const double deadline = uptime() + timeout;
  unsigned char header[4];
  if (auto got = receive(fd, reinterpret_cast<char*>(header), 4, deadline); !got) return fail(got.error());
  uint32_t n = static_cast<uint32_t>(header[0]) | static_cast<uint32_t>(header[1]) << 8 |
               static_cast<uint32_t>(header[2]) << 16 | static_cast<uint32_t>(header[3]) << 24;
  if (n == 0) return fail(WireE::invalid);
  if (n > maximum) return fail(WireE::tooLarge);  // the payload stays unread
  std::string payload(n, '\0');
  if (auto got = receive(fd, payload.data(), n, deadline); !got) return fail(got.error());
  return decodePayload(payload);
}

Result<void, WireE> write(int fd, const Json& object, double timeout, size_t maximum) {
  if (!validArguments(timeout, maximum)) return fail(WireE::invalid);
  auto frame = encode(object, maximum);
  if (!frame) return fail(frame.error());
  const double deadline = uptime() + timeout;
  size_t sent = 0;
  while (sent < frame->size()) {
    if (auto ready = wait(fd, POLLOUT, deadline); !ready) return ready;
    ssize_t n = ::send(fd, frame->data() + sent, frame->size() - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK) continue;
      if (errno == EPIPE || errno == ECONNRESET) return fail(WireE::closed);
      return fail(WireE::io);
    }
    if (n == 0) return fail(WireE::closed);
    sent += static_cast<size_t>(n);
  }
  return {};
}

}  // namespace BrowserBridgeWire
}  // namespace velkor
