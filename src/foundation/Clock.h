#pragma once
// Time sources. Monotonic seconds drive every timing rule; wall time is only for
// records that outlive the process.
#include <atomic>
#include <cstdint>
#include <mutex>

namespace velkor {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic scale with an arbitrary origin.
  virtual double now() const = 0;
  // Seconds since the Unix epoch.
  virtual double wallTime() const = 0;
};

class SystemClock final : public Clock {
 public:
  double now() const override;
  double wallTime() const override;
};

// Time that moves only when a test moves it.
class VirtualClock final : public Clock {
 public:
  explicit VirtualClock(double start = 1000.0, double wallStart = 1.8e9)
      : now_(start), wallOffset_(wallStart - start) {}
  double now() const override;
  double wallTime() const override;
  void set(double seconds);
  void advance(double seconds);

 private:
  mutable std::mutex mutex_;
  double now_;
  double wallOffset_;
};

}  // namespace velkor
