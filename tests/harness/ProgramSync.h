#pragma once
// The requester's side of the sync request (see
// src/platform/x11/X11SyncResponder.h): a round-trip marker that the program
// answers once it has handled every X event its backend got before the request
// and the main-loop work they posted. Ask after doing something to the program
// (keys it grabs, property changes) instead of polling for the outcome; input
// to its Qt windows (clicks, menus) and work on its pools and timers are not
// covered.
#include <sys/types.h>

#include <chrono>
#include <string>

#include "foundation/Result.h"

namespace velkor::xharness {

// Sends the request on a connection of its own to `display` ("" =
// $DISPLAY), addressed to the program with `pid` (0: the first to answer),
// and waits up to `limit` for its answer. The error is a line for the user.
Result<void, std::string> syncWithProgram(const std::string& display, pid_t pid,
                                          std::chrono::milliseconds limit = std::chrono::seconds(5));

}  // namespace velkor::xharness
