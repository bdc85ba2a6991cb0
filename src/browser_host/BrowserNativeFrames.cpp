#include "browser_host/BrowserNativeFrames.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cmath>

#include "bridge/BrowserBridgeWire.h"
#include "browser_host/HostError.h"

namespace velkor {

namespace BrowserNativeFrames {

std::string encode(const Json& object) {
  if (!object.is_object()) throw BrowserNativeProtocolFailure{BrowserNativeProtocolError::invalidMessage};
  std::string body;
  try {
    body = object.dump(-1, ' ', false, Json::error_handler_t::strict);
  } catch (const Json::exception&) {
    throw BrowserNativeProtocolFailure{BrowserNativeProtocolError::invalidMessage};
  }
  if (body.empty() || body.size() > sendLimit)
    throw BrowserNativeProtocolFailure{BrowserNativeProtocolError::invalidLength};
  std::string frame(4, '\0');
  const auto size = static_cast<uint32_t>(body.size());
  for (int i = 0; i < 4; ++i) frame[i] = static_cast<char>((size >> (8 * i)) & 0xFF);
  return frame + body;
}

size_t decodeLength(std::string_view prefix) {
  uint32_t length = 0;
  for (int i = 0; i < 4 && i < static_cast<int>(prefix.size()); ++i) {
    length |= static_cast<uint32_t>(static_cast<unsigned char>(prefix[i])) << (8 * i);
  }
  if (prefix.size() != 4 || length == 0 || length > receiveLimit) hostFail(HostError::invalidMessage, "frame length");
  return length;
}

Json decodeBody(std::string_view body) {
  auto parsed = json::parseStrict(body, JsonLimits{receiveLimit, 64});
  if (!parsed) hostFail(HostError::invalidMessage, "frame is not JSON");
  if (!parsed->is_object()) hostFail(HostError::invalidMessage, "frame is not an object");
  return std::move(*parsed);
}

}  // namespace BrowserNativeFrames

BrowserNativeStream::BrowserNativeStream(int input, int output)
    : clock([] { return BrowserBridgeWire::uptime(); }),
      poll([](pollfd* fds, nfds_t count, int ms) { return ::poll(fds, count, ms); }),
      input_(input),
      output_(output) {}

std::string BrowserNativeStream::readBytes(size_t count, double deadline) {
  std::string bytes;
  bytes.reserve(count);
  char buffer[65536];
  while (bytes.size() < count) {
    const double remaining = deadline - clock();
    if (remaining <= 0) hostFail(HostError::timeout);
    pollfd fd{input_, POLLIN, 0};
    const double ms = std::min(remaining * 1000.0, static_cast<double>(INT_MAX));
    const int ready = poll(&fd, 1, static_cast<int>(ms));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) hostFail(HostError::timeout);
    const size_t want = std::min(sizeof buffer, count - bytes.size());
    const ssize_t got = ::read(input_, buffer, want);
    if (got < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (got <= 0) hostFail(HostError::io, "standard input ended");
    bytes.append(buffer, static_cast<size_t>(got));
  }
  return bytes;
}

Json BrowserNativeStream::receive(double timeout) {
  const double deadline = clock() + timeout;
  const size_t length = BrowserNativeFrames::decodeLength(readBytes(4, deadline));
  return BrowserNativeFrames::decodeBody(readBytes(length, deadline));
}

void BrowserNativeStream::send(const Json& object) {
  const std::string frame = BrowserNativeFrames::encode(object);
  size_t written = 0;
  while (written < frame.size()) {
    const ssize_t n = ::write(output_, frame.data() + written, frame.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fd{output_, POLLOUT, 0};
      ::poll(&fd, 1, 1000);
      continue;
    }
    if (n <= 0) hostFail(HostError::io, "standard output failed");
    written += static_cast<size_t>(n);
  }
}

}  // namespace velkor
