#pragma once
// What the controller reports about its sessions, handed from the main thread
// (where its hooks run) to the bench's driving thread.
#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>

namespace velkor::bench {

class SessionProbe {
 public:
  using Clock = std::chrono::steady_clock;

  struct Counts {
    uint64_t opened = 0;
    uint64_t closed = 0;
    uint64_t completed = 0;
    std::optional<Clock::time_point> lastCompleted;
    // The first paint of the panel that ended after the last completion: the
    // completed rows on screen, not only handed to the panel.
    uint64_t painted = 0;
    std::optional<Clock::time_point> lastPainted;
  };

  // Main thread.
  void activeChanged(bool active) {
    std::lock_guard lock(mutex_);
    ++(active ? counts_.opened : counts_.closed);
  }
  void sessionCompleted() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    ++counts_.completed;
    counts_.lastCompleted = now;
    awaitingPaint_ = true;
  }
  bool awaitingPaint() const {
    std::lock_guard lock(mutex_);
    return awaitingPaint_;
  }
  void panelPainted() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!awaitingPaint_) return;
    awaitingPaint_ = false;
    ++counts_.painted;
    counts_.lastPainted = now;
  }

  // Any thread.
  Counts counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }

 private:
  mutable std::mutex mutex_;
  Counts counts_;
  bool awaitingPaint_ = false;
};

}  // namespace velkor::bench
