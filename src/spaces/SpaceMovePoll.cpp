#include "spaces/SpaceMovePoll.h"

#include <memory>

#include "spaces/SpaceMovePlanner.h"

namespace velkor::SpaceMovePoll {

namespace {

struct Poll : std::enable_shared_from_this<Poll> {
  explicit Poll(SpaceMembershipReader r) : reader(std::move(r)) {}
  Schedule schedule;
  SpaceMembershipReader reader;
  uint32_t windowID = 0;
  SpaceIdSet source;
  uint64_t target = 0;
  std::function<bool()> proceed;
  std::function<void(bool)> done;

  void next(int attempt) {
    schedule(interval, [self = shared_from_this(), attempt] { self->run(attempt); });
  }
  void run(int attempt) {
    if (proceed && !proceed()) return;
    if (SpaceMovePlanner::confirmed(source, target, reader.spaces(windowID))) return done(true);
    if (attempt >= polls - 1) return done(false);
    next(attempt + 1);
  }
};

}  // namespace

void start(Schedule schedule, SpaceMembershipReader reader, uint32_t windowID, SpaceIdSet source, uint64_t target,
           std::function<bool()> proceed, std::function<void(bool confirmed)> done) {
  auto poll = std::make_shared<Poll>(std::move(reader));
  poll->schedule = std::move(schedule);
  poll->windowID = windowID;
  poll->source = std::move(source);
  poll->target = target;
  poll->proceed = std::move(proceed);
  poll->done = std::move(done);
  poll->next(0);
}

}  // namespace velkor::SpaceMovePoll
