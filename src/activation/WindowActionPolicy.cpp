/*
 * Decides whether an action may run on a row, wraps deferred work so that its target is checked
 * again when it runs, and computes the selection after a row was acted on or removed. The deferred
 * helpers keep no state: the caller supplies the queue, the check and the callbacks, which move
 * into the work item. The index functions return none for an empty list or an impossible position.
 */
#include "activation/WindowActionPolicy.h"

#include <algorithm>
#include <memory>

namespace velkor {

namespace WindowActionPolicy {

std::optional<WindowAction> plan(WindowAction action, bool hasWindow) {
  switch (action) {
    case WindowAction::close:
    case WindowAction::minimize:
    case WindowAction::toggleFullScreen:
    case WindowAction::zoom: return hasWindow ? std::optional(action) : std::nullopt;
    case WindowAction::hide:
    case WindowAction::quit: return action;
    // These have no deferred step of their own; the caller must settle them before it asks for a
    // plan.
    case WindowAction::toggleMinimized:
    case WindowAction::toggleHidden:
    case WindowAction::reopen: return std::nullopt;
  }
  return std::nullopt;
}

bool dispatch(std::function<bool()> isCurrent, const std::function<void(std::function<void()>)>& schedule,
              std::function<void()> perform, std::function<void()> stale) {
  if (!isCurrent()) {
    stale();
    return false;
  }
  // The first check spares the queue a dead request; the second catches a target that went away
  // while the work item waited.
  schedule([isCurrent = std::move(isCurrent), perform = std::move(perform), stale = std::move(stale)] {
    if (isCurrent())
      perform();
    else
      stale();
  });
  return true;
}

}  // namespace WindowActionPolicy

namespace WindowCloseCoordinator {

void start(const std::function<void(std::function<void()>)>& schedule, std::function<bool()> isCurrent,
           std::function<WindowCloseOutcome()> press, std::function<void(WindowCloseOutcome)> completion) {
  schedule([isCurrent = std::move(isCurrent), press = std::move(press), completion = std::move(completion)] {
    completion(isCurrent() ? press() : WindowCloseOutcome::stale);
  });
}

void startAsync(const std::function<void(std::function<void()>)>& schedule, std::function<bool()> isCurrent,
                std::function<void(std::function<void(WindowCloseOutcome)>)> press,
                std::function<void(WindowCloseOutcome)> completion) {
  schedule([isCurrent = std::move(isCurrent), press = std::move(press), completion = std::move(completion)] {
    // `press` takes over the duty to report, so `completion` runs whenever the press finishes,
    // perhaps after this work item has returned.
    if (isCurrent())
      press(completion);
    else
      completion(WindowCloseOutcome::stale);
  });
}

}  // namespace WindowCloseCoordinator

namespace PostActionSelection {

bool isOption(std::string_view preference) {
  return std::find(options.begin(), options.end(), preference) != options.end();
}

std::optional<int64_t> index(int64_t current, int64_t count, std::string_view preference) {
  if (count < 1 || current < 0 || current >= count) return std::nullopt;
  // Moves stop at the ends and do not wrap: with 5 rows, "next" from 4 stays at 4 and "previous"
  // from 0 stays at 0. "retain" and unknown values keep the current row.
  if (preference == "next") return std::min(current + 1, count - 1);
  if (preference == "previous") return current == 0 ? 0 : current - 1;
  if (preference == "first") return 0;
  if (preference == "last") return count - 1;
  return current;
}

}  // namespace PostActionSelection

namespace PostCloseSelection {

bool isOption(std::string_view preference) {
  return std::find(options.begin(), options.end(), preference) != options.end();
}

std::optional<int64_t> index(int64_t removed, int64_t count, const std::optional<std::string>& preference) {
  if (count < 1 || removed < 0) return std::nullopt;
  // The row after the removed one has moved into its place, so the same index is already "next".
  // Removing row 2 and leaving 4 rows selects 2, and "previous" selects 1. Removing the last row,
  // 4, with 4 left gives 3 either way.
  const int64_t sameSpot = std::min(removed, count - 1);
  if (!preference) return sameSpot;
  if (*preference == "first") return 0;
  if (*preference == "last") return count - 1;
  if (*preference == "previous") return removed == 0 ? 0 : std::min(removed, count) - 1;
  return sameSpot;
}

}  // namespace PostCloseSelection

}  // namespace velkor
