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
    std::optional<Clock::time_point> lastOpened;  // the main thread began the session
    std::optional<Clock::time_point> lastCompleted;
    // The first paint of the panel that ended after the last completion and
    // after the panel drew the completed rows: those rows on screen, not only
    // handed to the panel.
    uint64_t painted = 0;
    std::optional<Clock::time_point> lastPainted;
  };

  // Main thread.
  void activeChanged(bool active) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    ++(active ? counts_.opened : counts_.closed);
    if (active) counts_.lastOpened = now;
    if (active) completeRowsDrawn_ = false;
  }
  // The panel drew its rows; `complete` when the session's list was in.
  // The completed list is often drawn a loop turn after the hook, and a
  // paint of the rows before it must not count.
  void rowsDrawn(bool complete) {
    std::lock_guard lock(mutex_);
    if (complete) completeRowsDrawn_ = true;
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
    return awaitingPaint_ && completeRowsDrawn_;
  }
  void panelPainted() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (!awaitingPaint_ || !completeRowsDrawn_) return;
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
  bool completeRowsDrawn_ = false;
};

}  // namespace velkor::bench
