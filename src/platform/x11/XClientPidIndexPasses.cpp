// Passes: every client window read in one pipelined batch and kept, and when a kept one still holds.
#include "platform/x11/XClientPidIndex.h"

#include "platform/x11/XClientPidIndexState.h"

namespace velkor {

bool XClientPidIndex::passKept() const {
  std::lock_guard lock(state_->mutex);
  return passKeptLocked();
}

bool XClientPidIndex::passKeptLocked() const {
  const auto& pass = state_->pass;
  if (!pass) return false;
  const auto age = XConnection::Clock::now() - std::max(pass->at, state_->passConfirmedAt);
  // Right after a pass its picture stands even while data waits on the
  // connection: that is mostly other readers' replies (each also nudges the
  // reader), and asking for it sent every read of a busy session to the
  // server. What the reader has dispatched still counts below.
  const bool settled = age <= pictureLife || !x_->eventsPending();
  return settled && state_->rootChanged <= pass->serial && state_->viewChanged <= pass->serial &&
         state_->forgotten == pass->forgotten && age <= passLife_;
}

bool XClientPidIndex::passMatchesLocked(const RootLists& roots, uint32_t fields) const {
  const auto& pass = state_->pass;
  const uint32_t needed = fields | xfield::type | xfield::state | xfield::pid;
  if (!pass || (pass->fields & needed) != needed || state_->rootChanged > pass->serial ||
      state_->viewChanged > pass->serial || state_->forgotten != pass->forgotten || pass->active != roots.active)
    return false;
  const auto& bottomToTop = roots.bottomToTop;
  if (pass->order.size() != bottomToTop.size() ||
      !std::equal(pass->order.begin(), pass->order.end(), bottomToTop.rbegin()))
    return false;
  for (xcb_window_t w : pass->order) {
    auto last = state_->lastChange.find(w);
    if (last == state_->lastChange.end() || last->second == 0 || last->second > pass->serial ||
        !state_->owners.count(w))
      return false;
  }
  return true;
}

std::unordered_map<xcb_window_t, std::optional<uint32_t>> XClientPidIndex::desktopsFromPass(
    std::span<const uint32_t> windows) const {
  std::unordered_map<xcb_window_t, std::optional<uint32_t>> out;
  std::shared_ptr<const State::Pass> pass;
  XConnection::Clock::time_point seen;
  {
    std::lock_guard lock(state_->mutex);
    pass = state_->pass;
    if (pass) seen = std::max(pass->at, state_->passConfirmedAt);
  }
  if (!pass || !(pass->fields & xfield::desktop)) return out;
  // As with the pass's other reads: right after it (a session's list) its
  // picture stands; later, a move the server has sent but the reader not yet
  // dispatched would be answered from before it.
  if (XConnection::Clock::now() - seen > pictureLife && x_->eventsPending() &&
      !x_->waitUntilDispatched(XConnection::Clock::now() + dispatchWait))
    return out;
  std::lock_guard lock(state_->mutex);
  out.reserve(windows.size());
  for (uint32_t w : windows)
    if (const XWindowInfo* info = state_->unchangedInPass(*pass, w)) out.emplace(w, info->desktop);
  return out;
}

Result<XClientPass, XError> XClientPidIndex::readAll(uint32_t fields, XConnection::Deadline deadline) {
  std::vector<XWindowInfo> windows;
  auto pass = eachOfPass(fields, deadline, [&](const XWindowInfo& w) { windows.push_back(w); });
  if (pass) pass->windows = std::move(windows);
  return pass;
}

Result<XClientPass, XError> XClientPidIndex::eachOfPass(uint32_t fields, XConnection::Deadline deadline,
                                                        const std::function<void(const XWindowInfo&)>& take) {
  // One pass at a time: a pass started while another reads every window
  // takes that one's windows once it is in, instead of asking for all of
  // them too (after a burst, the icons and the session's list each started
  // one).
  std::unique_lock onePass(state_->passMutex, std::defer_lock);
  if (!onePass.try_lock_until(deadline)) return fail(XError{XError::Kind::timeout});
  uint64_t serial = 0;
  std::optional<State::Prefetch> sent, stale;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->prefetch && XConnection::Clock::now() - state_->prefetch->at <= prefetchLife_)
      sent = std::exchange(state_->prefetch, std::nullopt);
    else
      stale = std::exchange(state_->prefetch, std::nullopt);
    // A root read sent ahead counts from before it went out: every event
    // after that is a change since this pass.
    serial = sent ? sent->serial : ++state_->serial;
  }
  if (stale) discard(stale->cookies);
  auto roots = sent ? rootListsOf(sent->cookies, deadline) : readRootLists(deadline);
  if (!roots) return fail(roots.error());
  // The reply to the root read follows every event sent before it; once the
  // reader has dispatched those, a pass that none of them touched still holds.
  bool matches = false, hadPass = false;
  {
    std::lock_guard lock(state_->mutex);
    matches = passMatchesLocked(*roots, fields);
    hadPass = state_->pass != nullptr;
  }
  // Events sent before the root reply are dispatched before a window's last
  // read is trusted, whole pass or window by window.
  const bool dispatched =
      hadPass && x_->waitUntilDispatched(std::min(deadline, XConnection::Clock::now() + dispatchWait));
  if (matches && dispatched) {
    // The last pass again, without reading a window, while it matches.
    std::shared_ptr<const State::Pass> again;
    {
      std::lock_guard lock(state_->mutex);
      if (passMatchesLocked(*roots, fields)) {
        again = state_->pass;
        state_->passConfirmedAt = XConnection::Clock::now();
      }
    }
    if (again) {
      for (xcb_window_t w : again->order) take(again->infos.at(w));
      return XClientPass{{}, again->active, again->serial};
    }
  }

  auto pass = std::make_shared<State::Pass>();
  pass->serial = serial;
  pass->at = XConnection::Clock::now();
  pass->fields = fields | xfield::type | xfield::state | xfield::pid;
  pass->active = roots->active;
  const auto& bottomToTop = roots->bottomToTop;
  const std::vector<xcb_window_t> order(bottomToTop.rbegin(), bottomToTop.rend());

  std::vector<xcb_window_t> unknown;
  // A window with no event since the last pass keeps what that pass found:
  // after an activation only the stacking and the active window differ, and a
  // whole read would ask for every window again. A kept pass never changes,
  // so its windows are copied from it once, after the read.
  std::shared_ptr<const State::Pass> lastPass;
  std::unordered_map<xcb_window_t, const XWindowInfo*> kept;
  std::vector<xcb_window_t> toRead;
  // Listed still, but their destroy has come: not asked about.
  std::unordered_set<xcb_window_t> gone;
  {
    std::lock_guard lock(state_->mutex);
    pass->forgotten = state_->forgotten;
    state_->pruneTo(bottomToTop);
    for (xcb_window_t w : order) {
      if (state_->destroyed.count(w)) {
        gone.insert(w);
        continue;
      }
      if (state_->owners.count(w)) continue;
      state_->lastChange.emplace(w, 0);
      unknown.push_back(w);
    }
    lastPass = state_->pass;
    const State::Pass* last = lastPass.get();
    const bool reusable =
        dispatched && last && (last->fields & pass->fields) == pass->fields && state_->viewChanged <= last->serial;
    for (xcb_window_t w : order) {
      if (gone.count(w)) continue;
      if (reusable) {
        auto change = state_->lastChange.find(w);
        auto info = last->infos.find(w);
        if (change != state_->lastChange.end() && change->second != 0 && change->second <= last->serial &&
            info != last->infos.end() && state_->owners.count(w)) {
          kept.emplace(w, &info->second);
          continue;
        }
      }
      toRead.push_back(w);
    }
  }
  for (xcb_window_t w : unknown) x_->addEventMask(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  // Owners already known are not asked again.
  const bool readOwners = !unknown.empty();
  auto read = XWindowReader(*x_).readWindows(
      toRead, (fields & ~xfield::pid) | xfield::type | xfield::state | (readOwners ? xfield::pid : 0), deadline);
  if (!read) return fail(read.error());
  {
    std::lock_guard lock(state_->mutex);
    state_->passWindowsRead += toRead.size();
  }
  // Front to back again, the kept windows among those read now.
  std::vector<XWindowInfo> infos;
  infos.reserve(order.size());
  {
    size_t next = 0;
    for (xcb_window_t w : order) {
      if (gone.count(w)) continue;
      if (auto k = kept.find(w); k != kept.end()) {
        infos.push_back(*k->second);
      } else if (next < read->size()) {
        infos.push_back(std::move((*read)[next++]));
      }
    }
  }

  XClientPass out;
  out.active = pass->active;
  out.serial = serial;
  {
    std::lock_guard lock(state_->mutex);
    const bool clean = state_->forgotten == pass->forgotten;
    const auto lost = state_->forgottenSince(pass->forgotten);
    // The pass this one replaces, when nothing but the index holds it: its
    // containers are filled again in place, so that what the program keeps
    // between sessions stays where start put it instead of landing among the
    // session's passing blocks.
    const bool recycle = clean && lastPass && state_->pass == lastPass && lastPass.use_count() == 2;
    std::unordered_set<xcb_window_t> placed;
    if (recycle) {
      auto& old = const_cast<State::Pass&>(*lastPass);  // made non-const, and no one else sees it
      pass->infos = std::move(old.infos);
      pass->order = std::move(old.order);
      pass->order.clear();
      pass->byOwner = std::move(old.byOwner);
      for (auto& [owner, windows] : pass->byOwner) windows.clear();
      placed.reserve(infos.size());
    }
    for (auto& w : infos) {
      if (w.error) continue;  // gone meanwhile
      auto last = state_->lastChange.find(w.window);
      if (readOwners) {
        // Only the windows whose owner was dropped meanwhile are unsure.
        if (lost && last != state_->lastChange.end() && !lost->count(w.window)) {
          state_->setOwner(w.window, w.pid);
          if (last->second == 0) last->second = serial;
        }
      } else {
        auto it = state_->owners.find(w.window);
        if (it == state_->owners.end()) continue;  // forgotten meanwhile
        w.pid = it->second;
      }
      if (last != state_->lastChange.end()) {
        state_->rememberBasics(w, serial);
      }
      pass->order.push_back(w.window);
      if (!recycle) {
        pass->infos.emplace(w.window, std::move(w));
      } else if (placed.insert(w.window).second) {
        // Copied over the earlier window so its strings keep their buffers.
        auto [at, added] = pass->infos.try_emplace(w.window);
        if (added)
          at->second = std::move(w);
        else
          at->second = w;
      }
    }
    if (recycle) {
      std::erase_if(pass->infos, [&](const auto& entry) { return !placed.count(entry.first); });
    }
    // A pass that raced with a forgotten owner is returned but not kept.
    if (clean) {
      bool owned = true;
      for (xcb_window_t w : pass->order) {
        auto owner = state_->owners.find(w);
        if (owner == state_->owners.end()) {
          owned = false;
          break;
        }
        if (owner->second) pass->byOwner[*owner->second].push_back(w);
      }
      std::erase_if(pass->byOwner, [](const auto& entry) { return entry.second.empty(); });
      if (owned)
        pass->byOwnerAt = state_->ownersChanged;
      else
        pass->byOwner.clear();
      state_->pass = pass;
    }
  }
  // Kept or not, this pass is no longer changed: its windows go out after the lock.
  for (xcb_window_t w : pass->order) take(pass->infos.at(w));
  return out;
}

}  // namespace velkor
