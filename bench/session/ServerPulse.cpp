/*
 * Times one round trip after another on a thread of its own and keeps them all for later
 * questions. run is the only user of the connection while the thread lives; it appends each
 * finished beat to beats_ under the mutex, and the const methods scan that list under the same
 * mutex from other threads.
 */
#include "session/ServerPulse.h"

#include <algorithm>
#include <cstdlib>

namespace velkor::bench {

namespace {

// A pause after each answer, not a fixed rate: a 5 ms round trip puts the next request 7 ms after
// the last.
constexpr auto period = std::chrono::milliseconds(2);

double ms(ServerPulse::Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

ServerPulse::ServerPulse(const std::string& display) : started_(Clock::now()) {
  connection_ = xcb_connect(display.c_str(), nullptr);
  // No thread starts then, so beats_ stays empty and the questions answer with nothing or zeros.
  if (xcb_connection_has_error(connection_)) return;
  thread_ = std::thread([this] { run(); });
}

ServerPulse::~ServerPulse() {
  stop_ = true;
  // The thread must have ended before its connection is closed; this can wait for an answer still
  // outstanding.
  if (thread_.joinable()) thread_.join();
  if (connection_) xcb_disconnect(connection_);
}

void ServerPulse::run() {
  while (!stop_) {
    const xcb_window_t window = watched_;
    Beat beat;
    beat.sent = Clock::now();
    // One request when a window is watched (its answer is the round trip).
    if (window != 0) {
      auto* attributes =
          xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
      // Viewable also requires every ancestor to be mapped, so a window mapped inside an unmapped
      // frame counts as 0.
      if (attributes) beat.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE ? 1 : 0;
      std::free(attributes);
    } else {
      std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
    }
    beat.answered = Clock::now();
    // The wait ended by failure, not by an answer, so this beat is dropped.
    if (xcb_connection_has_error(connection_)) return;
    {
      // Held for the append only, so a stalled server does not block the readers.
      std::lock_guard lock(mutex_);
      beats_.push_back(beat);
    }
    std::this_thread::sleep_for(period);
  }
}

std::optional<double> ServerPulse::longestWaitWithin(Clock::time_point from, Clock::time_point to) const {
  std::lock_guard lock(mutex_);
  std::optional<double> longest;
  // A beat that overlaps the range counts in full: for 100 to 110 ms, one sent at 95 and answered
  // at 103 gives 8 ms.
  for (const Beat& beat : beats_)
    if (beat.sent <= to && beat.answered >= from)
      longest = std::max(longest.value_or(0), ms(beat.answered - beat.sent));
  return longest;
}

std::optional<ServerPulse::Clock::time_point> ServerPulse::viewableBy(Clock::time_point from) const {
  std::lock_guard lock(mutex_);
  // The round trip before may have been answered before `from`: the server
  // may have answered none between the press and the map.
  int before = -1;
  for (const Beat& beat : beats_) {
    // The first viewable beat from `from` on decides. With 0 answered at 99 and 1 at 103, a `from`
    // of 100 gives 103; had the earlier beat been 1 or -1, the moment of mapping would be unknown.
    if (beat.answered >= from && beat.viewable == 1) return before == 0 ? std::optional(beat.answered) : std::nullopt;
    before = beat.viewable;
  }
  return std::nullopt;
}

ServerPulse::Stalls ServerPulse::stalls(double slowMs) const {
  std::lock_guard lock(mutex_);
  Stalls out;
  double slow = 0;
  for (const Beat& beat : beats_) {
    const double wait = ms(beat.answered - beat.sent);
    if (wait <= slowMs) continue;
    slow += wait;
    ++out.count;
    out.longestMs = std::max(out.longestMs, wait);
  }
  // Waits of 1, 8 and 12 ms with slowMs 5 over 1000 ms give a count of 2 and a share of 0.02.
  const double all = ms(Clock::now() - started_);
  out.share = all > 0 ? slow / all : 0;
  return out;
}

}  // namespace velkor::bench
