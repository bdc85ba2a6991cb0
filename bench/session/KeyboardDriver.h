#pragma once
// The bench's own X connection: it types through the XTest extension, as a
// user's keyboard would reach the server, and watches the root's children to
// see when a window of the measured process appears and goes away. One
// thread only (the bench's driving thread).
#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "foundation/Result.h"

namespace velkor::bench {

class KeyboardDriver {
 public:
  using Clock = std::chrono::steady_clock;
  enum class Key { alt, tab, escape, shift };

  // `watchedPid`: whose windows count as the panel (_NET_WM_PID).
  static Result<std::unique_ptr<KeyboardDriver>, std::string> open(const std::string& display, pid_t watchedPid);
  ~KeyboardDriver();
  KeyboardDriver(const KeyboardDriver&) = delete;
  KeyboardDriver& operator=(const KeyboardDriver&) = delete;

  // Queued; send() flushes them together.
  void press(Key key);
  void release(Key key);
  void send();
  // send(), then a round trip: the server has taken the keys when its answer
  // comes (a client's requests are taken in order). Returns when the answer
  // was read. A server grab of another client (a window manager taking a
  // window in) holds the keys until it ends, where a real keyboard's would
  // not wait; events that came meanwhile stay queued for pumpUntil.
  std::optional<Clock::time_point> sendAndConfirm();

  // The server's clock beside ours: a property change on a window of the
  // bench's own, whose notice carries the server's time stamp (ms), taken at
  // the middle of the shortest of a few round trips.
  struct ServerClock {
    uint32_t serverTime = 0;
    Clock::time_point at;
    double roundTripMs = 0;
    // When the server's time stamp `stamp` was, on our clock (both stamps
    // are whole milliseconds: within one of it).
    Clock::time_point when(uint32_t stamp) const {
      return at + std::chrono::milliseconds(int64_t(int32_t(stamp - serverTime)));
    }
  };
  std::optional<ServerClock> readServerClock();
  xcb_keycode_t keycode(Key key) const { return keycodes_.at(key); }

  // Reads the display's events until `done` holds or `limit` passes; true
  // when it held. `done` is also asked between events.
  bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // Reads events until none came for `quiet` (or `limit` passes): after many
  // windows opened or closed, so that later maps are seen when they happen.
  bool settle(std::chrono::milliseconds quiet, std::chrono::milliseconds limit);

  // A window of the watched process is mapped on the screen (its frame under
  // a reparenting manager, else the window itself).
  bool panelMapped() const { return panelMapped_; }
  // When the last such mapping was read off the connection.
  std::optional<Clock::time_point> lastPanelMap() const { return lastPanelMap_; }
  // The window of that mapping (the manager's frame when there is one).
  xcb_window_t lastPanelWindow() const { return lastPanelWindow_; }
  // How the panel reached the screen the last time: "reparented into a frame
  // by the window manager" or "override-redirect".
  const std::string& panelMapKind() const { return panelMapKind_; }
  // From now on, the first map on the screen of a window of process `pid` (a
  // peer program just started) is kept: its own window (_NET_WM_PID), or the
  // manager's frame of it. Windows of other clients mapped meanwhile (one
  // that keeps mapping windows in the background, the manager's own) do not
  // count.
  void watchMapsOf(pid_t pid) {
    peerPid_ = uint32_t(pid);
    peerMap_.reset();
  }
  // When that first map was read off the connection.
  std::optional<Clock::time_point> peerMapped() const { return peerMap_; }

 private:
  KeyboardDriver() = default;
  // A window change read off the connection, applied once the owner of its
  // window is known. Owners are asked without waiting: while a burst maps
  // hundreds of windows, a round trip per window held up reading the
  // panel's map behind them, and the time stamp with it.
  struct Change {
    uint8_t type = 0;
    xcb_window_t window = 0;
    xcb_window_t parent = 0;
    bool overrideRedirect = false;
    Clock::time_point at;
  };
  void handle(xcb_generic_event_t* event, Clock::time_point at);
  // Applies the changes whose owners are known, in the order they came.
  void applyChanges();
  void apply(const Change& change);
  // Asks for the owner of `window` unless it is known or asked already.
  void askOwner(xcb_window_t window);
  // Whether the owner's answer is in (reading it if it is).
  bool ownerKnown(xcb_window_t window);
  bool watched(xcb_window_t window) { return owners_[window] == uint32_t(watchedPid_); }

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = 0;
  xcb_atom_t pidAtom_ = 0;
  xcb_window_t clockWindow_ = 0;  // unmapped; its property notices carry the server's time
  std::optional<std::pair<uint32_t, Clock::time_point>> clockNotice_;
  pid_t watchedPid_ = 0;
  std::map<Key, xcb_keycode_t> keycodes_;
  std::map<xcb_window_t, uint32_t> owners_;       // window -> its _NET_WM_PID (0: none)
  std::map<xcb_window_t, uint32_t> frameOwners_;  // the manager's frames of other windows -> their owner
  uint32_t peerPid_ = 0;
  std::optional<Clock::time_point> peerMap_;
  std::map<xcb_window_t, xcb_get_property_cookie_t> asked_;  // owners asked, not yet answered
  std::deque<Change> changes_;
  std::set<xcb_window_t> panelFrames_;  // frames the manager made for its windows
  bool panelMapped_ = false;
  std::optional<Clock::time_point> lastPanelMap_;
  xcb_window_t lastPanelWindow_ = 0;
  std::string panelMapKind_;
  Clock::time_point lastEvent_{};
};

}  // namespace velkor::bench
