// The window-level operations of a restore: the saved frame fitted to today's
// screens, the frame request, the reopened document's window, and the move
// back to the saved desktop. Each re-proves what it acts on first.
#include <cmath>
#include <cstdlib>
#include <locale>
#include <sstream>

#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/WindowGeometry.h"
#include "spaces/SpaceMoveBridge.h"
#include "spaces/SpaceWindowIdentity.h"
#include "window_groups/WindowGroups.h"

namespace velkor {
namespace {

// The whole text as one number, the way strtod reads it in the C locale.
std::optional<double> wholeNumber(const std::string& text) {
  if (text.empty()) return std::nullopt;
  // strtod skips leading white space, so " 12" would pass the end check below; this scan turns it
  // away first.
  for (char c : text)
    if (std::isspace(static_cast<unsigned char>(c))) return std::nullopt;
  // Created once and kept for the life of the process. A user locale with a decimal comma cannot
  // change how "12.5" is read.
  static locale_t cLocale = newlocale(LC_ALL_MASK, "C", nullptr);
  char* end = nullptr;
  const double value = strtod_l(text.c_str(), &end, cLocale);
  // strtod leaves end at the first character it did not use: "12.5" is used up and passes, "12px"
  // stops at the p and is refused. The words "inf" and "nan" count as numbers to strtod and get
  // through here; requestWorkspaceFrame turns non-finite values away.
  if (end != text.c_str() + text.size()) return std::nullopt;
  return value;
}

}  // namespace

// Yields no frame unless x, y, width and height are all present and readable. One missing or
// malformed value drops the whole frame, and the restore then leaves the window's position and
// size alone.
std::optional<Rect> WindowGroups::savedWorkspaceFrame(const WindowGroupRecord& record, const std::vector<Rect>& screens,
                                                      const Rect& fallback) {
  double values[4];
  const char* keys[4] = {groupkey::x, groupkey::y, groupkey::width, groupkey::height};
  for (int k = 0; k < 4; ++k) {
    auto found = record.find(keys[k]);
    if (found == record.end()) return std::nullopt;
    auto number = wholeNumber(found->second);
    if (!number) return std::nullopt;
    values[k] = *number;
  }
  return WindowGeometry::restorableFrame(Rect{{values[0], values[1]}, {values[2], values[3]}}, screens, fallback);
}

// Sends the size first, then the position, and sends the second even when the first is refused;
// true needs both. True means the requests were accepted, not that the window has moved, so
// callers read the frame back through WorkspaceFrameCoordinator.
bool WindowGroups::requestWorkspaceFrame(const Rect& frame, AXElement& window) {
  if (!std::isfinite(frame.size.width) || !std::isfinite(frame.size.height) || !std::isfinite(frame.origin.x) ||
      !std::isfinite(frame.origin.y))
    return false;
  const AXError size = window.setAttribute(ax::size, AXValue(frame.size));
  const AXError position = window.setAttribute(ax::position, AXValue(frame.origin));
  return size == AXError::success && position == AXError::success;
}

// Finds the window that app opened for document, then requests and confirms the frame if there is
// one. WorkspaceReopenCoordinator drives the closures: lookup lists the candidates, and place
// proves the chosen one again before acting on it. The completion may arrive off the main thread,
// so a caller with main-thread state must hop first.
void WindowGroups::placeReopenedWindow(RunningApplicationRef app, std::string document, std::optional<Rect> frame,
                                       WorkspaceRestoreGateRef gate, PlacementCompletion completion) {
  // State shared by the closures across attempts. The process is kept once resolved, while windows
  // is replaced by each lookup, so the index given to place refers to the latest list.
  struct Reopen {
    std::optional<ResolvedApplicationProcess> process;
    std::vector<AXElementRef> windows;
    AXElementRef placed;
    std::optional<WindowItem> recorded;
  };
  auto queue = executors_.serialQueue("velkor.workspace-reopen." + Uuid::random().text());
  auto state = std::make_shared<Reopen>();
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  auto schedule = [queue](double delay, std::function<void()> work) { queue->postAfter(delay, std::move(work)); };
  // True while the resolved process is still the one behind app. With an identity, its pid must
  // agree and it must still be current. Without one, the pid must be positive and equal the app's
  // present pid, and the app must not have terminated.
  auto processHolds = [weak, state, app] {
    auto self = weak.lock();
    if (!self || !state->process) return false;
    const auto& p = *state->process;
    if (p.identity)
      return p.identity->pid == p.pid &&
             applicationIdentityIsCurrent(self->platform_.kernel, *p.identity, *app, self->platform_.workspace);
    return p.pid >= 1 && p.pid == app->processIdentifier() && !app->isTerminated();
  };
  auto gateOpen = [gate] { return gate->isOpen(); };
  auto lookup = [weak, state, app, document, processHolds]() -> WorkspaceReopenMatchValue {
    auto self = weak.lock();
    if (!self) return WorkspaceReopenMatch::Waiting{};
    if (!state->process)
      state->process = resolveApplicationProcess(self->platform_.kernel, *app, self->platform_.workspace);
    if (!processHolds()) return WorkspaceReopenMatch::Waiting{};
    auto read = readAccessibleWindows(self->platform_.accessibility, state->process->pid, 0.3f);
    // Lets the matcher tell a window list that could not be read from one that was read and is
    // empty; both leave candidates empty.
    const bool listed = read.error == AXError::success && read.windows.has_value();
    state->windows = listed ? *read.windows : std::vector<AXElementRef>{};
    std::vector<WorkspaceCandidate> candidates;
    for (size_t i = 0; i < state->windows.size(); ++i) {
      state->windows[i]->setMessagingTimeout(0.3f);
      WorkspaceCandidate c{static_cast<int>(i), app->bundleIdentifier().value_or(""), "", std::nullopt};
      auto found = inspectAccessibleDocument(*state->windows[i]);
      if (auto* url = std::get_if<WorkspaceDocumentCapture::Found>(&found)) c.document = url->url;
      candidates.push_back(std::move(c));
    }
    return WorkspaceReopenMatcher::find(document, candidates, listed);
  };
  auto place = [weak, state, app, document, frame, gate, processHolds](int i) {
    auto self = weak.lock();
    if (!self || !processHolds() || i < 0 || static_cast<size_t>(i) >= state->windows.size()) return false;
    AXElementRef window = state->windows[static_cast<size_t>(i)];
    // The window may have changed its document since lookup, so the document is read again and
    // must still match before the window is accepted.
    auto again = inspectAccessibleDocument(*window);
    auto* url = std::get_if<WorkspaceDocumentCapture::Found>(&again);
    if (!url || localDocumentURL(url->url) != localDocumentURL(document)) return false;
    state->placed = window;
    std::optional<uint32_t> proven;
    if (auto id = SpaceWindowIdentity::resolve(self->platform_.accessibility, window);
        id && gate->isOpen() && processHolds()) {
      if (auto snapshot = screenWindowSnapshot(self->platform_.windowServer)) {
        // The id is proven when exactly one snapshot entry carries it and that entry belongs to
        // the resolved process. Two entries give carriers == 2 and no proven id, whoever owns
        // them. The placement goes on without an id in that case.
        int carriers = 0;
        bool owned = false;
        for (const auto& e : *snapshot)
          if (e.windowID == *id) {
            ++carriers;
            owned = e.pid == state->process->pid;
          }
        if (carriers == 1 && owned) proven = *id;
      }
    }
    WindowItem item;
    item.app = app;
    item.window = window;
    item.title = app->localizedName().value_or("Window");
    item.document = document;
    item.processIdentity = state->process->identity;
    item.serverWindowID = proven;
    // Recorded before the frame request, so the completion can still hand the window over when
    // that request is refused.
    state->recorded = item;
    if (!frame) return true;
    return requestWorkspaceFrame(*frame, *window);
  };
  WorkspaceReopenCoordinator::start(
      reopenAttempts, schedule, lookup, place, gateOpen,
      [weak, state, frame, schedule, gateOpen, processHolds, document, completion](ReopenedWindowPlacement outcome) {
        if (outcome != ReopenedWindowPlacement::requested) return completion(outcome, state->recorded);
        // place also returns true when there is no frame to request, so the outcome becomes
        // identified rather than confirmed.
        if (!frame) return completion(ReopenedWindowPlacement::identified, state->recorded);
        if (!state->process || !state->placed) return completion(ReopenedWindowPlacement::unconfirmed, std::nullopt);
        WorkspaceFrameCoordinator::start(
            *frame, frameAttempts, schedule,
            [state, processHolds]() -> std::optional<Rect> {
              if (!processHolds()) return std::nullopt;
              return accessibleFrame(*state->placed);
            },
            gateOpen,
            [weak, state, frame, gateOpen, document] {
              // Sends the frame again for the same window. The gate is tested on both sides of the
              // document check, because it may close while that check runs.
              auto self = weak.lock();
              if (!self || !gateOpen() || !state->recorded) return;
              if (!workspaceDocumentStillUnique(self->desktop_, *state->recorded, document) || !gateOpen()) return;
              requestWorkspaceFrame(*frame, *state->placed);
            },
            [state, completion](WorkspaceFrameResult result) {
              switch (result) {
                case WorkspaceFrameResult::confirmed:
                  return completion(ReopenedWindowPlacement::confirmed, state->recorded);
                case WorkspaceFrameResult::unconfirmed:
                  return completion(ReopenedWindowPlacement::unconfirmed, state->recorded);
                case WorkspaceFrameResult::cancelled:
                  return completion(ReopenedWindowPlacement::cancelled, std::nullopt);
              }
            });
      });
}

// True when the window sits on target alone and still belongs to the item's process. With source 3
// and target 7, a membership of {7} passes, while {3}, {3, 7} or an unreadable one fails.
std::optional<bool> WindowGroups::movedToSpace(const WindowItem& item, uint32_t id, uint64_t source,
                                               uint64_t target) const {
  auto current = desktop_.spaces->spaces(id);
  // The window left its one source desktop and is now on the target alone.
  const bool confirmed = target != 0 && source != target && current && *current == SpaceIdSet{target};
  if (!confirmed || !item.window) return false;
  auto number = SpaceWindowIdentity::resolve(platform_.accessibility, item.window);
  // number is optional, so a window whose id cannot be resolved also differs from id and gives
  // false.
  if (number != id) return false;
  auto snapshot = screenWindowSnapshot(platform_.windowServer);
  if (!snapshot) return false;
  int carriers = 0;
  bool owned = false;
  for (const auto& e : *snapshot)
    if (e.windowID == id) {
      ++carriers;
      owned = e.pid == item.pid();
    }
  return carriers == 1 && owned;
}

// Moves a window back to its saved desktop in three stages: plan on a private queue, request the
// move on the main thread, then poll on the queue until the move shows. The completion may run on
// either, so the caller has to hop to the thread it needs.
void WindowGroups::restoreWorkspaceSpace(WindowItem item, Uuid saved, WorkspaceRestoreGateRef gate,
                                         std::optional<std::string> expectedDocument,
                                         std::function<void(WorkspaceSpaceRestoreResult)> completion) {
  auto queue = executors_.serialQueue("velkor.workspace-space." + Uuid::random().text());
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  using R = WorkspaceSpaceRestoreResult;
  queue->post([weak, queue, item, saved, gate, expectedDocument, completion] {
    auto self = weak.lock();
    if (!self || !gate->isOpen()) return completion(R::cancelled);
    const WorkspaceDesktop& desktop = self->desktop_;
    auto documentHolds = [&] {
      return !expectedDocument || workspaceDocumentStillUnique(desktop, item, *expectedDocument);
    };
    if (!documentHolds() || !desktop.spaces) return completion(R::unavailable);
    auto id = workspaceWindowID(desktop.probe, item, screenWindowSnapshot(desktop.windowServer));
    if (!id) return completion(R::unavailable);
    auto descriptors = desktop.spaces->persistentSpaces();
    auto desktops = desktop.spaces->spaces(desktopSpaceTypes());
    auto membership = desktop.spaces->spaces(*id);
    if (!descriptors || !desktops || !membership) return completion(R::unavailable);
    // The union of the spaces on every entry of desktops, which tells the planner which ids are
    // ordinary desktops.
    SpaceIdSet normal;
    for (const auto& d : *desktops) normal.insert(d.spaces.begin(), d.spaces.end());
    auto decision = WorkspaceSpacePlanner::resolve(saved, membership, descriptors, normal);
    if (std::holds_alternative<WorkspaceSpaceDecision::AlreadyThere>(decision)) return completion(R::alreadyThere);
    auto* move = std::get_if<WorkspaceSpaceDecision::Move>(&decision);
    if (!move) return completion(R::unavailable);
    if (!gate->isOpen()) return completion(R::cancelled);
    if (!documentHolds()) return completion(R::unavailable);
    // The decision rests on values read one after another. They are read a second time and must be
    // unchanged, or the move would be based on a layout that no longer exists.
    auto idAgain = workspaceWindowID(desktop.probe, item, screenWindowSnapshot(desktop.windowServer));
    if (idAgain != id || desktop.spaces->persistentSpaces() != descriptors ||
        desktop.spaces->spaces(desktopSpaceTypes()) != desktops || desktop.spaces->spaces(*id) != membership)
      return completion(R::unavailable);
    const uint32_t window = *id;
    const uint64_t target = move->to, source = move->from;
    self->executors_.main.post([weak, queue, item, gate, window, target, source, completion] {
      auto self = weak.lock();
      if (!self || !gate->isOpen() || !rowProcessIsCurrent(self->desktop_.probe, item)) return completion(R::cancelled);
      // The same bridge as the switcher's desktop moves.
      if (!SpaceMoveBridge(self->platform_.spaces).request(window, target)) return completion(R::unavailable);
      auto check = std::make_shared<std::function<void(int)>>();
      // The function refers to itself weakly, since a strong reference would keep it alive
      // forever. The scheduled call holds the strong one, so it lives as long as a check is
      // pending.
      std::weak_ptr<std::function<void(int)>> weakCheck = check;
      *check = [weak, queue, item, gate, window, target, source, completion, weakCheck](int n) {
        auto self = weak.lock();
        if (!self || !gate->isOpen() || !rowProcessIsCurrent(self->desktop_.probe, item))
          return completion(R::cancelled);
        if (self->movedToSpace(item, window, source, target) == true) return completion(R::confirmed);
        // n starts at 0, so a lastSpaceCheck of 4 would give five checks, the first one interval
        // after the request.
        if (n >= lastSpaceCheck) return completion(R::unconfirmed);
        if (auto next = weakCheck.lock()) queue->postAfter(spaceCheckInterval, [next, n] { (*next)(n + 1); });
      };
      queue->postAfter(spaceCheckInterval, [check] { (*check)(0); });
    });
  });
}

}  // namespace velkor
