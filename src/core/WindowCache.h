#pragma once
// The window cache: per running process, Accessibility elements of windows found
// earlier, so that readers can add still-valid windows that a fresh list misses.
// Warmed between sessions by one utility-queue job at a time (one more request
// waits, the latest wins). Main thread only, except the warm job itself.
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "core/SwitcherTrackingHost.h"
#include "foundation/TimerId.h"
#include "model/RememberedWindow.h"
#include "platform/RunningApplication.h"

namespace velkor {

class WindowCache : public std::enable_shared_from_this<WindowCache> {
 public:
  static constexpr size_t maxProcesses = 100;
  static constexpr size_t maxWindowsPerProcess = 50;
  static constexpr double warmDebounceSeconds = 0.4;
  static constexpr float warmTimeout = 0.15f;
  // Applications the start's fill reads at once, as many as a session's list.
  static constexpr size_t fillReaders = 4;

  static std::shared_ptr<WindowCache> create(SwitcherTrackingServices services, SwitcherTrackingHost& host);
  ~WindowCache();
  WindowCache(const WindowCache&) = delete;
  WindowCache& operator=(const WindowCache&) = delete;

  // Debounced warm: only the last request within 0.4 s runs. Called by
  // activation tracking and by the start sequence for the frontmost application.
  void scheduleWindowCacheWarm(const RunningApplicationRef& app);
  // Starts a warm now, or makes it the pending one while a warm runs. Called by
  // the debounce, the 10 s frontmost timer, the background turn and hand-backs.
  // Applications excluded by the application filters are not warmed. Nor is
  // one whose windows the window server says are unchanged since its last
  // warm or the last session's list (other applications' windows may have
  // changed), while the cache still holds the windows that read left.
  void warmWindowCache(const RunningApplicationRef& app);
  // The start's one warm of every eligible running application, from one
  // utility-queue job that reads `fillReaders` of them at once and hands each
  // to the main thread as soon as it is read: the first session then finds
  // the windows cached, and what the cache keeps is made at start rather than
  // among a session's passing blocks. An application that does not answer
  // holds up no other; a warm asked for meanwhile runs when the fill ends.
  void fillWindowCache();
  // The 3 s background turn: the next eligible application by ascending process
  // number. No candidates (none) means all running applications.
  void warmNextBackgroundApp(const std::optional<std::vector<RunningApplicationRef>>& candidates = std::nullopt);
  // Merges per-process batches (also the session enumeration's); the only writer
  // that adds entries. Keeps the bounds and the one-identity rule.
  void rememberWindowBatch(const std::map<int32_t, std::vector<RememberedWindow>>& batches);
  // The session enumeration's batches become the whole cache: what
  // rememberWindowBatch would leave after a clear, with the windows still
  // there kept as they were.
  void replaceRememberedWindows(const std::map<int32_t, std::vector<RememberedWindow>>& batches);
  // Drops the cached windows of a process number unless the cached identity is
  // still current (the number still belongs to the same live process).
  void forgetTerminatedWindowCache(int32_t pid);
  // The session's list just replaced the cache, read after the window
  // server's change count was `changeCount` (none: unknown).
  void noteWindowsReadAt(std::optional<uint64_t> changeCount);

  // Controller fields owned here; read freely on the main thread. The finished
  // session enumeration replaces `rememberedWindows` whole
  // (replaceRememberedWindows), keeping the entries of windows still there.
  std::map<int32_t, std::vector<RememberedWindow>> rememberedWindows;
  bool cacheWarmInProgress = false;
  RunningApplicationRef cacheWarmPending;     // null: none
  std::optional<TimerId> cacheWarmScheduled;  // the last debounced warm
  size_t backgroundWarmCursor = 0;

 private:
  struct Passkey {};

 public:
  WindowCache(Passkey, SwitcherTrackingServices services, SwitcherTrackingHost& host);

 private:
  void finishWarm(const Uuid& startedUnder, const RunningApplicationRef& app,
                  std::map<int32_t, std::vector<RememberedWindow>> batch, std::optional<uint64_t> changeCount);
  void takeWarm(const Uuid& startedUnder, const RunningApplicationRef& app,
                std::map<int32_t, std::vector<RememberedWindow>> batch, std::optional<uint64_t> changeCount);
  std::vector<RunningApplicationRef> eligibleApps(const std::vector<RunningApplicationRef>& apps,
                                                  std::optional<int32_t> skipped) const;
  bool acceptable(int32_t pid, const std::vector<RememberedWindow>& windows) const;
  static void keepEqualWindows(std::vector<RememberedWindow>& kept, const std::vector<RememberedWindow>& windows,
                               size_t count);
  bool unchangedSinceWarm(const RunningApplicationRef& app, uint64_t changeCount) const;
  void noteRead(int32_t pid, uint64_t changeCount);

  // What the last read of a process's windows (a warm or a session's list)
  // left in the cache, with the window server's change count taken before it.
  // A number taken over by another process loses its entry on termination.
  struct Warmed {
    uint64_t changeCount = 0;
    std::vector<uint32_t> ids;
  };
  std::map<int32_t, Warmed> warmed_;

  SwitcherTrackingServices services_;
  SwitcherTrackingHost& host_;
};

// The warm job's reading (background, any thread): one application's windows
// as cache batches; empty on any failure. `cached` is a copy of the cache;
// `ownerAlive` tells whether the cache still exists.
std::map<int32_t, std::vector<RememberedWindow>> readWindowCacheBatch(
    const SwitcherTrackingServices& services, const RunningApplicationRef& app,
    const std::map<int32_t, std::vector<RememberedWindow>>& cached, const std::function<bool()>& ownerAlive);

}  // namespace velkor
