// One application's windows: answered from a kept pass, else read with the owners still unknown.
#include <type_traits>

#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XClientPidIndexState.h"

namespace velkor {

namespace {

// One window of a list as the list keeps it: whole, or in brief.
template <class Entry>
Entry entryOf(const XWindowInfo& w, xcb_atom_t hidden) {
  if constexpr (std::is_same_v<Entry, XWindowBrief>)
    return XWindowBrief{w.window, w.kind, w.hasState(hidden)};
  else
    return w;
}

template <class Entry>
Entry entryOf(XWindowInfo&& w, xcb_atom_t hidden) {
  if constexpr (std::is_same_v<Entry, XWindowBrief>)
    return XWindowBrief{w.window, w.kind, w.hasState(hidden)};
  else
    return std::move(w);
}

}  // namespace

template <class Out>
std::optional<Out> XClientPidIndex::fromPass(int32_t pid, uint32_t fields) const {
  using Entry = typename decltype(Out::windows)::value_type;
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);
  // A kept pass never changes: what it found is copied out after the lock.
  std::shared_ptr<const State::Pass> pass;
  std::vector<const XWindowInfo*> found;
  {
    std::lock_guard lock(state_->mutex);
    pass = state_->pass;
    const uint32_t needed = fields | xfield::type | xfield::state;
    if (!passKeptLocked() || (pass->fields & needed) != needed) return std::nullopt;
    // Every window of the pass still has the owner it had when the pass was
    // kept: only this process's windows need a look.
    const bool byOwner = pass->byOwnerAt == state_->ownersChanged;
    static const std::vector<xcb_window_t> none;
    const auto owned = byOwner ? pass->byOwner.find(pid) : pass->byOwner.end();
    const auto& windows = !byOwner ? pass->order : owned == pass->byOwner.end() ? none : owned->second;
    found.reserve(byOwner ? windows.size() : 0);
    for (xcb_window_t w : windows) {
      if (!byOwner) {
        auto owner = state_->owners.find(w);
        if (owner == state_->owners.end()) return std::nullopt;
        if (owner->second != pid) continue;
      }
      auto last = state_->lastChange.find(w);
      auto info = pass->infos.find(w);
      if (last == state_->lastChange.end() || last->second == 0 || last->second > pass->serial ||
          info == pass->infos.end())
        return std::nullopt;
      found.push_back(&info->second);
    }
    ++state_->passAnswers;
  }
  Out out;
  out.active = pass->active;
  out.serial = pass->serial;
  out.windows.reserve(found.size());
  for (const XWindowInfo* info : found) out.windows.push_back(entryOf<Entry>(*info, hidden));
  return out;
}

template <class Out>
Result<Out, XError> XClientPidIndex::listOf(int32_t pid, uint32_t fields, XConnection::Deadline deadline) {
  if (auto kept = fromPass<Out>(pid, fields)) return std::move(*kept);
  // An owner dropped by an event while the read was under way makes the read
  // unsure about that window: one more read settles it.
  bool raced = false;
  auto first = readOnce<Out>(pid, fields, deadline, raced);
  if (!first || !raced) return first;
  return readOnce<Out>(pid, fields, deadline, raced);
}

template <class Out>
Result<Out, XError> XClientPidIndex::readOnce(int32_t pid, uint32_t fields, XConnection::Deadline deadline,
                                              bool& raced) {
  using Entry = typename decltype(Out::windows)::value_type;
  raced = false;
  auto roots = recentRootLists(deadline);
  if (!roots) return fail(roots.error());
  const xcb_atom_t hidden = x_->atom(XAtom::_NET_WM_STATE_HIDDEN);

  Out out;
  out.active = roots->active;
  const auto& bottomToTop = roots->bottomToTop;

  // The pid's known windows and every window whose owner is not known yet;
  // the pid's windows with nothing new since the last read come from there
  // when only type and state are asked for.
  constexpr uint32_t kBasicFields = xfield::type | xfield::state;
  const bool basicOnly = (fields & ~kBasicFields) == 0;
  // Any other read takes what the last pass found of the pid's windows with
  // no event since it (a focus change restacks and ends the pass as a whole,
  // but changes none of them), once the reader has dispatched every event
  // sent before the root reply.
  const uint32_t needed = fields | kBasicFields;
  bool passUsable = false;
  if (!basicOnly) {
    {
      std::lock_guard lock(state_->mutex);
      const auto& pass = state_->pass;
      passUsable = pass && (pass->fields & needed) == needed;
    }
    passUsable = passUsable && x_->waitUntilDispatched(std::min(deadline, XConnection::Clock::now() + dispatchWait));
  }
  std::vector<xcb_window_t> wanted, unknown;
  // The pid's windows and the unknown ones, front to back; those not read
  // again carry what the last read found.
  std::vector<std::pair<xcb_window_t, std::optional<Entry>>> pidOrder;
  uint64_t forgottenBefore = 0;
  {
    std::lock_guard lock(state_->mutex);
    forgottenBefore = state_->forgotten;
    // Events from here on count as changes after this read.
    out.serial = ++state_->serial;
    state_->pruneTo(bottomToTop);
    // A desktop switch or a frame mapped since the pass may have changed what
    // is viewable without an event of the windows themselves.
    const State::Pass* last = passUsable ? state_->pass.get() : nullptr;
    if (last && ((last->fields & needed) != needed || state_->viewChanged > last->serial)) last = nullptr;
    for (auto it = bottomToTop.rbegin(); it != bottomToTop.rend(); ++it) {
      const xcb_window_t w = *it;
      if (state_->destroyed.count(w)) continue;  // listed still, but gone
      auto owner = state_->owners.find(w);
      if (owner == state_->owners.end()) {
        state_->lastChange.emplace(w, 0);  // its events count from now on
        unknown.push_back(w);
        wanted.push_back(w);
        pidOrder.emplace_back(w, std::nullopt);
      } else if (owner->second == pid) {
        if (const XWindowInfo* b = basicOnly ? state_->freshBasics(w) : nullptr) {
          pidOrder.emplace_back(w, entryOf<Entry>(*b, hidden));
        } else if (const XWindowInfo* p = last ? state_->unchangedInPass(*last, w) : nullptr) {
          pidOrder.emplace_back(w, entryOf<Entry>(*p, hidden));
        } else {
          wanted.push_back(w);
          pidOrder.emplace_back(w, std::nullopt);
        }
      }
    }
  }
  // Watched before the owner is read: a destroy after the read is then seen.
  for (xcb_window_t w : unknown) x_->addEventMask(w, XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE);
  const bool readOwners = !unknown.empty();
  auto infos = XWindowReader(*x_).readWindows(
      wanted, fields | xfield::type | xfield::state | (readOwners ? xfield::pid : 0), deadline);
  if (!infos) return fail(infos.error());

  std::lock_guard lock(state_->mutex);
  state_->appWindowsRead += wanted.size();
  // Windows destroyed meanwhile are simply gone; one whose _NET_WM_PID
  // changed meanwhile may have become the pid's, and then one more read
  // settles it. Others coming and going leave this read sure.
  const auto lost = state_->forgottenSince(forgottenBefore);
  const bool clean = lost.has_value();
  if (!lost) raced = true;
  auto droppedMeanwhile = [&](xcb_window_t w) {
    if (!lost) return false;  // unsure about every window: read again
    auto it = lost->find(w);
    if (it == lost->end()) return false;
    if (!it->second) raced = true;
    return true;
  };
  // The answers come in the order of `wanted`, which is `pidOrder` without
  // the windows carried over.
  size_t next = 0;
  for (auto& [window, carried] : pidOrder) {
    if (carried) {
      out.windows.push_back(std::move(*carried));
      continue;
    }
    if (next >= infos->size()) break;
    XWindowInfo& w = (*infos)[next++];
    if (w.error) continue;  // gone meanwhile
    if (readOwners) {
      // Stored only while the window is still watched (another read may have
      // dropped it from a list of its own meanwhile).
      if (droppedMeanwhile(w.window)) continue;
      if (auto last = state_->lastChange.find(w.window); clean && last != state_->lastChange.end()) {
        state_->setOwner(w.window, w.pid);
        if (last->second == 0) last->second = out.serial;
      }
    } else {
      auto it = state_->owners.find(w.window);
      if (it == state_->owners.end()) {
        droppedMeanwhile(w.window);  // a changed owner has it read again
        continue;
      }
      w.pid = it->second;
    }
    if (w.pid != pid) continue;
    if (state_->lastChange.count(w.window)) state_->rememberBasics(w, out.serial);
    out.windows.push_back(entryOf<Entry>(std::move(w), hidden));
  }
  return out;
}

Result<XClientWindows, XError> XClientPidIndex::windowsOf(int32_t pid, uint32_t fields,
                                                          XConnection::Deadline deadline) {
  return listOf<XClientWindows>(pid, fields, deadline);
}

Result<XClientBriefs, XError> XClientPidIndex::briefsOf(int32_t pid, XConnection::Deadline deadline) {
  return listOf<XClientBriefs>(pid, 0, deadline);
}

}  // namespace velkor
