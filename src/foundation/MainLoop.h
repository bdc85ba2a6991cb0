#pragma once
// The main thread's run loop. All controller and UI state lives on the main
// thread; other threads reach it through post() and invokeSync().
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <type_traits>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/TimerId.h"

namespace velkor {

class MainLoop : public Executor {
 public:
  // Any thread. Runs after the work already due, in submission order. Plain
  // posts run while a menu is tracked.
  void post(Task task) override = 0;
  // Any thread. Runs once after the delay (also while a menu is tracked).
  virtual TimerId postAfter(double delaySeconds, Task task) = 0;
  // Any thread. First firing after `interval`; a repeating timer keeps its
  // cadence and collapses firings it missed into one. A timer with
  // firesDuringMenuTracking == false waits while a menu is tracked.
  virtual TimerId addTimer(double interval, bool repeats, bool firesDuringMenuTracking,
                           Task task) = 0;
  // Any thread, also from the timer's own callback. Unknown or finished ids
  // are ignored.
  virtual void cancel(TimerId id) = 0;

  virtual bool isMainThread() const = 0;
  // Main thread only. Runs posted work (a modal dialog's loop) until `done`
  // returns true, checked before each task. Returns false when the loop can
  // no longer make progress (quit, or nothing left to run).
  virtual bool runNested(const std::function<bool()>& done) = 0;
  // Main thread only.
  virtual void setMenuTracking(bool active) = 0;
  virtual bool isMenuTracking() const = 0;
  // The time base of postAfter() and timers.
  virtual const Clock& clock() const = 0;

  // Runs `f` on the main thread and returns its result (or rethrows what it
  // threw) in the calling thread, which blocks meanwhile. Inline on the main
  // thread. If the loop is destroyed before running it, the caller gets
  // std::future_error (broken promise) instead of hanging.
  template <typename F>
  std::invoke_result_t<F&> invokeSync(F f);
};

template <typename F>
std::invoke_result_t<F&> MainLoop::invokeSync(F f) {
  using R = std::invoke_result_t<F&>;
  if (isMainThread()) return f();
  auto promise = std::make_shared<std::promise<R>>();
  std::future<R> future = promise->get_future();
  post([promise, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        promise->set_value();
      } else {
        promise->set_value(f());
      }
    } catch (...) {
      promise->set_exception(std::current_exception());
    }
  });
  promise.reset();  // only the queued task keeps it, so dropping it wakes us
  return future.get();
}

}  // namespace velkor
