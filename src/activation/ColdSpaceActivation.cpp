/*
 * Carries one window request through a chain of posted steps, each handing the next the same `Run`
 * record of what was true at the start. Waiting and confirming happen on the main executor and the
 * Accessibility search on the user-initiated one, and a failed search loops back to waiting with
 * the next attempt number. The steps hold this object weakly, so queued work ends quietly once it
 * is gone. Success and failure both release the gate and close the helper before reporting or
 * acting.
 */
#include "activation/ColdSpaceActivation.h"

#include <algorithm>
#include <cmath>

#include "foundation/Text.h"
#include "model/AccessibleWindowReaders.h"
#include "model/LocalDocumentURL.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

namespace {

// Reduces the inspection to a URL or nothing; every outcome other than `Found` counts as no
// readable document.
std::optional<std::string> documentOf(const AXElement& window) {
  auto read = inspectAccessibleDocument(window);
  if (auto found = std::get_if<WorkspaceDocumentCapture::Found>(&read)) return found->url;
  return std::nullopt;
}

}  // namespace

// Everything one activation captured at its start.
struct ColdSpaceActivation::Run {
  RunningApplicationRef app;
  ProcessIdentity process;
  uint32_t windowID = 0;
  std::optional<ColdWindowCandidate> expected;
  std::optional<std::string> expectedDocument;
  ColdWindowAction action = ColdWindowAction::resolve;
  SpaceMembershipReader reader;
  // The one desktop the window was on at the start; later checks compare against it rather than
  // following the window elsewhere.
  uint64_t target = 0;
  // Gate, generation and session are filled in only after the opening checks pass, and together
  // let later steps notice that the run has been overtaken.
  WindowActivationGateRef gate;
  Uuid generation;
  Uuid session;
};

std::shared_ptr<ColdSpaceActivation> ColdSpaceActivation::create(ColdSpacePlatform platform, Executors executors,
                                                                 ColdSpaceActivationHost& host) {
  return std::make_shared<ColdSpaceActivation>(Passkey{}, std::move(platform), std::move(executors), host);
}

ColdSpaceActivation::ColdSpaceActivation(Passkey, ColdSpacePlatform platform, Executors executors,
                                         ColdSpaceActivationHost& host)
    : platform_(std::move(platform)), executors_(std::move(executors)), host_(host) {}

bool ColdSpaceActivation::windowServerCheckPasses(const std::vector<ScreenWindowSnapshot>& snapshot, uint32_t windowID,
                                                  int32_t pid, const std::optional<ColdWindowCandidate>& expected) {
  const ScreenWindowSnapshot* record = nullptr;
  size_t carriers = 0;
  for (const auto& entry : snapshot) {
    if (entry.windowID != windowID) continue;
    ++carriers;
    record = &entry;
  }
  // A number carried twice can't be trusted to name one window.
  if (carriers != 1 || record->pid != pid) return false;
  // Without an expected record, a unique number and the right process are enough.
  if (!expected) return true;
  // A record lacking a title or frame cannot be compared, so it fails instead of passing unproven.
  if (expected->id != windowID || !record->title || !record->frame) return false;
  // Only the record's title is trimmed, so the expected title has to arrive already trimmed to
  // match.
  if (Text::trimmedWhitespaceAndNewlines(*record->title) != expected->title) return false;
  const Rect& a = *record->frame;
  const Rect& b = expected->frame;
  // The tolerance is inclusive: for an expected x of 100, a record at 102 passes and one at 102.5
  // fails.
  auto near = [](double x, double y) { return std::fabs(x - y) <= frameTolerance; };
  return near(a.minX(), b.minX()) && near(a.minY(), b.minY()) && near(a.size.width, b.size.width) &&
         near(a.size.height, b.size.height);
}

// --- Start

void ColdSpaceActivation::activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                                  uint32_t windowID, const std::optional<ColdWindowCandidate>& expected,
                                                  const std::optional<std::string>& expectedDocument,
                                                  ColdWindowAction action, Resolution completion) {
  // Comes before the checks, so an earlier activation is cancelled even when this request is then
  // refused.
  host_.cancelPendingActivation();

  // Collects every precondition in one place and yields null on the first that fails, before any
  // gate is stored or desktop switched.
  auto checked = [&]() -> std::shared_ptr<Run> {
    if (host_.active() || windowID == 0 || process.pid < 1) return nullptr;
    if (!app || app->processIdentifier() != process.pid || app->isTerminated()) return nullptr;
    if (!ProcessIdentityResolver::isCurrent(platform_.kernel, process)) return nullptr;
    if (!platform_.spaceReader) return nullptr;
    auto snapshot = screenWindowSnapshot(platform_.windowServer);
    if (!snapshot || !windowServerCheckPasses(*snapshot, windowID, process.pid, expected)) return nullptr;
    const SpaceMembershipReader& reader = *platform_.spaceReader;
    auto spaces = reader.spaces(windowID);
    // A window on several desktops, or on none, gives no single desktop to bring forward.
    if (!spaces || spaces->size() != 1) return nullptr;
    const uint64_t target = *spaces->begin();
    // The window has moved since the caller recorded it, so the recorded choice no longer applies.
    if (expected && expected->desktop != target) return nullptr;
    auto layout = reader.spaces(switchableSpaceTypes());
    if (!layout) return nullptr;
    // Counts the displays whose switchable desktops include the target. Zero means it cannot be
    // switched to, and two or more would leave the display ambiguous.
    const auto showing = std::count_if(layout->begin(), layout->end(), [&](const DesktopSpaces& display) {
      return std::find(display.spaces.begin(), display.spaces.end(), target) != display.spaces.end();
    });
    if (showing != 1) return nullptr;
    return std::make_shared<Run>(
        Run{app, process, windowID, expected, expectedDocument, action, reader, target, nullptr, Uuid(), Uuid()});
  };
  auto run = checked();
  if (!run) {
    // A caller with a completion gets an empty result instead of a toast. It is posted so that it
    // does not run inside the caller's own call.
    if (completion) {
      executors_.main.post([completion = std::move(completion)] { completion(std::nullopt); });
    } else {
      host_.showStatusToast(ColdSpaceTexts::unverified);
    }
    return;
  }

  // Kept on the object and not in the run, so that taking it also clears it and it can be called
  // at most once.
  coldWorkspaceResolution_ = std::move(completion);
  run->gate = std::make_shared<WindowActivationGate>();
  run->generation = host_.activationGeneration();
  run->session = host_.sessionID();
  host_.setActivationGate(run->gate);
  // The closure keeps the run alive but not this object, so destroying the activation drops the
  // pending start.
  executors_.main.postAfter(startDelay, [weak = weak_from_this(), run] {
    if (auto self = weak.lock()) self->delayedStart(run);
  });
}

// --- Checks shared by the stages

bool ColdSpaceActivation::processHolds(const Run& run) const {
  return !run.app->isTerminated() && ProcessIdentityResolver::isCurrent(platform_.kernel, run.process);
}

// Being on the target among others is not enough: with target 5, the set {5} passes while {5, 7}
// and an unreadable set fail.
bool ColdSpaceActivation::stillExactlyOnTarget(const Run& run) const {
  auto spaces = run.reader.spaces(run.windowID);
  return spaces && spaces->size() == 1 && *spaces->begin() == run.target;
}

bool ColdSpaceActivation::serverCheckHolds(const Run& run) const {
  auto snapshot = screenWindowSnapshot(platform_.windowServer);
  return snapshot && windowServerCheckPasses(*snapshot, run.windowID, run.process.pid, run.expected);
}

// Reads the host and therefore belongs on the main thread; the background search tests only the
// gate. A stale run stops without a message.
bool ColdSpaceActivation::stale(const Run& run) const {
  return run.gate->isCancelled() || host_.activationGeneration() != run.generation ||
         host_.sessionID() != run.session || host_.active();
}

// --- Stages

void ColdSpaceActivation::delayedStart(const std::shared_ptr<Run>& run) {
  if (stale(*run)) return;
  // Repeats the opening checks, since the window or process may have changed during the start
  // delay.
  if (!processHolds(*run) || !stillExactlyOnTarget(*run) || !serverCheckHolds(*run)) {
    return failColdSpaceActivation(*run, ColdSpaceTexts::windowUnavailable);
  }
  // The slot holds the helper from here on, so a refusal below closes it too.
  helperOpen_ = true;
  if (!platform_.helper.open(run->app, run->target)) {
    return failColdSpaceActivation(*run, ColdSpaceTexts::desktopUnopened);
  }
  waitForDesktop(run, 0);
}

// Attempts run from 0 to 20 and are shared with the search. If the desktop shows at attempt 5 but
// the window is not found, the next wait is attempt 6, not 0, so alternating failures cannot
// prolong the run.
void ColdSpaceActivation::waitForDesktop(const std::shared_ptr<Run>& run, int attempt) {
  if (stale(*run)) return;
  if (!processHolds(*run)) return failColdSpaceActivation(*run, ColdSpaceTexts::applicationUnavailable);
  // An unreadable answer is treated like a desktop not yet shown and is polled again.
  auto shown = run->reader.activeSpaces();
  if (shown && shown->contains(run->target)) {
    executors_.userInitiated.post([weak = weak_from_this(), run, attempt] {
      if (auto self = weak.lock()) self->searchWindow(run, attempt);
    });
    return;
  }
  if (attempt >= lastAttempt) return failColdSpaceActivation(*run, ColdSpaceTexts::desktopUnopened);
  executors_.main.postAfter(pollInterval, [weak = weak_from_this(), run, attempt] {
    if (auto self = weak.lock()) self->waitForDesktop(run, attempt + 1);
  });
}

// Tells two failures apart: a lost process, window or desktop ends the activation at once, while a
// window merely not found yet goes through `confirm` and may be retried. Both results are posted
// back, because the host may be used only on the main thread.
void ColdSpaceActivation::searchWindow(const std::shared_ptr<Run>& run, int attempt) {
  std::weak_ptr<ColdSpaceActivation> weak = weak_from_this();
  // A cancelled gate makes the failure silent: the main thread drops it.
  if (run->gate->isCancelled() || !processHolds(*run) || !stillExactlyOnTarget(*run) || !serverCheckHolds(*run)) {
    executors_.main.post([weak, run] {
      if (auto self = weak.lock()) self->failColdSpaceActivation(*run, ColdSpaceTexts::windowUnavailable);
    });
    return;
  }
  SearchResult result = findAndProve(*run);
  executors_.main.post([weak, run, result, attempt] {
    if (auto self = weak.lock()) self->confirm(run, result, attempt);
  });
}

ColdSpaceActivation::SearchResult ColdSpaceActivation::findAndProve(const Run& run) const {
  SearchResult result;
  const int32_t pid = run.process.pid;
  auto read = readAccessibleWindows(platform_.accessibility, pid, messagingTimeout);
  // A failed read becomes an empty list, so nothing is found and the attempt can be repeated.
  const std::vector<AXElementRef> windows = read.windows.value_or(std::vector<AXElementRef>{});

  std::vector<size_t> kept;
  for (size_t i = 0; i < windows.size(); ++i) {
    if (SpaceWindowIdentity::resolve(platform_.accessibility, windows[i]) == run.windowID) kept.push_back(i);
  }
  // Two elements resolving to the same window number leave `found` empty, because neither can be
  // preferred.
  if (kept.size() == 1) result.found = windows[kept.front()];

  if (result.found) {
    // Confirms that the element belongs to the expected process and is really a window, not
    // another kind of element. A failed read of either attribute leaves the proof false.
    auto owner = result.found->pid();
    auto role = result.found->copyAttribute(ax::role);
    result.roleProof = owner.ok() && *owner == pid && role.ok() && role->string() && *role->string() == ax::windowRole;
  }

  // With no expected document there is nothing to disprove, so this proof is granted.
  if (!run.expectedDocument) {
    result.documentProof = true;
  } else if (result.found) {
    // Every window must show a readable document, and exactly one of them the
    // expected one: that one must be the found window.
    std::vector<std::optional<std::string>> documents;
    documents.reserve(windows.size());
    for (const auto& window : windows) {
      auto shown = documentOf(*window);
      documents.push_back(shown ? comparableDocumentURL(*shown) : std::nullopt);
    }
    // May be empty when the URL has no comparable form. The test of `expected` below is then
    // essential, since an empty value would equal the empty entries of unreadable windows.
    const auto expected = comparableDocumentURL(*run.expectedDocument);
    const bool allRead = std::all_of(documents.begin(), documents.end(), [](const auto& d) { return d.has_value(); });
    const auto matches = std::count(documents.begin(), documents.end(), expected);
    // For expected A, the documents [A, B] pass if the found window shows A; [A, B, A] fails on
    // two matches and [A, none] on the unread one. Indexing `kept` is valid because a found window
    // means it holds exactly one entry.
    result.documentProof = expected && allRead && matches == 1 && documents[kept.front()] == expected;
  }
  return result;
}

// Judges the search on the main thread and checks process and desktop again, because either may
// have changed while the search ran in the background.
void ColdSpaceActivation::confirm(const std::shared_ptr<Run>& run, const SearchResult& result, int attempt) {
  if (stale(*run)) return;
  bool success = result.roleProof && result.documentProof && result.found && processHolds(*run);
  if (success) {
    auto shown = run->reader.activeSpaces();
    success = shown && shown->contains(run->target) && stillExactlyOnTarget(*run);
  }
  if (success) {
    // Gate and helper are released before the action; clearing the gate afterwards would wipe out
    // one that the action had stored.
    host_.setActivationGate(nullptr);
    closeColdSpaceHelper();
    act(*run, result.found);
    return;
  }
  if (attempt >= lastAttempt) return failColdSpaceActivation(*run, ColdSpaceTexts::windowNotFound);
  // Returns to the desktop check rather than straight to the search, as the desktop may have gone
  // out of view meanwhile.
  executors_.main.postAfter(pollInterval, [weak = weak_from_this(), run, attempt] {
    if (auto self = weak.lock()) self->waitForDesktop(run, attempt + 1);
  });
}

// Builds the row the host expects from the proven element and the captured identity, then
// dispatches the requested action. The title prefers the expected record, then a non-empty
// application name, then a fixed word.
void ColdSpaceActivation::act(const Run& run, const AXElementRef& element) {
  WindowItem row;
  row.app = run.app;
  row.window = element;
  if (run.expected) {
    row.title = run.expected->title;
  } else if (auto name = run.app->localizedName(); name && !name->empty()) {
    row.title = *name;
  } else {
    row.title = "Window";
  }
  row.processIdentity = run.process;
  row.serverWindowID = run.windowID;

  using Kind = ColdWindowAction::Kind;
  const ColdWindowAction& action = run.action;
  switch (action.kind) {
    case Kind::move:
      host_.moveWindowSpace(row, action.direction, action.destination, action.layout, action.source);
      break;
    case Kind::activate: host_.activate(row); break;
    case Kind::resolve:
      // Taking the completion clears it before the call, so a new request made from inside it can
      // store its own.
      if (auto completion = takeColdWorkspaceResolution()) completion(row);
      break;
    case Kind::close: host_.closeWindow(row); break;
    case Kind::minimize: host_.performWindowAction(WindowAction::minimize, row); break;
    case Kind::toggleFullScreen: host_.performWindowAction(WindowAction::toggleFullScreen, row); break;
    case Kind::zoom: host_.performWindowAction(WindowAction::zoom, row); break;
  }
}

// Ends a run once. The stale test comes first, so an overtaken run cannot close the helper or
// consume the completion of a newer one; cancelling the gate then makes any later step of this run
// stale.
void ColdSpaceActivation::failColdSpaceActivation(const Run& run, const std::string& message) {
  if (stale(run)) return;
  run.gate->cancel();
  host_.setActivationGate(nullptr);
  closeColdSpaceHelper();
  if (auto completion = takeColdWorkspaceResolution()) {
    completion(std::nullopt);
  } else {
    host_.showStatusToast(message);
  }
}

void ColdSpaceActivation::closeColdSpaceHelper() {
  // The flag is cleared before the call, so repeated or nested calls close the helper once, and
  // calls with no open helper do nothing.
  if (std::exchange(helperOpen_, false)) platform_.helper.close();
}

std::shared_ptr<SpaceServices::DisplayMoveRequest> ColdSpaceActivation::startDisplayMove(
    std::function<void(double, std::function<void()>)> schedule, const Rect& destination,
    const DisplayMovePolicy& policy, DisplayMoveFunctions functions,
    std::function<void(DisplayMoveOutcome)> completion) {
  // Starting a move needs the screens; the null return tells the caller that no completion will
  // come.
  if (!platform_.screens) return nullptr;
  DisplayMoveCoordinator coordinator(std::move(schedule));
  DisplayMoveCoordinator::Operations operations;
  // The starting frame and the frame of every check are the same read.
  operations.frame = functions.readFrame;
  // Must stay after the copy into `frame`, because this line moves the function away.
  operations.readFrame = std::move(functions.readFrame);
  operations.destinationValid = std::move(functions.destinationValid);
  operations.setPosition = std::move(functions.setPosition);
  return coordinator.startAsync(destination, policy, std::move(operations), std::move(completion));
}

std::optional<Rect> ColdSpaceActivation::displayBounds(uint32_t displayID) const {
  // Display number 0 is rejected outright, so it never counts as online even if a screen were to
  // carry it.
  if (!platform_.screens || displayID == 0) return std::nullopt;
  for (const auto& screen : platform_.screens->screens()) {
    if (screen.id == displayID) return screen.bounds;
  }
  return std::nullopt;
}

}  // namespace velkor
