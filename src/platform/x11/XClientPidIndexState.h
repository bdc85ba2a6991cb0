#pragma once
// What an XClientPidIndex knows between reads, shared by the index's own files:
// the owners and watched windows the reader thread's events keep current, the
// last pass and root lists, and the counters. Nothing else includes this.
#include <algorithm>
#include <deque>
#include <iterator>
#include <mutex>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "platform/x11/XClientPidIndex.h"

namespace velkor {

struct XClientPidIndex::State {
  mutable std::mutex mutex;
  std::timed_mutex passMutex;  // held through a pass (readAll)
  std::unordered_map<xcb_window_t, std::optional<int32_t>> owners;
  // Bumped whenever a remembered owner is dropped or found different, so
  // that a pass's windows by owner stand while it has not moved.
  uint64_t ownersChanged = 0;
  uint64_t forgotten = 0;  // bumped whenever an event drops an owner
  // The owners dropped last, with the count each bump reached and whether
  // the window was destroyed (else its _NET_WM_PID changed): a read that
  // raced with them is unsure about those windows alone, so that windows
  // coming and going all the time do not make every read unsure.
  struct Forgotten {
    uint64_t count = 0;
    xcb_window_t window = 0;
    bool destroyed = false;
  };
  static constexpr size_t forgottenKept = 4096;
  std::deque<Forgotten> forgottenLog;
  // Every watched window (a superset of `owners`) with the serial of its last
  // event; 0 while it is watched but no read has covered it yet.
  std::unordered_map<xcb_window_t, uint64_t> lastChange;
  uint64_t serial = 0;
  // Type and state as the last read found them, with that read's serial: a
  // window with no event since is not read again (a burst of new windows would
  // otherwise have every read ask for all of them).
  struct Basics {
    XWindowInfo info;
    uint64_t serial = 0;
  };
  std::unordered_map<xcb_window_t, Basics> basics;
  // The serial of the last event that can change a window's basics (its type,
  // transient-for or state property); moves, maps and other properties, which
  // a burst brings many of, leave them standing.
  std::unordered_map<xcb_window_t, uint64_t> basicsChanged;
  // The serial of the last change of the root's client lists or active window.
  uint64_t rootChanged = 0;
  // The serial of the last desktop switch or show-desktop toggle: the manager
  // then unmaps frames, which changes what is viewable without an event of
  // the client windows themselves.
  uint64_t viewChanged = 0;
  // Override-redirect top-levels mapped now (menus, tooltips, our own panels):
  // their coming and going changes no client window's state.
  std::unordered_set<xcb_window_t> overrideRedirect;
  // The manager's frames seen framing a client, with that client: a frame
  // shown or hidden changes only its client (a burst of new windows would
  // otherwise have the next pass read every window again).
  std::unordered_map<xcb_window_t, xcb_window_t> frames;

  // A top-level other than an override-redirect one was mapped or unmapped.
  void topLevelMapChanged(xcb_window_t topLevel) {
    auto frame = frames.find(topLevel);
    if (frame == frames.end()) {
      // Not known as a frame (framed before we started, or no manager):
      // any client may have changed.
      viewChanged = ++serial;
      return;
    }
    if (auto client = lastChange.find(frame->second); client != lastChange.end()) client->second = ++serial;
  }
  // The last pass; its serial was taken before its root read, so any event
  // after it counts as a change.
  struct Pass {
    uint64_t serial = 0;
    uint64_t forgotten = 0;
    XConnection::Clock::time_point at;
    uint32_t fields = 0;
    std::vector<xcb_window_t> order;  // front to back
    std::optional<xcb_window_t> active;
    std::unordered_map<xcb_window_t, XWindowInfo> infos;
    // Each owner's windows front to back, while every window of the pass had
    // its owner remembered when it was kept and ownersChanged was this: then
    // one process's windows are found without walking all of them.
    std::unordered_map<int32_t, std::vector<xcb_window_t>> byOwner;
    std::optional<uint64_t> byOwnerAt;
  };
  std::shared_ptr<const Pass> pass;
  // The root lists the last application read found; its serial was taken
  // before the request went out.
  struct Roots {
    uint64_t serial = 0;
    XConnection::Clock::time_point at;
    RootLists lists;
  };
  std::shared_ptr<const Roots> roots;
  // A root read sent ahead of a pass; its serial was taken before it went out.
  struct Prefetch {
    uint64_t serial = 0;
    XConnection::Clock::time_point at;
    RootCookies cookies;
  };
  std::optional<Prefetch> prefetch;
  // When a later pass found the last one still true (see reusedPass).
  XConnection::Clock::time_point passConfirmedAt;
  uint64_t passAnswers = 0;
  uint64_t passWindowsRead = 0;
  uint64_t appWindowsRead = 0;
  // The client list the maps were last pruned to, sorted. Every window the
  // maps hold was in it, so a read that finds the same list prunes nothing
  // and one that finds another drops only the windows that left.
  std::vector<xcb_window_t> listed;
  // Windows whose destroy the reader has dispatched, oldest first: the
  // manager's lists name a window a while after it is gone, and under a storm
  // of short-lived windows reading them brought as many errors as answers.
  // A window made again under the same number leaves the set.
  static constexpr size_t destroyedKept = 4096;
  std::deque<xcb_window_t> destroyedOrder;
  std::unordered_set<xcb_window_t> destroyed;

  void sawDestroyed(xcb_window_t w) {
    if (!destroyed.insert(w).second) return;
    destroyedOrder.push_back(w);
    if (destroyedOrder.size() > destroyedKept) {
      destroyed.erase(destroyedOrder.front());
      destroyedOrder.pop_front();
    }
  }

  // The windows whose owner an event dropped since `forgotten` was `before`
  // (true: destroyed); none when the log no longer reaches back that far.
  std::optional<std::unordered_map<xcb_window_t, bool>> forgottenSince(uint64_t before) const {
    std::unordered_map<xcb_window_t, bool> out;
    if (forgotten == before) return out;
    if (forgottenLog.empty() || forgottenLog.front().count > before + 1) return std::nullopt;
    for (auto it = forgottenLog.rbegin(); it != forgottenLog.rend() && it->count > before; ++it) {
      auto [at, inserted] = out.emplace(it->window, it->destroyed);
      if (!inserted) at->second = at->second && it->destroyed;
    }
    return out;
  }

  void setOwner(xcb_window_t w, std::optional<int32_t> pid) {
    auto [it, added] = owners.emplace(w, pid);
    if (!added && it->second != pid) {
      it->second = pid;
      ++ownersChanged;
    }
  }

  void forget(xcb_window_t w) {
    if (owners.erase(w)) ++ownersChanged;
    lastChange.erase(w);
    basics.erase(w);
    basicsChanged.erase(w);
  }

  void pruneTo(std::span<const uint32_t> clientList) {
    std::vector<xcb_window_t> now(clientList.begin(), clientList.end());
    std::sort(now.begin(), now.end());
    if (now == listed) return;
    std::vector<xcb_window_t> gone;
    std::set_difference(listed.begin(), listed.end(), now.begin(), now.end(), std::back_inserter(gone));
    for (xcb_window_t w : gone) forget(w);
    listed = std::move(now);
  }

  // Keeps what a re-read may skip: type, state and owner, not titles or frames.
  void rememberBasics(const XWindowInfo& w, uint64_t serial) {
    XWindowInfo b;
    b.window = w.window;
    b.types = w.types;
    b.transientFor = w.transientFor;
    b.kind = w.kind;
    b.states = w.states;
    b.pid = w.pid;
    basics[w.window] = {std::move(b), serial};
  }

  // What `pass` found of `w` while no event of it has come since.
  const XWindowInfo* unchangedInPass(const Pass& pass, xcb_window_t w) const {
    auto c = lastChange.find(w);
    if (c == lastChange.end() || c->second == 0 || c->second > pass.serial) return nullptr;
    auto info = pass.infos.find(w);
    return info == pass.infos.end() ? nullptr : &info->second;
  }

  const XWindowInfo* freshBasics(xcb_window_t w) const {
    auto b = basics.find(w);
    auto c = lastChange.find(w);
    if (b == basics.end() || c == lastChange.end() || c->second == 0) return nullptr;
    if (auto changed = basicsChanged.find(w); changed != basicsChanged.end() && changed->second > b->second.serial)
      return nullptr;
    return &b->second.info;
  }
};

}  // namespace velkor
