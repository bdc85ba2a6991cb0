#pragma once
// Sleep and wake of the machine. On Linux these come from logind's
// PrepareForSleep signal on the system bus (LogindSleepWakeSource in
// platform/dbus); NoSleepWakeSource stands where there is no bus.
#include <functional>

namespace velkor {

class SleepWakeSource {
 public:
  virtual ~SleepWakeSource() = default;
  // `handler(true)` before sleep, `handler(false)` after wake, on the main
  // thread. False when this source cannot watch at all.
  virtual bool start(std::function<void(bool sleeping)> handler) = 0;
  virtual void stop() = 0;
};

class NoSleepWakeSource final : public SleepWakeSource {
 public:
  bool start(std::function<void(bool)>) override { return false; }
  void stop() override {}
};

}  // namespace velkor
