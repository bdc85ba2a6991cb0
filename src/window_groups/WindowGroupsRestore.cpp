// The restore chain: start, first plan, confirmation hop, confirmation plan,
// hand-over; then the apply side: other-desktop targets, the window phase, the
// desktop phase, the summary and the focus step.
#include <filesystem>

#include "foundation/WebAddress.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "window_groups/WindowGroupTexts.h"
#include "window_groups/WindowGroups.h"

namespace velkor {

namespace texts = WindowGroupTexts;

namespace {

// False for text that does not parse and for addresses that are not local files. The error_code
// overload keeps a file system error from throwing; it counts as not existing.
bool fileExistsAt(const std::string& url) {
  auto address = WebAddress::parse(url);
  auto path = address ? address->localFilePath() : std::nullopt;
  if (!path) return false;
  std::error_code error;
  return std::filesystem::exists(*path, error);
}

// Counts entered steps; runs `notify` once every entered step has left and
// the entering is over. Main thread.
struct StepGroup {
  // Steps that have entered and not yet left. Each enter needs exactly one leave on every path, or
  // notify never runs.
  int entered = 0;
  bool sealed = false;
  bool done = false;
  std::function<void()> notify;
  void enter() { ++entered; }
  void leave() {
    --entered;
    check();
  }
  // Marks the end of entering. Without it, a first step that left before the second entered would
  // bring the count from 1 to 0 and notify too early. With no steps entered, seal itself triggers
  // notify.
  void seal() {
    sealed = true;
    check();
  }
  void check() {
    if (sealed && entered == 0 && !done) {
      done = true;
      // Dropped before it runs: it holds the state that holds this group.
      auto run = std::move(notify);
      notify = nullptr;
      if (run) run();
    }
  }
};

}  // namespace

// State of one restore, passed from hop to hop by shared pointer. restoreWindowGroup fills the
// part up to first; resolveWorkspaceColdTargets makes a separate instance that uses the gate, the
// generation and the cold-target fields.
struct WindowGroups::Restore {
  WorkspaceRestoreGateRef gate;
  Uuid generation;
  WindowGroupRecords records;
  std::vector<Rect> screens;
  Rect fallback;
  std::set<std::string> bundles;
  // Taken once on the main thread and used for both snapshots, unlike apps, which is read again
  // before the second.
  std::map<int32_t, std::vector<RememberedWindow>> remembered;
  // One entry per record, in the same order, so an index means the same window in both.
  std::vector<WorkspaceWindow> saved;
  std::vector<RunningApplicationRef> apps;
  std::vector<WorkspaceRestoreActionValue> firstPlan;
  WorkspaceSnapshot first;
  // Cold-target scan.
  std::vector<WorkspaceRestoreActionValue> actions;
  std::map<int, WindowItem> handles;
  ColdTargetsCompletion completion;
};

// State of the apply side, shared by the window phase, the desktop phase, the summary and the
// focus step. saved, records and actions are read by the same index i, and handles by the
// candidate id inside a Focus action.
struct WindowGroups::Apply {
  WindowGroupRecords saved;
  std::vector<Rect> screens;
  Rect fallback;
  std::vector<WorkspaceWindow> records;
  std::vector<WorkspaceRestoreActionValue> actions;
  std::map<int, WindowItem> handles;
  WorkspaceRestoreGateRef gate;
  Uuid generation;
  WorkspaceRestoreTally tally;
  StepGroup windows;
  StepGroup spaces;
};

// Accepted raises and confirmed positions alone stay silent. An accepted reopen or a requested
// desktop move shows the alert even when it succeeded: three raises with three confirmed positions
// give false, one accepted reopen gives true.
bool WorkspaceRestoreTally::needsAlert() const {
  return unavailableOrFailed > 0 || positionRequestsFailed > 0 || positionsNotConfirmed > 0 ||
         reopenRequestsAccepted > 0 || spacesRequested > 0 || spaceLocationsNotConfirmed > 0;
}

std::string WorkspaceRestoreTally::informativeText() const {
  auto n = [](int v) { return std::to_string(v); };
  std::string text =
      "Window raise requests accepted: " + n(raisesAccepted) +
      ". Confirmed positions before desktop moves: " + n(positionsConfirmed) +
      ". Reopen requests accepted: " + n(reopenRequestsAccepted) +
      ". Positions not confirmed: " + n(positionsNotConfirmed) +
      ". Reopened windows not identified: " + n(reopenedNotIdentified) +
      ". Desktop moves confirmed: " + n(spaceMovesConfirmed) + "; already on saved desktop: " + n(spacesAlreadyThere) +
      "; desktop locations not confirmed: " + n(spaceLocationsNotConfirmed) +
      ". Unavailable or failed: " + n(unavailableOrFailed) +
      ". Position requests failed: " + n(positionRequestsFailed) + ". Apps may adjust or ignore requested positions.";
  // Walks the reasons in their declared listing order, so each sentence appears once and in a
  // stable order however often its reason was recorded.
  for (auto reason : WorkspaceUnavailableText::allCases())
    if (unavailableReasons.contains(reason)) text += std::string("\n\n") + WorkspaceUnavailableText::sentence(reason);
  return text;
}

// Running, unterminated apps whose bundle is in the set. An app without a bundle identifier is
// looked up as the empty string, so it matches only if the set holds that.
std::vector<RunningApplicationRef> WindowGroups::restoreApplications(const std::set<std::string>& bundles) const {
  std::vector<RunningApplicationRef> apps;
  for (auto& app : platform_.workspace.runningApplications())
    if (app && !app->isTerminated() && bundles.contains(app->bundleIdentifier().value_or(""))) apps.push_back(app);
  return apps;
}

// Tells whether rows from two snapshots stand for one window. Only second is tested for a current
// process; first is then tied to it by pid, process identity and app. Accessibility elements
// decide when both rows have one, otherwise both must carry equal cold candidates.
bool WindowGroups::sameWindow(const WindowItem& second, const WindowItem& first) const {
  if (!rowProcessIsCurrent(desktop_.probe, second)) return false;
  if (second.pid() != first.pid()) return false;
  if (second.processIdentity != first.processIdentity) return false;
  if (second.app != first.app) return false;
  if (second.window && first.window) return axEqual(second.window, first.window);
  return second.coldCandidate && first.coldCandidate && *second.coldCandidate == *first.coldCandidate;
}

// Starts a restore and replaces the one in progress. It plans twice from two separate snapshots
// and acts on what the revalidator makes of both plans. Snapshots and plans run in the background;
// state of this object is read and changed on the main hops, which first test that the restore is
// still the current one.
void WindowGroups::restoreWindowGroup(const WindowGroupRecords& records) {
  if (workspaceRestoreGate_) workspaceRestoreGate_->cancel();
  // The late hop of an older focusStep returns without touching this flag once the generation has
  // changed, so the new restore has to clear it.
  workspaceFocusPending_ = false;
  if (coldWorkspaceResolutionPending())
    if (auto activation = activation_.lock()) activation->cancelPendingActivation();
  workspaceRestoreGate_ = std::make_shared<WorkspaceRestoreGate>();
  workspaceRestoreGeneration_ = Uuid::random();

  auto r = std::make_shared<Restore>();
  r->gate = workspaceRestoreGate_;
  r->generation = workspaceRestoreGeneration_;
  r->records = records;
  const auto screens = platform_.screens.screens();
  // The saved frames are the window server's.
  const ScreenSpace space = platform_.screens.space();
  // Visible frames are converted to server coordinates, so that they can be compared with the
  // saved frames.
  auto topLeft = [space](const Rect& visible) { return space.toServer(visible); };
  for (const auto& screen : screens) r->screens.push_back(topLeft(screen.visibleFrame));
  // The fallback is the switcher's screen, else the first screen, else an empty rectangle when
  // there are no screens.
  std::optional<Screen> switcherScreen = peers_.panel ? peers_.panel->switcherScreen() : std::nullopt;
  if (!switcherScreen && !screens.empty()) switcherScreen = screens.front();
  r->fallback = switcherScreen ? topLeft(switcherScreen->visibleFrame) : Rect{};
  for (const auto& record : records) {
    auto bundle = record.find(groupkey::bundle);
    if (bundle != record.end()) r->bundles.insert(bundle->second);
    WorkspaceWindow window;
    window.bundle = bundle == record.end() ? "" : bundle->second;
    if (auto title = record.find(groupkey::title); title != record.end()) window.title = title->second;
    // A document that does not parse is replaced by a fixed address instead of being left out. The
    // record thus still counts as having a document.
    if (auto document = record.find(groupkey::document); document != record.end())
      window.document = WebAddress::parse(document->second) ? document->second : std::string("invalid://document");
    // Pushed even when the record has no bundle, because skipping one would shift the indices that
    // later pair saved windows, actions and records.
    r->saved.push_back(std::move(window));
  }
  r->apps = restoreApplications(r->bundles);
  if (peers_.tracking) r->remembered = peers_.tracking->rememberedWindows();

  std::weak_ptr<WindowGroups> weak = weak_from_this();
  executors_.userInitiated.post([weak, r] {
    if (!r->gate->isOpen()) return;
    auto self = weak.lock();
    if (!self) return;
    r->first = captureWorkspaceSnapshot(self->desktop_, r->apps, r->remembered);
    WorkspaceRestorePlanner planner{fileExistsAt, r->first.inaccessible};
    r->firstPlan = planner.plan(r->saved, r->first.candidates);
    self->executors_.main.post([weak, r] {
      auto self = weak.lock();
      if (!self || !self->current(r->gate, r->generation)) return;
      // Apps may have started or quit during the first snapshot, so the second one works from a
      // fresh list.
      r->apps = self->restoreApplications(r->bundles);
      self->executors_.userInitiated.post([weak, r] {
        if (!r->gate->isOpen()) return;
        auto self = weak.lock();
        if (!self) return;
        auto second = captureWorkspaceSnapshot(self->desktop_, r->apps, r->remembered);
        WorkspaceRestorePlanner planner{fileExistsAt, second.inaccessible};
        auto fresh = planner.plan(r->saved, second.candidates);
        // Maps a candidate id of the first snapshot to the ids of the same window in the second.
        // If first row 0 matches second row 2, surviving[0] is {2}. A row whose process has gone
        // has no entry at all; a live row without a match has an empty list.
        std::map<int, std::vector<int>> surviving;
        for (const auto& [id1, row1] : r->first.handles) {
          if (!rowProcessIsCurrent(self->desktop_.probe, row1)) continue;
          auto& ids = surviving[id1];
          for (const auto& [id2, row2] : second.handles)
            if (self->sameWindow(row2, row1)) ids.push_back(id2);
        }
        auto actions = WorkspaceRestoreRevalidator::check(r->firstPlan, fresh, surviving);
        // The handles of the second snapshot travel with the checked actions, so the ids in those
        // actions are looked up there.
        self->executors_.main.post([weak, r, actions = std::move(actions), handles = std::move(second.handles)] {
          auto self = weak.lock();
          if (!self || !self->current(r->gate, r->generation)) return;
          self->resolveWorkspaceColdTargets(
              actions, handles, r->gate, r->generation,
              [self, r](std::vector<WorkspaceRestoreActionValue> actions, std::map<int, WindowItem> handles) {
                // Resolving cold targets is asynchronous, so the restore may have been replaced by
                // the time this runs.
                if (!self->current(r->gate, r->generation)) return;
                self->applyWindowGroupRestore(r->records, r->screens, r->fallback, r->saved, std::move(actions),
                                              std::move(handles), r->gate, r->generation);
              });
        });
      });
    });
  });
}

// Turns Focus actions on cold candidates into ones with a resolved window, or into Unavailable.
// The completion does not run if the restore stops being current on the way.
void WindowGroups::resolveWorkspaceColdTargets(std::vector<WorkspaceRestoreActionValue> actions,
                                               std::map<int, WindowItem> handles, WorkspaceRestoreGateRef gate,
                                               Uuid generation, ColdTargetsCompletion completion) {
  if (!current(gate, generation)) return;
  auto state = std::make_shared<Restore>();
  state->gate = std::move(gate);
  state->generation = generation;
  state->actions = std::move(actions);
  state->handles = std::move(handles);
  state->completion = std::move(completion);
  coldScan(state, 0);
}

// Handles one cold target at a time: it starts the activation, returns, and the callback resumes
// at the next index. With cold targets at 1 and 3 of four actions, the calls start from 0, 2 and
// 4, and the last one reaches the completion.
void WindowGroups::coldScan(std::shared_ptr<Restore> state, size_t from) {
  for (size_t i = from; i < state->actions.size(); ++i) {
    auto* focus = std::get_if<WorkspaceRestoreAction::Focus>(&state->actions[i]);
    if (!focus) continue;
    auto row = state->handles.find(focus->id);
    if (row == state->handles.end() || !row->second.coldCandidate || !row->second.processIdentity) continue;
    if (!peers_.coldSpaces) {
      // The assignment destroys the Focus that focus points into, so focus must not be used after
      // this line. The handle is removed through the iterator found earlier.
      state->actions[i] = WorkspaceRestoreAction::Unavailable{WorkspaceUnavailable::stale};
      state->handles.erase(row);
      continue;
    }
    if (auto s = switcher()) s->setActive(false);
    if (peers_.panel) peers_.panel->orderOutPanel();
    const WindowItem target = row->second;
    // Copied because the callback runs later and may replace the action that holds this id.
    const int id = focus->id;
    std::weak_ptr<WindowGroups> weak = weak_from_this();
    peers_.coldSpaces->activateColdSpaceWindow(
        target.app, *target.processIdentity, target.coldCandidate->id, target.coldCandidate, std::nullopt,
        ColdWindowAction::resolve, [weak, state, i, id](std::optional<WindowItem> found) {
          auto self = weak.lock();
          if (!self || !self->current(state->gate, state->generation)) return;
          if (!found) {
            state->actions[i] = WorkspaceRestoreAction::Unavailable{WorkspaceUnavailable::stale};
            state->handles.erase(id);
          } else {
            // The resolved window takes the place of the cold row under the same id, so the Focus
            // action stays valid as it is.
            state->handles[id] = *found;
          }
          if (!self->current(state->gate, state->generation)) return;
          self->coldScan(state, i + 1);
        });
    return;
  }
  state->completion(std::move(state->actions), std::move(state->handles));
}

// The window phase: walks the actions on the main thread, starts the work for existing and
// reopened windows and counts the results. The desktop phase follows once every entered step has
// left.
void WindowGroups::applyWindowGroupRestore(WindowGroupRecords saved, std::vector<Rect> screens, Rect fallback,
                                           std::vector<WorkspaceWindow> records,
                                           std::vector<WorkspaceRestoreActionValue> actions,
                                           std::map<int, WindowItem> handles, WorkspaceRestoreGateRef gate,
                                           Uuid generation) {
  auto a = std::make_shared<Apply>();
  a->saved = std::move(saved);
  a->screens = std::move(screens);
  a->fallback = fallback;
  a->records = std::move(records);
  a->actions = std::move(actions);
  a->handles = std::move(handles);
  a->gate = std::move(gate);
  a->generation = generation;
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  // The closure holds a, which holds the closure; the group breaks that cycle when it fires.
  // Posting lets the code that called leave or seal finish before the desktop phase begins.
  a->windows.notify = [weak, a] {
    if (auto self = weak.lock())
      self->executors_.main.post([weak, a] {
        if (auto self = weak.lock()) self->spacePhase(a);
      });
  };
  // One serial queue for the existing windows, so their accessibility calls do not overlap and
  // stay off the main thread.
  auto queue = executors_.serialQueue("velkor.workspace-existing." + Uuid::random().text());
  MainLoop& main = executors_.main;
  for (size_t i = 0; i < a->actions.size(); ++i) {
    // Breaks rather than returns, because seal after the loop must still run for the group to fire
    // and release a.
    if (!a->gate->isOpen()) break;
    const auto& action = a->actions[i];
    if (auto* unavailable = std::get_if<WorkspaceRestoreAction::Unavailable>(&action)) {
      a->tally.unavailableOrFailed += 1;
      a->tally.unavailableReasons.insert(unavailable->reason);
      continue;
    }
    const WindowGroupRecord empty;
    // An index beyond the saved records gets the empty record, which yields no frame.
    const WindowGroupRecord& record = i < a->saved.size() ? a->saved[i] : empty;
    const auto frame = savedWorkspaceFrame(record, a->screens, a->fallback);
    if (auto* focus = std::get_if<WorkspaceRestoreAction::Focus>(&action)) {
      auto found = a->handles.find(focus->id);
      if (found == a->handles.end() || !found->second.window || !rowProcessIsCurrent(desktop_.probe, found->second)) {
        a->tally.unavailableOrFailed += 1;
        continue;
      }
      const WindowItem row = found->second;
      const int id = focus->id;
      row.app->unhide();
      a->windows.enter();
      // Asked before and between the steps, because the gate may close or the app may quit at any
      // point of the sequence.
      auto keepGoing = [weak, a, row] {
        auto self = weak.lock();
        return self && a->gate->isOpen() && rowProcessIsCurrent(self->desktop_.probe, row);
      };
      WorkspaceExistingCoordinator::start(
          [queue](std::function<void()> work) { queue->post(std::move(work)); },
          [&main](std::function<void()> work) { main.post(std::move(work)); }, keepGoing,
          [keepGoing, row, frame]() -> std::optional<bool> {
            // The window is taken out of the Dock before its frame is requested. The result has
            // three values: true or false for a frame request that was accepted or refused, empty
            // when none was sent.
            row.window->setAttribute(ax::minimized, AXValue(false));
            if (keepGoing() && frame) return requestWorkspaceFrame(*frame, *row.window);
            return std::nullopt;
          },
          [&main, keepGoing, row] {
            // The queue waits for the main thread here, which is also what makes capturing by
            // reference valid. keepGoing is asked inside, since the main thread may have been busy
            // for a while.
            main.invokeSync([&] {
              if (keepGoing()) row.app->activate(ActivationOptions{.through = row.serverWindowID});
            });
          },
          [row] { return row.window->performAction(ax::raiseAction) == AXError::success; },
          [weak, a, row, id, frame, queue, keepGoing, &main](WorkspaceExistingResultValue result) {
            auto* completed = std::get_if<WorkspaceExistingResult::Completed>(&result);
            if (!completed) return a->windows.leave();
            if (completed->raiseAccepted) {
              a->tally.raisesAccepted += 1;
              // summary picks its focus target among existing windows from this set, so a window
              // whose raise was refused is not brought forward.
              a->tally.raisedCandidates.insert(id);
            } else {
              a->tally.unavailableOrFailed += 1;
            }
            // The raise and the frame are counted separately: a window can be raised and still
            // have its position refused. An empty frameAccepted means no request was sent and
            // counts as neither.
            if (!frame || !completed->frameAccepted) return a->windows.leave();
            if (!*completed->frameAccepted) {
              a->tally.positionRequestsFailed += 1;
              return a->windows.leave();
            }
            WorkspaceFrameCoordinator::start(
                *frame, frameAttempts,
                [queue](double delay, std::function<void()> work) { queue->postAfter(delay, std::move(work)); },
                [weak, row]() -> std::optional<Rect> {
                  auto self = weak.lock();
                  if (!self || !rowProcessIsCurrent(self->desktop_.probe, row)) return std::nullopt;
                  return accessibleFrame(*row.window);
                },
                keepGoing, nullptr,
                [a, &main](WorkspaceFrameResult outcome) {
                  // The frame check runs on the serial queue, while the tally and the step group
                  // belong to the main thread.
                  main.post([a, outcome] {
                    if (outcome == WorkspaceFrameResult::confirmed) a->tally.positionsConfirmed += 1;
                    if (outcome == WorkspaceFrameResult::unconfirmed) a->tally.positionsNotConfirmed += 1;
                    a->windows.leave();
                  });
                });
          });
      continue;
    }
    const auto& reopen = std::get<WorkspaceRestoreAction::Reopen>(action);
    // From here on, every early continue has to leave the group itself; the last path hands that
    // duty to the placement callback.
    a->windows.enter();
    const std::string bundle = i < a->records.size() ? a->records[i].bundle : std::string();
    auto path = platform_.workspace.applicationPath(bundle);
    if (!path) {
      a->tally.unavailableOrFailed += 1;
      a->windows.leave();
      continue;
    }
    auto opened = platform_.launcher.openUrl(reopen.url, *path);
    if (!a->gate->isOpen()) {
      a->windows.leave();
      continue;
    }
    if (!opened) {
      a->tally.unavailableOrFailed += 1;
      a->windows.leave();
      continue;
    }
    a->tally.reopenRequestsAccepted += 1;
    // With neither a frame nor a desktop to restore, nothing is left to do to the window, so it is
    // not searched for. It is then also not a candidate for the final focus.
    if (!frame && !record.contains(groupkey::spaceUUID)) {
      a->windows.leave();
      continue;
    }
    // The open request names no process; the application is the running one of
    // that bundle, once there is exactly one.
    RunningApplicationRef app;
    // A second match clears app and ends the loop. Two running instances of the bundle therefore
    // count as not identified, the same as none.
    for (auto& candidate : restoreApplications({bundle})) {
      if (app) {
        app = nullptr;
        break;
      }
      app = candidate;
    }
    if (!app) {
      a->tally.reopenedNotIdentified += 1;
      a->windows.leave();
      continue;
    }
    placeReopenedWindow(app, reopen.url, frame, a->gate,
                        [a, i, &main](ReopenedWindowPlacement placement, std::optional<WindowItem> item) {
                          main.post([a, i, placement, item] {
                            // Stored under the action index even when the position failed or was
                            // not confirmed, because the desktop phase and the summary can still
                            // use the window.
                            if (item) a->tally.reopenedWindows[i] = *item;
                            switch (placement) {
                              case ReopenedWindowPlacement::confirmed: a->tally.positionsConfirmed += 1; break;
                              case ReopenedWindowPlacement::unconfirmed: a->tally.positionsNotConfirmed += 1; break;
                              case ReopenedWindowPlacement::failed: a->tally.positionRequestsFailed += 1; break;
                              case ReopenedWindowPlacement::notFound: a->tally.reopenedNotIdentified += 1; break;
                              case ReopenedWindowPlacement::ambiguous:
                                a->tally.reopenedNotIdentified += 1;
                                a->tally.unavailableReasons.insert(WorkspaceUnavailable::ambiguous);
                                break;
                              // An identified window without a frame and a cancelled placement add
                              // to no count.
                              default: break;
                            }
                            a->windows.leave();
                          });
                        });
  }
  a->windows.seal();
}

// The desktop phase. It must come after the window phase, which fills reopenedWindows and reads
// positions back before windows change desktop.
void WindowGroups::spacePhase(const std::shared_ptr<Apply>& a) {
  if (!current(a->gate, a->generation)) return;
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  a->spaces.notify = [weak, a] {
    if (auto self = weak.lock())
      self->executors_.main.post([weak, a] {
        if (auto self = weak.lock()) self->summary(a);
      });
  };
  MainLoop& main = executors_.main;
  for (size_t i = 0; i < a->actions.size() && i < a->saved.size(); ++i) {
    auto text = a->saved[i].find(groupkey::spaceUUID);
    if (text == a->saved[i].end()) continue;
    auto uuid = Uuid::parse(text->second);
    if (!uuid) {
      // An unreadable desktop id is not counted as requested, but it does count as not confirmed,
      // which is enough to show the alert.
      a->tally.spaceLocationsNotConfirmed += 1;
      continue;
    }
    a->tally.spacesRequested += 1;
    std::optional<WindowItem> window;
    std::optional<std::string> document;
    if (auto* focus = std::get_if<WorkspaceRestoreAction::Focus>(&a->actions[i])) {
      if (auto found = a->handles.find(focus->id); found != a->handles.end()) window = found->second;
    } else if (auto* reopen = std::get_if<WorkspaceRestoreAction::Reopen>(&a->actions[i])) {
      if (auto found = a->tally.reopenedWindows.find(i); found != a->tally.reopenedWindows.end())
        window = found->second;
      // Set for reopened windows alone, so restoreWorkspaceSpace checks the document for them and
      // skips that check for windows that were already open.
      document = reopen->url;
    }
    // Reached for unavailable actions and for reopened windows that were not identified.
    if (!window) {
      a->tally.spaceLocationsNotConfirmed += 1;
      continue;
    }
    a->spaces.enter();
    restoreWorkspaceSpace(*window, *uuid, a->gate, document, [a, &main](WorkspaceSpaceRestoreResult result) {
      main.post([a, result] {
        switch (result) {
          case WorkspaceSpaceRestoreResult::confirmed: a->tally.spaceMovesConfirmed += 1; break;
          case WorkspaceSpaceRestoreResult::alreadyThere: a->tally.spacesAlreadyThere += 1; break;
          case WorkspaceSpaceRestoreResult::unavailable:
          case WorkspaceSpaceRestoreResult::unconfirmed: a->tally.spaceLocationsNotConfirmed += 1; break;
          case WorkspaceSpaceRestoreResult::cancelled: break;
        }
        a->spaces.leave();
      });
    });
  }
  a->spaces.seal();
}

// Picks the window to focus, reports the tally if needed, and goes on to the focus step.
void WindowGroups::summary(const std::shared_ptr<Apply>& a) {
  if (!current(a->gate, a->generation)) return;
  std::optional<std::pair<WindowItem, std::optional<std::string>>> target;
  // Walks from the last action to the first and stops at the first usable window. With a raised
  // window at 0, an identified reopen at 1 and an unavailable action at 2, the target is 1. The
  // decrement in the condition makes the body see 2, 1, 0 without going below zero.
  for (size_t k = a->actions.size(); k-- > 0 && !target;) {
    std::optional<std::pair<WindowItem, std::optional<std::string>>> pair;
    if (auto* focus = std::get_if<WorkspaceRestoreAction::Focus>(&a->actions[k])) {
      auto found = a->handles.find(focus->id);
      if (a->tally.raisedCandidates.contains(focus->id) && found != a->handles.end())
        pair.emplace(found->second, std::nullopt);
    } else if (auto* reopen = std::get_if<WorkspaceRestoreAction::Reopen>(&a->actions[k])) {
      if (auto found = a->tally.reopenedWindows.find(k); found != a->tally.reopenedWindows.end())
        pair.emplace(found->second, reopen->url);
    }
    if (pair && pair->first.window && rowProcessIsCurrent(desktop_.probe, pair->first)) target = pair;
  }
  if (a->tally.needsAlert()) {
    GroupAlert alert{texts::summaryMessage, a->tally.informativeText(), {}, std::nullopt, std::nullopt};
    if (peers_.diagnostics) peers_.diagnostics("Velkor window groups: " + alert.informative);
    runAlert(alert);
  }
  focusStep(a, std::move(target));
}

// Brings the chosen window to the front, unless the user has opened the switcher. Identity,
// desktop and document are looked up in the background, and the main hop acts on the findings
// after testing the state again.
void WindowGroups::focusStep(const std::shared_ptr<Apply>& a,
                             std::optional<std::pair<WindowItem, std::optional<std::string>>> target) {
  auto s = switcher();
  if (!target || !current(a->gate, a->generation) || (s && s->active())) return;
  workspaceFocusPending_ = true;
  std::weak_ptr<WindowGroups> weak = weak_from_this();
  executors_.userInitiated.post([weak, a, target] {
    auto self = weak.lock();
    if (!self) return;
    const auto& [row, document] = *target;
    std::optional<uint32_t> id;
    if (a->gate->isOpen())
      id = workspaceWindowID(self->desktop_.probe, row, screenWindowSnapshot(self->desktop_.windowServer));
    bool otherSpace = false;
    if (id && self->desktop_.spaces) {
      auto spaces = self->desktop_.spaces->spaces(*id);
      auto active = self->desktop_.spaces->activeSpaces();
      // True for a window on exactly one desktop that is not showing: {5} with {2} active counts,
      // {2, 5} does not. If either set cannot be read, the window is treated as being on a visible
      // desktop.
      otherSpace = spaces && spaces->size() == 1 && active && !active->contains(*spaces->begin());
    }
    bool documentVerified = true;
    // For a window on another desktop the document is not checked here; it is passed to
    // activateColdSpaceWindow below instead.
    if (otherSpace && row.processIdentity)
      documentVerified = true;
    else if (document)
      documentVerified = workspaceDocumentStillUnique(self->desktop_, row, *document);
    self->executors_.main.post([weak, a, target, id, otherSpace, documentVerified] {
      auto self = weak.lock();
      // Compares the generation alone, so the pending flag is cleared even if the gate of this
      // restore has closed. After a newer restore the flag belongs to that one and is left as it
      // is.
      if (!self || self->workspaceRestoreGeneration_ != a->generation) return;
      self->workspaceFocusPending_ = false;
      auto s = self->switcher();
      if (!a->gate->isOpen() || (s && s->active())) return;
      const auto& [row, document] = *target;
      auto activation = self->activation_.lock();
      if (!rowProcessIsCurrent(self->desktop_.probe, row)) return self->toast(texts::applicationGone);
      if (!id) return self->toast(texts::windowUnverified);
      if (!documentVerified) return self->toast(texts::documentUnverified);
      if (otherSpace && row.processIdentity && self->peers_.coldSpaces) {
        self->peers_.coldSpaces->activateColdSpaceWindow(
            row.app, *row.processIdentity, *id, std::nullopt, document, ColdWindowAction::resolve,
            [weak, a](std::optional<WindowItem> found) {
              auto self = weak.lock();
              if (!self || !self->current(a->gate, a->generation)) return;
              // The user may have opened the switcher while the other desktop was being resolved;
              // the window is then not pushed in front of it.
              if (auto s = self->switcher(); s && s->active()) return;
              if (!found) return self->toast(texts::desktopUnopened);
              if (auto activation = self->activation_.lock())
                activation->activate(*found, false, nullptr, nullptr, true);
            });
        return;
      }
      if (activation) activation->activate(row, false, nullptr, nullptr, true);
    });
  });
}

}  // namespace velkor
