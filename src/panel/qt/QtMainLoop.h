#pragma once
// The main loop over Qt's event loop, for programs that show Qt windows: posted
// work and timers run between the widgets' own events on the application
// thread. A QCoreApplication must exist before the loop and outlive it.
#include <condition_variable>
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
  // it get a broken promise instead of hanging. A call from another thread
  // that overlaps the destruction is dropped too (its task never runs); calls
  // must not begin once it has returned.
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

  // Adds the task and, when no drain is queued, queues one.
  void enqueue(std::deque<Task>& queue, Task task);
  // Queues a drain unless one is queued already.
  void scheduleDrain();
  // Runs the tasks waiting when it began, first posts first.
  void drain();
  // Counts a toolkit call about to be queued outside the lock; false once the
  // loop is being destroyed.
  bool beginCall();
  // Queues `call` on the context and ends what beginCall counted.
  template <typename F>
  void queueCall(F call);
  void fire(uint64_t id);
  void startTimer(uint64_t id);
  // Ends the innermost nested run once its condition holds.
  void checkNested();
  void requireMainThread(const char* what) const;

  SystemClock clock_;
  std::unique_ptr<QObject> context_;  // receives queued calls; dies with the loop

  mutable std::mutex mutex_;
  std::deque<Task> tasks_;
  // Taken before tasks_.
  std::deque<Task> firstTasks_;
  // One queued call drains the tasks: posters queue a call only when none is
  // waiting, so threads posting results seldom call the toolkit at all.
  bool drainQueued_ = false;
  // Toolkit calls being queued outside the lock; the destructor waits for
  // them before it drops the context they are queued on.
  int callers_ = 0;
  bool closed_ = false;  // being destroyed
  std::condition_variable callersDone_;
  std::map<uint64_t, Timer> timers_;
  uint64_t nextTimer_ = 1;
  bool menuTracking_ = false;
  bool quitting_ = false;

  // Main thread only.
  std::vector<Nested> nested_;
  bool deferred_ = false;  // tasks held back because a nested run was done
};

}  // namespace velkor
