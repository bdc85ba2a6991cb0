#pragma once
// A real-time main loop on plain threads, for programs without a Qt loop and
// for tests that need real threads. The main thread is the one that created it.
#include <functional>

#include "foundation/Clock.h"
#include "foundation/QueuedMainLoop.h"

namespace velkor {

class EventMainLoop final : public QueuedMainLoop {
 public:
  EventMainLoop() : clock_(systemClock_) {}
  // The clock must outlive the loop.
  explicit EventMainLoop(const Clock& clock) : clock_(clock) {}
  ~EventMainLoop() override;

  // Main thread only. Runs work until quit(); a task's exception leaves run()
  // and the loop can be run again. A quit() that came before run() ends it at
  // once, so a worker cannot lose the race.
  void run();
  // Any thread. Ends run() and every nested run inside it.
  void quit();
  bool runNested(const std::function<bool()>& done) override;
  const Clock& clock() const override { return clock_; }

 private:
  // False when quit() was asked for.
  bool runUntil(const std::function<bool()>* done);

  SystemClock systemClock_;
  const Clock& clock_;
  bool quitRequested_ = false;  // guarded by mutex_
};

}  // namespace velkor
