#pragma once
// The pure decisions behind the window actions: which action takes the
// deferred steps on which row, how a deferred action re-checks its target, and
// where a persistent switcher's selection goes after a row was acted on or
// removed. Stateless; any thread.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "model/WindowAction.h"

namespace velkor {

enum class WindowCloseOutcome {
  accepted,     // the close button took the press
  unconfirmed,  // the application did not answer in time
  failed,       // refused, or nothing to press
  stale,        // the request no longer names a live, current target
};

namespace WindowActionPolicy {

// The action itself when it is one of the deferred steps (close, minimize,
// full screen, zoom, hide, quit) and the row has what it acts on; none else.
std::optional<WindowAction> plan(WindowAction action, bool hasWindow);

// Checks `isCurrent` now; when it holds, hands one work item to `schedule`
// that checks again when it runs and then calls exactly one of `perform` or
// `stale`. When it does not hold, calls `stale` at once. Returns whether the
// work item was scheduled.
bool dispatch(std::function<bool()> isCurrent, const std::function<void(std::function<void()>)>& schedule,
              std::function<void()> perform, std::function<void()> stale);

}  // namespace WindowActionPolicy

namespace WindowCloseCoordinator {

// Always schedules; the work item presses only while `isCurrent` holds and
// hands exactly one outcome to `completion`, on the queue that ran it.
void start(const std::function<void(std::function<void()>)>& schedule, std::function<bool()> isCurrent,
           std::function<WindowCloseOutcome()> press, std::function<void(WindowCloseOutcome)> completion);
// The same with a press that reports later (it may pause as a scheduled step);
// `press` must call its argument exactly once.
void startAsync(const std::function<void(std::function<void()>)>& schedule, std::function<bool()> isCurrent,
                std::function<void(std::function<void(WindowCloseOutcome)>)> press,
                std::function<void(WindowCloseOutcome)> completion);

}  // namespace WindowCloseCoordinator

namespace PostActionSelection {

// The follow-ups other than "dismiss".
inline constexpr std::array<std::string_view, 5> options{"retain", "next", "previous", "first", "last"};
bool isOption(std::string_view preference);

// Where the selection goes when the acted-on row stays at `current`.
std::optional<int64_t> index(int64_t current, int64_t count, std::string_view preference);

}  // namespace PostActionSelection

namespace PostCloseSelection {

inline constexpr std::array<std::string_view, 4> options{"next", "previous", "first", "last"};
bool isOption(std::string_view preference);

// Where the selection goes among the `count` rows left after the row at
// `removed` was taken out (`removed` may equal `count`).
std::optional<int64_t> index(int64_t removed, int64_t count, const std::optional<std::string>& preference);

}  // namespace PostCloseSelection

}  // namespace velkor
