#pragma once
// Cancellation tokens of background window work. The flag only ever goes from
// false to true and is read and written under the lock, so a reader on a
// worker thread sees a cancel as soon as it is made.
#include <memory>
#include <mutex>

namespace velkor {

class WindowEnumerationGate {
 public:
  void cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
  }
  bool isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
  }

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

using WindowEnumerationGateRef = std::shared_ptr<WindowEnumerationGate>;

// The token of one activation, window action or Space move; same shape.
class WindowActivationGate {
 public:
  void cancel() {
    std::lock_guard guard(lock_);
    cancelled_ = true;
  }
  bool isCancelled() const {
    std::lock_guard guard(lock_);
    return cancelled_;
  }

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
};

using WindowActivationGateRef = std::shared_ptr<WindowActivationGate>;

}  // namespace velkor
