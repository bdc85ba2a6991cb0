#pragma once
// Which process owns each managed client window, so that one application's
// windows are found without reading every client window again.
//
// The client list and the active window are read fresh on every call while
// an event of them has come since the last read (but see passes below), so a
// window that is created or closed shows in the very next read. Only the owner
// is remembered: it is read once per window (with the window itself watched
// for DestroyNotify and _NET_WM_PID changes first) and forgotten when the
// window is destroyed, changes _NET_WM_PID, or leaves the client list. The
// forgetting runs on the connection's reader thread as the event is dispatched,
// which matters because X reuses window ids.
//
// The same watch tells whether a window has changed since a read: any
// property, configure, map, unmap, reparent or destroy event of a window counts
// (see unchangedSince), so what a read found may stand in for another read of
// the same window shortly after.
//
// A pass (readAll) reads every client window in one pipelined batch (or,
// when the root's lists match the last pass and nothing of it has changed
// since, answers from that pass after one round trip) and is kept: while it is
// recent, neither the root's lists nor the active window nor an owner has
// changed, and none of a process's windows has had an event since, that
// process's windows are answered from it without a round trip. Past its first
// moments (pictureLife) a pass also needs no event waiting to be dispatched. The window list reads a pass, so the
// application reads that follow it (a session, a listing) cost nothing. A
// pass that can't be answered whole still takes each window with no event
// since the last one from there, and asks the server about the rest, when the
// reader catches up with the events before it at once (see dispatchWait); so
// does an application read the pass no longer answers (after a focus change).
// One pass runs at a time. A manager's frame seen framing a client changes
// only that client when it is mapped or unmapped.
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <vector>

#include "foundation/Result.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

struct XClientWindows {
  std::vector<XWindowInfo> windows;  // front to back
  std::optional<xcb_window_t> active;
  uint64_t serial = 0;  // for unchangedSince(window, serial)
};

// Enough of a window to tell which of its application's windows has focus and
// which is the main one, without copying what else a read found.
struct XWindowBrief {
  xcb_window_t window = 0;
  XWindowKind kind = XWindowKind::normal;
  bool hidden = false;  // _NET_WM_STATE_HIDDEN
};

struct XClientBriefs {
  std::vector<XWindowBrief> windows;  // front to back
  std::optional<xcb_window_t> active;
  uint64_t serial = 0;
};

// Every managed client window, front to back, with its owner in `pid`.
struct XClientPass {
  std::vector<XWindowInfo> windows;
  std::optional<xcb_window_t> active;
  uint64_t serial = 0;
};

class XClientPidIndex {
 public:
  // How long a pass answers windowsOf when no event says it changed.
  static constexpr std::chrono::milliseconds defaultPassLife{250};
  // How long after a pass a read may take it without asking whether events
  // wait on the connection (changes the reader has dispatched always count).
  static constexpr std::chrono::milliseconds pictureLife{100};
  // How long a pass waits for the reader to dispatch the events that came
  // before it, so that the last pass's windows can be trusted; behind a
  // backlog (a burst of windows) reading every window again is quicker.
  static constexpr std::chrono::milliseconds dispatchWait{5};
  // How long a root read sent ahead (prefetchRootLists) stands for the one a
  // pass starts with.
  static constexpr std::chrono::milliseconds defaultPrefetchLife{100};

  explicit XClientPidIndex(std::shared_ptr<XConnection> connection,
                           std::chrono::milliseconds passLife = defaultPassLife,
                           std::chrono::milliseconds prefetchLife = defaultPrefetchLife);
  ~XClientPidIndex();
  XClientPidIndex(const XClientPidIndex&) = delete;
  XClientPidIndex& operator=(const XClientPidIndex&) = delete;

  // The managed client windows of `pid`, front to back, each read with
  // `fields` plus type and state (pid too when it was read now), and the
  // active window. Windows that vanish during the read are left out.
  Result<XClientWindows, XError> windowsOf(int32_t pid, uint32_t fields, XConnection::Deadline deadline);
  // The same windows as windowsOf(pid, 0, …) in brief: a focus change reads
  // these, and a process with many windows is not copied whole each time.
  Result<XClientBriefs, XError> briefsOf(int32_t pid, XConnection::Deadline deadline);

  // Every client window with `fields` plus type, state and owner, in one
  // pipelined pass (two round trips); kept for windowsOf. Windows that vanish
  // during the read are left out.
  Result<XClientPass, XError> readAll(uint32_t fields, XConnection::Deadline deadline);
  // The same pass without copying its windows: each is handed to `take`,
  // front to back, after the lock (a kept pass never changes). The result's
  // `windows` stay empty.
  Result<XClientPass, XError> eachOfPass(uint32_t fields, XConnection::Deadline deadline,
                                         const std::function<void(const XWindowInfo&)>& take);
  // Sends the root read a pass starts with now, without waiting for it: the
  // server answers it before what the program asks of it next (a panel's
  // map, which over many windows keeps the server busy for milliseconds), and
  // the next pass within the prefetch life takes that answer.
  void prefetchRootLists();

  // True while the last pass is recent and neither the root's lists, the
  // active window, what is viewable (a desktop switch, a top-level not known
  // as a frame mapped or unmapped) nor an owner has changed since; windows of
  // their own may still have (see unchangedSince).
  bool passKept() const;
  // How many windowsOf calls a pass has answered.
  uint64_t passAnswers() const;
  // How many windows the passes have asked the server about.
  uint64_t passWindowsRead() const;
  // How many windows the application reads (windowsOf, briefsOf) have asked
  // the server about.
  uint64_t appWindowsRead() const;

  // The _NET_WM_DESKTOP of each of `windows` that the last pass read and that
  // has had no event since (its value none when the window has no desktop):
  // the desktop reads of a session then ask the server nothing. Windows left
  // out are to be read; all are when the pass did not read desktops, or when
  // it is past pictureLife and the reader does not catch up with the events
  // already sent within dispatchWait.
  std::unordered_map<xcb_window_t, std::optional<uint32_t>> desktopsFromPass(std::span<const uint32_t> windows) const;

  // True while `window` is still watched and no event of it has come since the
  // read that returned `serial`.
  bool unchangedSince(xcb_window_t window, uint64_t serial) const;

  // How many windows have a remembered owner.
  size_t size() const;

 private:
  struct State;
  struct RootLists {
    std::optional<xcb_window_t> active;
    std::vector<uint32_t> bottomToTop;
  };
  struct RootCookies {
    xcb_get_property_cookie_t stacking;
    xcb_get_property_cookie_t active;
  };
  Result<RootLists, XError> readRootLists(XConnection::Deadline deadline);
  RootCookies sendRootLists();
  Result<RootLists, XError> rootListsOf(RootCookies cookies, XConnection::Deadline deadline);
  void discard(const RootCookies& cookies);
  // The lists an application read found last while no event of them has come
  // since (reads of one session follow each other closely); else read now.
  Result<RootLists, XError> recentRootLists(XConnection::Deadline deadline);
  // Out is XClientWindows or XClientBriefs.
  template <class Out>
  Result<Out, XError> listOf(int32_t pid, uint32_t fields, XConnection::Deadline deadline);
  template <class Out>
  Result<Out, XError> readOnce(int32_t pid, uint32_t fields, XConnection::Deadline deadline, bool& raced);
  template <class Out>
  std::optional<Out> fromPass(int32_t pid, uint32_t fields) const;
  bool passKeptLocked() const;  // state_->mutex held
  // Whether the last pass covers `fields`, matches the root lists just read
  // and no window, owner or desktop has changed since (state_->mutex held).
  bool passMatchesLocked(const RootLists& roots, uint32_t fields) const;

  std::shared_ptr<XConnection> x_;
  std::chrono::milliseconds passLife_;
  std::chrono::milliseconds prefetchLife_;
  std::shared_ptr<State> state_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
