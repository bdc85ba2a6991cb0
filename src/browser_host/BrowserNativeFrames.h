#pragma once
// Native messaging: a 4-byte little-endian length, then one JSON object, on
// the host's standard input (from the extension) and output (to it). One
// deadline covers a whole frame; the clock and the wait can be replaced so
// that time limits are checked on virtual time.
#include <poll.h>

#include <functional>
#include <string>
#include <string_view>

#include "foundation/Json.h"

namespace velkor {

namespace BrowserNativeFrames {
inline constexpr size_t receiveLimit = 4 * 1024 * 1024;
inline constexpr size_t sendLimit = 1024 * 1024;
// The whole frame; throws BrowserNativeProtocolFailure.
std::string encode(const Json& object);
// The rules on one received body; throws HostFailure.
Json decodeBody(std::string_view body);
// The body length of a 4-byte prefix; throws HostFailure for 0 or over the limit.
size_t decodeLength(std::string_view prefix);
}  // namespace BrowserNativeFrames

class BrowserNativeStream {
 public:
  using Poll = std::function<int(pollfd*, nfds_t, int)>;
  BrowserNativeStream(int input = 0, int output = 1);

  // One whole frame before the deadline; throws HostFailure.
  Json receive(double timeout = 10.0);
  std::string readBytes(size_t count, double deadline);
  void send(const Json& object);
  int input() const { return input_; }

  // Seconds on the monotonic clock, and the wait; tests put virtual ones here.
  std::function<double()> clock;
  Poll poll;

 private:
  int input_;
  int output_;
};

}  // namespace velkor
