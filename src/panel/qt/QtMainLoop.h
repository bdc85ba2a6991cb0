#pragma once
// The main loop over Qt's event loop, for programs that show Qt windows: posted
// work and timers run between the widgets' own events on the application
// thread. A QCoreApplication must exist before the loop and outlive it.
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "foundation/Clock.h"
#include "foundation/MainLoop.h"

class QEventLoop;
class QObject;
class QTimer;

namespace velkor {

class QtMainLoop final : public MainLoop {
 public:
  // Main thread (the application's thread) only. Throws std::logic_error
  // without a QCoreApplication.
  QtMainLoop();
  // Queued work that has not run is dropped, so invokeSync callers waiting on
  // it get a broken promise instead of hanging.
  ~QtMainLoop() override;
  QtMainLoop(const QtMainLoop&) = delete;
  QtMainLoop& operator=(const QtMainLoop&) = delete;

  void post(Task task) override;
  void postFirst(Task task) override;
  TimerId postAfter(double delaySeconds, Task task) override;
  TimerId addTimer(double interval, bool repeats, bool firesDuringMenuTracking, Task task) override;
  void cancel(TimerId id) override;
  bool isMainThread() const override;
  // Returns false when quit() ended it before `done` held. Events from the
  // window system keep arriving, so it never gives up on its own.
  bool runNested(const std::function<bool()>& done) override;
  void setMenuTracking(bool active) override;
  bool isMenuTracking() const override;
  const Clock& clock() const override { return clock_; }

  // Main thread. Runs the application's event loop until quit().
  int run();
  // Any thread. Ends run() and every nested run inside it.
  void quit();
  // Posted tasks not yet run (tests).
  size_t pendingCount() const;

 private:
  struct Timer {
    QTimer* timer = nullptr;  // made on the main thread; null until then
    std::shared_ptr<Task> task;
    double interval = 0;
    bool repeats = false;
    bool firesDuringMenuTracking = true;
    bool heldByMenu = false;  // came due while a menu was tracked
  };
  struct Nested {
    const std::function<bool()>* done;
    QEventLoop* loop;
  };

  void runOne();
  void fire(uint64_t id);
  void startTimer(uint64_t id);
  // Ends the innermost nested run once its condition holds.
  void checkNested();
  void requireMainThread(const char* what) const;

  SystemClock clock_;
  std::unique_ptr<QObject> context_;  // receives queued calls; dies with the loop

  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  // Taken before tasks_; each has its queued call like a plain post.
  std::deque<Task> firstTasks_;
  std::map<uint64_t, Timer> timers_;
  uint64_t nextTimer_ = 1;
  bool menuTracking_ = false;
  bool quitting_ = false;

  // Main thread only.
  std::vector<Nested> nested_;
  size_t deferred_ = 0;  // tasks held back because a nested run was done
};

}  // namespace velkor
