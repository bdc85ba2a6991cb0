#pragma once
// The attempt loop of a filtered tab commit: at most three verifications
// within 1.25 s, 0.08 s apart, giving up on a cancelled gate or a process
// that is no longer the one listed.
#include <functional>

namespace velkor {

struct BrowserVerificationRetry {
  static constexpr int attempts = 3;
  static constexpr double allowed = 1.25;
  static constexpr double pause = 0.08;

  std::function<double()> now;           // seconds, monotonic
  std::function<void(double)> sleep;     // blocks the worker thread
  std::function<bool()> cancelled;       // the activation gate
  std::function<bool()> processCurrent;  // the window item's process
  std::function<bool()> verify;          // one verification attempt

  bool run() const;
};

}  // namespace velkor
