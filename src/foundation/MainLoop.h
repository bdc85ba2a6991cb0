#pragma once
// The main thread's run loop. All controller and UI state lives on the main
// thread; other threads reach it through post() and invokeSync().
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>

#include "foundation/Clock.h"
#include "foundation/Executor.h"
#include "foundation/TimerId.h"

namespace velkor {

// What invokeSync() throws once the loop is shutting down: the call may never
// run, so the caller must not wait for it.
class MainLoopShutDown : public std::runtime_error {
 public:
  MainLoopShutDown() : std::runtime_error("the main loop is shutting down") {}
};

class MainLoop : public Executor {
 public:
  // Any thread. Runs after the work already due, in submission order. Plain
  // posts run while a menu is tracked.
  void post(Task task) override = 0;
  // Any thread. Runs before the plain posts waiting to run, after the first
  // posts already waiting (in submission order among them): input the user
  // waits on does not queue behind background results. Also while a menu is
  // tracked. Loops that keep their own schedule run it before due timers too.
  virtual void postFirst(Task task) = 0;
  // Any thread. Runs once after the delay (also while a menu is tracked).
  virtual TimerId postAfter(double delaySeconds, Task task) = 0;
  // Any thread. First firing after `interval`; a repeating timer keeps its
  // cadence and collapses firings it missed into one. A timer with
  // firesDuringMenuTracking == false waits while a menu is tracked.
  virtual TimerId addTimer(double interval, bool repeats, bool firesDuringMenuTracking, Task task) = 0;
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
  // std::future_error (broken promise) instead of hanging; once
  // beginShutdown() was called, MainLoopShutDown, also for callers already
  // waiting.
  template <typename F>
  std::invoke_result_t<F&> invokeSync(F f);
  // invokeSync(), or `fallback` when the call cannot run because the loop is
  // shutting down or gone. For background work, which must not throw.
  template <typename F>
  std::invoke_result_t<F&> invokeSyncOr(std::invoke_result_t<F&> fallback, F f);

  // Any thread. The program is quitting: invokeSync() fails at once from now
  // on and wakes the workers that wait in it, so that background work can be
  // stopped and joined without waiting for a loop that will not run again.
  void beginShutdown();
  bool isShuttingDown() const;

 private:
  struct SyncState {
    std::mutex mutex;
    std::condition_variable changed;
    bool shuttingDown = false;
    void notify() {
      std::lock_guard lock(mutex);
      changed.notify_all();
    }
  };
  // Shared with the calls in flight, which may outlive the loop.
  std::shared_ptr<SyncState> sync_ = std::make_shared<SyncState>();
};

inline void MainLoop::beginShutdown() {
  std::lock_guard lock(sync_->mutex);
  sync_->shuttingDown = true;
  sync_->changed.notify_all();
}

inline bool MainLoop::isShuttingDown() const {
  std::lock_guard lock(sync_->mutex);
  return sync_->shuttingDown;
}

template <typename F>
std::invoke_result_t<F&> MainLoop::invokeSync(F f) {
  using R = std::invoke_result_t<F&>;
  if (isMainThread()) return f();
  std::shared_ptr<SyncState> state = sync_;
  if (isShuttingDown()) throw MainLoopShutDown();
  // The promise wakes the caller both when it is kept and when the queued
  // task is dropped unrun (broken).
  struct Call {
    std::shared_ptr<SyncState> state;
    std::optional<std::promise<R>> promise{std::in_place};
    ~Call() {
      promise.reset();
      state->notify();
    }
  };
  auto call = std::make_shared<Call>();
  call->state = state;
  std::future<R> future = call->promise->get_future();
  post([call, f = std::move(f)]() mutable {
    try {
      if constexpr (std::is_void_v<R>) {
        f();
        call->promise->set_value();
      } else {
        call->promise->set_value(f());
      }
    } catch (...) {
      call->promise->set_exception(std::current_exception());
    }
    call->state->notify();
  });
  call.reset();  // only the queued task keeps it, so dropping it wakes us
  {
    std::unique_lock lock(state->mutex);
    auto ready = [&] { return future.wait_for(std::chrono::seconds(0)) == std::future_status::ready; };
    state->changed.wait(lock, [&] { return ready() || state->shuttingDown; });
    if (!ready()) throw MainLoopShutDown();
  }
  return future.get();
}

template <typename F>
std::invoke_result_t<F&> MainLoop::invokeSyncOr(std::invoke_result_t<F&> fallback, F f) {
  try {
    return invokeSync(std::move(f));
  } catch (const MainLoopShutDown&) {
    return fallback;
  } catch (const std::future_error&) {
    return fallback;
  }
}

}  // namespace velkor
