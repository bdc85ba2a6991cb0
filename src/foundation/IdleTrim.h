#pragma once
// Gives the allocator's free memory back to the system once work that freed
// a lot has settled: after a session, after a burst of applications coming
// and going. Each note puts the one pending trim off (the last note within
// the delay wins), so a burst trims once; the trim runs on a worker, never
// while `busy` says the program is in the middle of something (a session:
// its own end notes again). Main thread only.
#include <functional>
#include <memory>
#include <optional>

#include "foundation/Executor.h"
#include "foundation/MainLoop.h"
#include "foundation/TimerId.h"

namespace velkor {

class IdleTrim : public std::enable_shared_from_this<IdleTrim> {
 public:
  using Trim = std::function<void()>;
  // `trim` defaults to releaseFreeMemory.
  static std::shared_ptr<IdleTrim> create(MainLoop& loop, Executor& worker, std::function<bool()> busy,
                                          Trim trim = nullptr);
  ~IdleTrim();
  IdleTrim(const IdleTrim&) = delete;
  IdleTrim& operator=(const IdleTrim&) = delete;

  // A trim `afterSeconds` from now, instead of the one pending.
  void note(double afterSeconds);
  // Every allocator arena's free pages back to the system (malloc_trim).
  static void releaseFreeMemory();

 private:
  struct Passkey {};

 public:
  IdleTrim(Passkey, MainLoop& loop, Executor& worker, std::function<bool()> busy, Trim trim);

 private:
  void fire();

  MainLoop& loop_;
  Executor& worker_;
  std::function<bool()> busy_;
  Trim trim_;
  std::optional<TimerId> pending_;
};

}  // namespace velkor
