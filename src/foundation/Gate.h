#pragma once
// Cancellation of one piece of background work: a lock and a flag that is
// never reset. Work delivers its result inside withLock(), so once cancel()
// has returned no delivery is running and none will start.
#include <mutex>
#include <optional>
#include <type_traits>
#include <utility>

namespace velkor {

class Gate {
 public:
  Gate() = default;
  Gate(const Gate&) = delete;
  Gate& operator=(const Gate&) = delete;

  // Waits for a running withLock() body to finish.
  void cancel();
  bool isCancelled() const;

  // Runs f under the lock unless cancelled. Returns whether it ran (f returns
  // void) or f's result (otherwise). f must not call back into this gate.
  template <typename F>
  auto withLock(F&& f) {
    using R = std::invoke_result_t<F&>;
    std::lock_guard lock(mutex_);
    if constexpr (std::is_void_v<R>) {
      if (cancelled_) return false;
      f();
      return true;
    } else {
      if (cancelled_) return std::optional<R>();
      return std::optional<R>(f());
    }
  }

 private:
  mutable std::mutex mutex_;
  bool cancelled_ = false;
};

}  // namespace velkor
