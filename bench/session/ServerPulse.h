#pragma once
// A connection of its own that asks the X server for a round trip every
// couple of milliseconds from a thread of its own, so that a late session can
// be told apart: a server that answered no client for that long (busy with
// other clients' requests, or held by another client's grab), a server that
// took the program's map late, or a delay on the program's side. Each round
// trip also reads whether the watched window is viewable, so the time the
// server carried out its map is known within one round trip, whoever sees
// the map's notice later. Its requests add a little to what the server does.
#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace velkor::bench {

class ServerPulse {
 public:
  using Clock = std::chrono::steady_clock;

  // Starts at once; nothing is measured when the display cannot be reached.
  explicit ServerPulse(const std::string& display);
  ~ServerPulse();
  ServerPulse(const ServerPulse&) = delete;
  ServerPulse& operator=(const ServerPulse&) = delete;

  // From now on each round trip also asks whether `window` is viewable.
  void watch(xcb_window_t window) { watched_ = window; }

  // The longest round trip that was waiting for its answer at some time in
  // [from, to], in ms; nothing when none was (the pulse's thread slept
  // through it, as a busy machine may let it).
  std::optional<double> longestWaitWithin(Clock::time_point from, Clock::time_point to) const;
  // The answer of the first round trip answered after `from` that found the
  // watched window viewable (the server had mapped it by then), when the one
  // before it found it not viewable.
  std::optional<Clock::time_point> viewableBy(Clock::time_point from) const;
  // Round trips slower than `slowMs` since the start: how many, the share of
  // the time they took, the longest.
  struct Stalls {
    double share = 0;
    int count = 0;
    double longestMs = 0;
  };
  Stalls stalls(double slowMs) const;

 private:
  // One round trip: asked at `sent`, answered at `answered`.
  struct Beat {
    Clock::time_point sent, answered;
    int viewable = -1;  // the watched window: 1 viewable, 0 not, -1 not asked or gone
  };
  void run();

  xcb_connection_t* connection_ = nullptr;
  Clock::time_point started_;
  std::atomic<xcb_window_t> watched_{0};
  mutable std::mutex mutex_;
  std::vector<Beat> beats_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace velkor::bench
