/*
 * Reads applications' windows between sessions and remembers them by process number. A warm of one
 * application or a fill of many starts on the main thread, reads on the utility queue from copied
 * state, and posts its batches back to the main thread, where takeWarm decides whether they are
 * kept. One flag admits a single job at a time, and one slot holds an application asked for
 * meanwhile. Beside the windows, the cache notes the change count and window ids of each counted
 * read, which lets a later warm skip an application that has not changed.
 */
#include "core/WindowCache.h"

#include <algorithm>
#include <utility>

#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/WindowItem.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

using Batch = std::map<int32_t, std::vector<RememberedWindow>>;

// weak_from_this yields an empty pointer unless a shared_ptr owns the cache, and every job would
// then drop its result, so instances have to be made here.
std::shared_ptr<WindowCache> WindowCache::create(SwitcherTrackingServices services, SwitcherTrackingHost& host) {
  return std::make_shared<WindowCache>(Passkey{}, std::move(services), host);
}

WindowCache::WindowCache(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host)
    : services_(std::move(services)), host_(host) {}

// Only the delayed warm is cancelled. A job already running finds its weak pointer expired, and
// its batch is dropped.
WindowCache::~WindowCache() {
  if (cacheWarmScheduled) services_.executors.main.cancel(*cacheWarmScheduled);
}

void WindowCache::scheduleWindowCacheWarm(const RunningApplicationRef& app) {
  if (!app) return;
  // Each call replaces the warm still waiting: after A, B and C in quick succession only C is
  // read, counted from the last call.
  if (cacheWarmScheduled) services_.executors.main.cancel(*cacheWarmScheduled);
  std::weak_ptr<WindowCache> weak = weak_from_this();
  cacheWarmScheduled = services_.executors.main.postAfter(warmDebounceSeconds, [weak, app] {
    if (auto self = weak.lock()) self->warmWindowCache(app);
  });
}

// The unchanged test comes before the test for a running job, so an application that needs no read
// does not push another out of the pending slot. A parked application passes through all these
// tests again when its turn comes, as a session may have opened or the application quit by then.
void WindowCache::warmWindowCache(const RunningApplicationRef& app) {
  if (!app) return;
  if (host_.active() || !host_.accessibilityTrusted()) return;
  if (!TrackedApplication::passesPolicyFilter(*app, services_.settings.includeAccessoryApps())) return;
  if (app->isTerminated() || app->processIdentifier() == services_.ownPID) return;
  // Windows of an excluded application never enter the cache.
  if (TrackedApplication::isExcluded(*app, services_.settings.appFilters().excluded)) return;
  // Taken before the job's reads: a change after it makes the next count differ.
  const std::optional<uint64_t> changeCount = services_.windowServer.changeCount();
  if (changeCount && unchangedSinceWarm(app, *changeCount)) return;
  if (cacheWarmInProgress) {
    // There is one slot, and the latest request wins: if B and then C arrive while A is read, only
    // C follows.
    cacheWarmPending = app;
    return;
  }
  cacheWarmInProgress = true;
  Uuid startedUnder = host_.sessionID();
  std::weak_ptr<WindowCache> weak = weak_from_this();
  // The job gets its own copy of the remembered windows, because the main thread may change the
  // map while the job reads.
  services_.executors.utility.post(
      [weak, app, startedUnder, changeCount, cached = rememberedWindows, services = services_] {
        Batch batch = readWindowCacheBatch(services, app, cached, [weak] { return !weak.expired(); });
        services.executors.main.post([weak, app, startedUnder, changeCount, batch = std::move(batch)]() mutable {
          if (auto self = weak.lock()) self->finishWarm(startedUnder, app, std::move(batch), changeCount);
        });
      });
}

void WindowCache::finishWarm(const Uuid& startedUnder, const RunningApplicationRef& app, Batch batch,
                             std::optional<uint64_t> changeCount) {
  // Cleared before the pending warm is started; otherwise warmWindowCache would see a job running
  // and merely park the application again.
  cacheWarmInProgress = false;
  takeWarm(startedUnder, app, std::move(batch), changeCount);
  RunningApplicationRef next = std::exchange(cacheWarmPending, nullptr);
  if (next) warmWindowCache(next);
}

// A fill that finds a job running is dropped rather than parked, unlike a single warm.
void WindowCache::fillWindowCache() {
  if (host_.active() || cacheWarmInProgress || !host_.accessibilityTrusted()) return;
  std::vector<RunningApplicationRef> apps = eligibleApps(services_.workspace.runningApplications(), std::nullopt);
  if (apps.empty()) return;
  // One count, taken before the first read, serves the whole fill. For an application read late it
  // is older than the read, which can cause a needless second read but cannot hide a change.
  const std::optional<uint64_t> changeCount = services_.windowServer.changeCount();
  cacheWarmInProgress = true;
  Uuid startedUnder = host_.sessionID();
  std::weak_ptr<WindowCache> weak = weak_from_this();
  services_.executors.utility.post(
      [weak, apps, startedUnder, changeCount, cached = rememberedWindows, services = services_] {
        // A few applications at once, each taken as soon as it is read: one that
        // does not answer holds up only its own reader.
        services.executors.parallelMap(fillReaders).forEachIndex(apps.size(), [&](size_t i) {
          const RunningApplicationRef& app = apps[i];
          Batch batch = readWindowCacheBatch(services, app, cached, [weak] { return !weak.expired(); });
          services.executors.main.post([weak, app, startedUnder, changeCount, batch = std::move(batch)]() mutable {
            if (auto self = weak.lock()) self->takeWarm(startedUnder, app, std::move(batch), changeCount);
          });
        });
        // Ends the fill as finishWarm ends a single warm. It is separate from takeWarm because one
        // application's batch must not clear the flag while others are still being read.
        services.executors.main.post([weak] {
          auto self = weak.lock();
          if (!self) return;
          self->cacheWarmInProgress = false;
          RunningApplicationRef next = std::exchange(self->cacheWarmPending, nullptr);
          if (next) self->warmWindowCache(next);
        });
      });
}

void WindowCache::takeWarm(const Uuid& startedUnder, const RunningApplicationRef& app, Batch batch,
                           std::optional<uint64_t> changeCount) {
  // An exclusion made while the job ran counts too.
  bool excluded = TrackedApplication::isExcluded(*app, services_.settings.appFilters().excluded);
  // The id test catches a session that opened and closed again during the job: active is false
  // once more, but the id has changed.
  if (!host_.active() && host_.sessionID() == startedUnder && !excluded) {
    rememberWindowBatch(batch);
    // An empty batch may be a read that failed: it is not taken as the answer.
    const int32_t pid = app->processIdentifier();
    // Dropping the note makes the next warm read the application again. Windows remembered earlier
    // stay, since an empty batch changes no entry.
    if (changeCount && !batch.empty())
      noteRead(pid, *changeCount);
    else
      warmed_.erase(pid);
  }
}

// Skipping a read needs a noted count, the same ids in the same order, and no later change by the
// windows' owners. With 40 noted and a present count of 45, a last change at 38 allows the skip
// and one at 41 forces a read; a present count of 39 forces a read too.
bool WindowCache::unchangedSinceWarm(const RunningApplicationRef& app, uint64_t changeCount) const {
  const int32_t pid = app->processIdentifier();
  auto warmed = warmed_.find(pid);
  // A count below the one read at is another count.
  if (warmed == warmed_.end() || changeCount < warmed->second.changeCount) return false;
  // A later list may have left other windows of it.
  auto entry = rememberedWindows.find(pid);
  // The sizes must be compared first, because the std::equal below takes no end for the noted ids
  // and would run past a shorter list.
  if (entry == rememberedWindows.end() || entry->second.size() != warmed->second.ids.size()) return false;
  if (!std::equal(entry->second.begin(), entry->second.end(), warmed->second.ids.begin(),
                  [](const RememberedWindow& window, uint32_t id) { return window.id == id; }))
    return false;
  // Other applications' windows coming and going do not make it read again.
  const std::optional<uint64_t> last = services_.windowServer.lastChangeOfOwnersOf(warmed->second.ids);
  // When the last change is unknown the answer is false, so doubt leads to a read.
  return last && *last <= warmed->second.changeCount;
}

// Takes the eligible applications in turn, one per call and without the frontmost. A waiting
// application also stops it, so background work does not take the place of one asked for directly.
void WindowCache::warmNextBackgroundApp(const std::optional<std::vector<RunningApplicationRef>>& candidates) {
  if (host_.active() || cacheWarmInProgress || cacheWarmPending || !host_.accessibilityTrusted()) return;
  std::optional<int32_t> frontPID;
  if (auto front = services_.workspace.frontmostApplication()) frontPID = front->processIdentifier();
  std::vector<RunningApplicationRef> eligible =
      eligibleApps(candidates ? *candidates : services_.workspace.runningApplications(), frontPID);
  if (eligible.empty()) return;
  // The list may have shrunk since the last call: a cursor of 4 over 3 applications gives index 1
  // and leaves the cursor at 2. The cursor moves on even if the warm is then skipped, so an
  // unchanged application does not hold up the rest.
  size_t index = backgroundWarmCursor % eligible.size();
  backgroundWarmCursor = (index + 1) % eligible.size();
  warmWindowCache(eligible[index]);
}

// By ascending process number.
std::vector<RunningApplicationRef> WindowCache::eligibleApps(const std::vector<RunningApplicationRef>& apps,
                                                             std::optional<int32_t> frontPID) const {
  auto excluded = services_.settings.appFilters().excluded;
  bool includeAccessory = services_.settings.includeAccessoryApps();

  std::vector<RunningApplicationRef> eligible;
  for (const auto& app : apps) {
    if (!app) continue;
    int32_t pid = app->processIdentifier();
    if (!TrackedApplication::passesPolicyFilter(*app, includeAccessory) || app->isTerminated() || pid < 1 ||
        pid == services_.ownPID || (frontPID && pid == *frontPID) || TrackedApplication::isExcluded(*app, excluded)) {
      continue;
    }
    eligible.push_back(app);
  }
  // The background cursor is a position in this list, so the turn only works if the order holds
  // from call to call.
  std::stable_sort(eligible.begin(), eligible.end(),
                   [](const auto& a, const auto& b) { return a->processIdentifier() < b->processIdentifier(); });
  return eligible;
}

// The system reuses process numbers, so a matching number is not enough: all windows must name one
// process, and it must still be the one running under that number. Otherwise a late batch could be
// filed under a newcomer.
bool WindowCache::acceptable(int32_t pid, const std::vector<RememberedWindow>& windows) const {
  if (windows.empty()) return false;
  const ProcessIdentity& first = windows.front().process;
  if (first.pid != pid) return false;
  bool oneProcess =
      std::all_of(windows.begin(), windows.end(), [&](const RememberedWindow& w) { return w.process == first; });
  return oneProcess && ProcessIdentityResolver::isCurrent(services_.kernel, first);
}

void WindowCache::rememberWindowBatch(const Batch& batches) {
  for (const auto& [pid, windows] : batches) {
    // A full cache refuses only processes it does not hold yet. The loop goes on, because a later
    // list may update one it does.
    if (!rememberedWindows.contains(pid) && rememberedWindows.size() >= maxProcesses) continue;
    if (!acceptable(pid, windows)) continue;
    // Indexing creates a missing entry, so it comes after the checks; a refused list leaves no
    // empty entry behind.
    keepEqualWindows(rememberedWindows[pid], windows, std::min(windows.size(), maxWindowsPerProcess));
  }
}

void WindowCache::replaceRememberedWindows(const Batch& batches) {
  std::map<int32_t, const std::vector<RememberedWindow>*> taken;
  for (const auto& [pid, windows] : batches) {
    // The limit counts accepted lists, so refused ones use up no place. When there are too many,
    // the lowest process numbers win, as the map is in ascending order.
    if (taken.size() >= maxProcesses) break;
    if (acceptable(pid, windows)) taken[pid] = &windows;
  }
  // Erasing before the lists are merged keeps the map within its limit, while entries that stay
  // can still lend their windows to keepEqualWindows.
  std::erase_if(rememberedWindows, [&](const auto& entry) { return !taken.contains(entry.first); });
  for (const auto& [pid, windows] : taken)
    keepEqualWindows(rememberedWindows[pid], *windows, std::min(windows->size(), maxWindowsPerProcess));
}

// Most reads find the same windows again. Those stay the entries made when
// they were first seen (element, identity and all), and an unchanged list is
// not rebuilt at all: fresh copies every session would scatter small
// long-lived blocks over pages the session's own data used, which then
// cannot be given back.
void WindowCache::keepEqualWindows(std::vector<RememberedWindow>& kept, const std::vector<RememberedWindow>& windows,
                                   size_t count) {
  auto same = [](const RememberedWindow& a, const RememberedWindow& b) {
    return a.id == b.id && a.process == b.process && axEqual(a.element, b.element);
  };
  // This shortcut needs the same windows in the same order; a mere reordering goes through the
  // loop below, which moves the entries into their new places.
  if (kept.size() == count && std::equal(kept.begin(), kept.end(), windows.begin(), same)) return;
  std::vector<RememberedWindow> next;
  next.reserve(count);
  for (size_t i = 0; i < count; ++i) {
    // The element test passes over entries already moved out. With A and B kept and B and C newly
    // read, B is moved across, C is copied and A is dropped.
    auto old = std::find_if(kept.begin(), kept.end(),
                            [&](const RememberedWindow& k) { return k.element && same(k, windows[i]); });
    if (old == kept.end()) {
      next.push_back(windows[i]);
    } else {
      next.push_back(std::move(*old));
      old->element = nullptr;  // taken: a repeated window in the new list gets its own copy
    }
  }
  kept = std::move(next);
}

// The ids come from what the cache holds, not from the batch, because the window limit may have
// cut the list and unchangedSinceWarm compares against the held entry. With no entry there is
// nothing to vouch for, so the note goes.
void WindowCache::noteRead(int32_t pid, uint64_t changeCount) {
  auto entry = rememberedWindows.find(pid);
  if (entry == rememberedWindows.end()) {
    warmed_.erase(pid);
    return;
  }
  Warmed& warmed = warmed_[pid];
  warmed.changeCount = changeCount;
  warmed.ids.clear();
  for (const auto& window : entry->second) warmed.ids.push_back(window.id);
}

void WindowCache::noteWindowsReadAt(std::optional<uint64_t> changeCount) {
  // Earlier notes are dropped even when no count is given; each application is then read again at
  // its next warm.
  warmed_.clear();
  if (!changeCount) return;
  for (const auto& entry : rememberedWindows) noteRead(entry.first, *changeCount);
}

void WindowCache::forgetTerminatedWindowCache(int32_t pid) {
  warmed_.erase(pid);
  auto it = rememberedWindows.find(pid);
  if (it == rememberedWindows.end()) return;
  if (!it->second.empty()) {
    const ProcessIdentity& cached = it->second.front().process;
    // The number may already belong to a new process whose windows were cached before this call.
    // Its entry stays, and only the note is lost, at the cost of one more read.
    if (cached.pid == pid && ProcessIdentityResolver::isCurrent(services_.kernel, cached)) return;
  }
  rememberedWindows.erase(it);
}

// Works from its arguments alone, since it runs off the main thread. A failed step before the rows
// are built returns an empty batch, which takeWarm does not take as proof that the application has
// no windows.
Batch readWindowCacheBatch(const SwitcherTrackingServices& services, const RunningApplicationRef& app,
                           const Batch& cached, const std::function<bool()>& ownerAlive) {
  if (!app) return {};
  auto resolved = resolveApplicationProcess(services.kernel, *app, services.workspace);
  if (!resolved) return {};
  const int32_t pid = resolved->pid;
  // Asked again after slow calls, since the process may end and its number be reused while an
  // answer is awaited. With a resolved identity the kernel and workspace are consulted; without
  // one, only the number and the terminated flag can be checked.
  auto alive = [&services, &app, resolved] {
    if (resolved->identity) {
      return resolved->identity->pid == resolved->pid &&
             applicationIdentityIsCurrent(services.kernel, *resolved->identity, *app, services.workspace);
    }
    return resolved->pid >= 1 && resolved->pid == app->processIdentifier() && !app->isTerminated();
  };
  if (!alive()) return {};
  std::optional<ProcessIdentity> identity =
      resolved->identity ? resolved->identity : ProcessIdentityResolver::identity(services.kernel, pid, std::nullopt);
  if (!identity) return {};

  auto snapshot = screenWindowSnapshot(services.windowServer);
  if (!snapshot) return {};
  auto read = readAccessibleWindowsRetrying(services.accessibility, pid, WindowCache::warmTimeout);
  if (read.error != AXError::success || !read.windows) return {};
  if (!alive()) return {};

  ShouldContinue shouldContinue = alive;
  auto windows = windowsIncludingMainAndFocused(services.accessibility, pid, std::move(*read.windows), false, {},
                                                shouldContinue, WindowCache::warmTimeout);
  static const std::vector<RememberedWindow> none;
  auto cachedHere = cached.find(pid);
  const auto& remembered = cachedHere == cached.end() ? none : cachedHere->second;
  auto validated = validatedRememberedWindows(services.accessibility, services.kernel, remembered, pid, identity,
                                              windows, snapshot, nullptr, shouldContinue);
  windows.insert(windows.end(), validated.begin(), validated.end());

  if (app->activationPolicy() == ActivationPolicy::accessory) {
    // Checked before a round of messages that can each wait for the timeout, so a job whose cache
    // is gone stops here.
    if (ownerAlive && !ownerAlive()) return {};
    std::vector<AXElementRef> standard;
    for (auto& window : windows) {
      window->setMessagingTimeout(WindowCache::warmTimeout);
      auto subrole = window->copyAttribute(ax::subrole);
      // A failed or non-text answer leaves the window out, so an accessory application contributes
      // only windows that positively report the standard subrole.
      if (subrole.ok() && subrole->string() && *subrole->string() == ax::standardWindowSubrole) {
        standard.push_back(std::move(window));
      }
    }
    windows = std::move(standard);
  }

  std::vector<WindowItem> rows;
  for (const auto& window : windows) {
    // If the process ends part way, the rows already built are still returned; acceptable refuses
    // them later, because their identity is no longer current.
    if (!alive()) continue;
    window->setMessagingTimeout(WindowCache::warmTimeout);
    auto number = SpaceWindowIdentity::resolve(services.accessibility, window);
    // A remembered window is matched by its window server number, so one without a usable number
    // is left out.
    if (!number || *number == 0) continue;
    WindowItem row;
    row.app = app;
    row.window = window;
    row.processIdentity = identity;
    row.serverWindowID = *number;
    rows.push_back(std::move(row));
  }
  return rememberableWindowBatch(rows, snapshot, nullptr);
}

}  // namespace velkor
