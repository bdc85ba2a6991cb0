#pragma once
// Hands the heap pages a burst of work freed back to the system once the burst
// is over (a session's panel, a crowd of closed windows): the allocator keeps
// them otherwise, and the resident size never comes down. Each schedule()
// restarts the wait, so a release runs once, after the last of a burst.
#include <functional>
#include <memory>

#include "foundation/MainLoop.h"

namespace velkor {

class MemoryRelease {
 public:
  // `release` defaults to releaseNow; tests pass their own.
  MemoryRelease(MainLoop& loop, double delaySeconds, std::function<void()> release = releaseNow);
  ~MemoryRelease();
  MemoryRelease(const MemoryRelease&) = delete;
  MemoryRelease& operator=(const MemoryRelease&) = delete;

  void schedule();
  void cancel();
  bool scheduled() const { return static_cast<bool>(pending_); }

  // Returns the free pages of every heap arena now.
  static void releaseNow();

 private:
  MainLoop& loop_;
  double delaySeconds_;
  std::function<void()> release_;
  TimerId pending_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkor
