#pragma once
// One frame on the local sockets: a 4-byte little-endian length, then the JSON
// text of one object. Stateless; every wait is a poll bounded by the caller's
// deadline, so no call blocks past its time limit.
#include <cstddef>
#include <cstdint>
#include <string>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace velkor {

enum class BrowserBridgeWireError { invalid, tooLarge, timeout, closed, io };

const char* toString(BrowserBridgeWireError error);

namespace BrowserBridgeWire {

inline constexpr size_t maxFrame = 4 * 1024 * 1024;

// Non-blocking and close-on-exec. Linux has no SO_NOSIGPIPE: every send passes
// MSG_NOSIGNAL instead, so a closed peer never raises SIGPIPE.
Result<void, BrowserBridgeWireError> prepare(int fd);

Result<Json, BrowserBridgeWireError> read(int fd, double timeout, size_t maximum = maxFrame);
Result<void, BrowserBridgeWireError> write(int fd, const Json& object, double timeout, size_t maximum = maxFrame);

// Seconds on the monotonic clock; every deadline is measured on it.
double uptime();
// Waits for `events` until `deadline` (uptime seconds).
Result<void, BrowserBridgeWireError> wait(int fd, short events, double deadline);
// The poll time-out for the remaining seconds: ceiling in ms, at least 1.
int pollMilliseconds(double remaining);

// The payload rules alone, for readers that already hold the bytes (and fuzzing).
Result<Json, BrowserBridgeWireError> decodePayload(std::string_view payload);
// Header + payload as one buffer.
Result<std::string, BrowserBridgeWireError> encode(const Json& object, size_t maximum = maxFrame);

}  // namespace BrowserBridgeWire
}  // namespace velkor
