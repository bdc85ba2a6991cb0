/*
 * Plays a parsed recording through a TouchpadDecoder on its own thread. run() sleeps on the
 * condition variable until each event is due, so stop() can wake it early by setting the flag and
 * notifying, then join.
 */
#include "trackpad_helper/ReplayTouchpad.h"

#include <linux/input-event-codes.h>

#include <chrono>

namespace velkor {

bool ReplayTouchpad::start(FrameCallback onFrame) {
  if (thread_.joinable()) return false;
  try {
    thread_ = std::thread([this, onFrame = std::move(onFrame)] { run(onFrame); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void ReplayTouchpad::stop() {
  if (!thread_.joinable()) return;
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stopped_.notify_all();
  thread_.join();
}

void ReplayTouchpad::run(FrameCallback onFrame) {
  // at() throws for a missing axis; parseTouchpadRecording() accepts no recording without both
  // position axes.
  TouchpadDecoder decoder(recording_.slots(), recording_.axes.at(ABS_MT_POSITION_X),
                          recording_.axes.at(ABS_MT_POSITION_Y));
  const auto begin = std::chrono::steady_clock::now();
  for (const auto& event : recording_.events) {
    // Measured from the common start, so delays do not add up; an event already overdue is fed
    // immediately.
    const auto due = begin + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                 std::chrono::duration<double>(event.time));
    {
      std::unique_lock lock(mutex_);
      if (stopped_.wait_until(lock, due, [this] { return stopping_; })) return;
    }
    if (decoder.event(event.type, event.code, event.value)) {
      const auto& frame = decoder.frame();
      onFrame(frame.data(), static_cast<int32_t>(frame.size()));
    }
  }
}

}  // namespace velkor
