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
    // The main thread ran what the completed rows' render queued and no
    // paint came: nothing on screen changed.
    uint64_t settledUnpainted = 0;
  };

  // Main thread.
  void activeChanged(bool active) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    ++(active ? counts_.opened : counts_.closed);
    if (active) counts_.lastOpened = now;
    if (active) completeRowsDrawn_ = false;
    if (active) taskAwaited_ = false;
  }
  // The panel drew its rows; `complete` when the session's list was in.
  // The completed list is often drawn a loop turn after the hook, and a
  // paint of the rows before it must not count.
  void rowsDrawn(bool complete) {
    std::lock_guard lock(mutex_);
    if (complete) completeRowsDrawn_ = true;
  }
  // True when the completed rows were drawn before the hook.
  bool sessionCompleted() {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    ++counts_.completed;
    counts_.lastCompleted = now;
    awaitingPaint_ = true;
    return completeRowsDrawn_;
  }
  // Main thread, after everything queued when the completed rows were drawn
  // (and the hook had run) has run.
  void renderSettled() {
    std::lock_guard lock(mutex_);
    if (!awaitingPaint_ || !completeRowsDrawn_) return;
    awaitingPaint_ = false;
    ++counts_.settledUnpainted;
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

  // Where one press went on its way to the session: the program's X reader
  // thread took it off the connection (with the server's time stamp of it),
  // then the main thread ran the work in which the session began.
  struct PressHops {
    std::optional<Clock::time_point> read;
    uint32_t serverTime = 0;  // the server's clock, in ms
    std::optional<Clock::time_point> taskStart, taskEnd;
    double taskCpuMs = 0;  // the main thread's CPU in that work
    long taskFaults = 0;   // and its page faults
  };
  // The driving thread, before it presses `keycode`.
  void expectPress(uint8_t keycode) {
    std::lock_guard lock(mutex_);
    hops_ = PressHops{};
    expectedKey_ = keycode;
    // From now on: the reader hands the press over before this probe hears
    // of it, and the main thread may run it first.
    taskAwaited_ = true;
  }
  // The program's X reader thread read a key press.
  void keyPressRead(uint8_t keycode, uint32_t serverTime) {
    const auto now = Clock::now();
    std::lock_guard lock(mutex_);
    if (keycode != expectedKey_ || hops_.read) return;
    hops_.read = now;
    hops_.serverTime = serverTime;
  }
  // Main thread: whether the work that begins the session is still to come
  // (a press is on its way).
  bool taskAwaited() const {
    std::lock_guard lock(mutex_);
    return taskAwaited_;
  }
  // The work in which the session began, the outermost last.
  void sessionTask(Clock::time_point start, Clock::time_point end, double cpuMs, long faults) {
    std::lock_guard lock(mutex_);
    hops_.taskStart = start;
    hops_.taskEnd = end;
    hops_.taskCpuMs = cpuMs;
    hops_.taskFaults = faults;
  }
  PressHops hops() const {
    std::lock_guard lock(mutex_);
    return hops_;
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
  PressHops hops_;
  uint8_t expectedKey_ = 0;
  bool taskAwaited_ = false;
};

}  // namespace velkor::bench
