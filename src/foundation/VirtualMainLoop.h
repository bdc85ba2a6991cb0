#pragma once
// The main loop for tests: time moves only in advance(), work runs only in
// advance(), runUntilIdle() and runNested(), on the thread that created the
// loop. Other threads may post and invokeSync(); a worker blocked in
// invokeSync() is released when the test thread next drains the loop
// (waitUntilPending() lets the test wait for the worker's post to arrive).
#include <cstddef>
#include <memory>

#include "foundation/Clock.h"
#include "foundation/QueuedMainLoop.h"

namespace velkor {

class VirtualMainLoop final : public QueuedMainLoop {
 public:
  // Owns its clock.
  VirtualMainLoop();
  // Shares a clock with other simulated parts; it must outlive the loop.
  explicit VirtualMainLoop(VirtualClock& clock);
  ~VirtualMainLoop() override;

  // Runs everything due up to now + seconds, in order, moving the clock to
  // each due time on the way and to now + seconds at the end. Returns the
  // number of tasks run. Exceptions from tasks leave through here; the loop
  // stays usable.
  std::size_t advance(double seconds);
  // Runs all work due now, including work that it posts. Time stands still.
  std::size_t runUntilIdle();
  // Runs due work; when nothing is due, moves time to the next entry (as a
  // real loop would wait for it). Returns false when nothing is left to run
  // or the nested-run limit of virtual time passes.
  bool runNested(const std::function<bool()>& done) override;
  // Real-time wait (test thread) until at least `count` entries are pending,
  // e.g. the post of a worker blocked in invokeSync(). False on time-out.
  bool waitUntilPending(std::size_t count, double realTimeoutSeconds);
  // Virtual seconds a single runNested() may cover before giving up, so that
  // a test with a repeating timer and a condition that never holds ends.
  void setNestedRunLimit(double seconds) { nestedRunLimit_ = seconds; }

  const Clock& clock() const override { return *clock_; }
  VirtualClock& virtualClock() { return *clock_; }

 private:
  std::unique_ptr<VirtualClock> ownClock_;
  VirtualClock* clock_;
  double nestedRunLimit_ = 24 * 3600;
};

}  // namespace velkor
