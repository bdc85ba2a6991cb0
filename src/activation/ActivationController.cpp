#include "activation/ActivationController.h"

#include "activation/ActivationTexts.h"
#include "model/AccessibleWindowReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

// The search document memory reads these of the controller.
class ActivationController::DocumentSwitcher final : public SearchDocumentSwitcher {
 public:
  explicit DocumentSwitcher(ActivationController& owner) : owner_(owner) {}
  bool documentMemoryEnabled() const override {
    auto s = owner_.switcher();
    if (!s) return false;
    const auto& settings = s->settings();
    return settings.featureEnabled(FeatureId::search) && settings.boolValue(SettingsKey::rememberChoices) &&
           settings.boolValue(SettingsKey::persistDocuments);
  }
  Uuid searchPersistenceGeneration() const override {
    return owner_.peers_.switcher ? owner_.peers_.switcher->searchPersistenceGeneration() : Uuid();
  }
  Uuid sessionID() const override {
    auto s = owner_.switcher();
    return s ? s->session().sessionID : Uuid();
  }
  bool sessionOpen() const override { return owner_.sessionOpen(); }
  std::string locale() const override { return owner_.peers_.switcher ? owner_.peers_.switcher->locale() : "en"; }

 private:
  ActivationController& owner_;
};

class ActivationController::DocumentProbe final : public SearchDocumentProbe {
 public:
  DocumentProbe(ProcessCheck check) : check_(check) {}
  bool isSameProcess(const WindowItem& row) override { return check_.rowIsCurrent(row); }
  WorkspaceDocumentCapture::Result readDocument(const WindowItem& row) override {
    if (!row.window) return WorkspaceDocumentCapture::Unverified{};
    return inspectAccessibleDocument(*row.window);
  }

 private:
  ProcessCheck check_;
};

std::shared_ptr<ActivationController> ActivationController::create(ActivationPlatform platform, Executors executors,
                                                                   ActivationPeers peers, Preferences& preferences) {
  auto controller =
      std::make_shared<ActivationController>(Passkey{}, std::move(platform), std::move(executors), peers, preferences);
  controller->watchFrontmostApplication();
  return controller;
}

ActivationController::ActivationController(Passkey, ActivationPlatform platform, Executors executors,
                                           ActivationPeers peers, Preferences& preferences)
    : platform_(std::move(platform)),
      executors_(std::move(executors)),
      peers_(peers),
      preferences_(preferences),
      check_(platform_.kernel, platform_.workspace),
      documentSwitcher_(std::make_unique<DocumentSwitcher>(*this)) {
  documentRecorder_ = SearchDocumentRecorder::create(
      preferences_, *documentSwitcher_, std::make_shared<DocumentProbe>(check_), executors_.utility, executors_.main);
}

ActivationController::~ActivationController() { platform_.workspace.unsubscribe(frontmostSubscription_); }

void ActivationController::watchFrontmostApplication() {
  std::weak_ptr<ActivationController> weak = weak_from_this();
  frontmostSubscription_ =
      platform_.workspace.subscribe(WorkspaceNotification::didActivateApplication, [weak](const WorkspaceEvent& event) {
        if (auto self = weak.lock()) self->frontmostApplicationChanged(event.application);
      });
}

bool ActivationController::sessionOpen() const {
  auto s = switcher();
  return s && s->active();
}

void ActivationController::toast(const std::string& message) {
  if (auto s = switcher()) {
    s->showStatusToast(message);
  } else if (peers_.panel) {
    peers_.panel->showStatusToast(message);
  }
}

void ActivationController::endSession() {
  if (auto s = switcher()) s->setActive(false);
  if (peers_.panel) peers_.panel->orderOutPanel();
}

std::optional<bool> ActivationController::targetIsFrontmost(const WindowItem& row) const {
  auto front = platform_.workspace.frontmostApplication();
  if (!front) return std::nullopt;
  // An application without a process number is told apart by object only.
  if (front->processIdentifier() < 1) return front == row.app;
  return front->processIdentifier() == row.pid();
}

// --- Cancellation

void ActivationController::cancelPendingActivation() {
  state.activationGeneration = Uuid::random();
  if (auto gate = std::exchange(state.safariActivationGate, nullptr)) gate->cancel();
  if (peers_.spaces) peers_.spaces->closeColdSpaceHelper();
  if (auto gate = std::exchange(state.spaceMoveGate, nullptr)) gate->cancel();
  if (auto gate = std::exchange(state.activationGate, nullptr)) gate->cancel();
  if (auto request = std::exchange(state.activationRequest, nullptr)) {
    request->finish(WindowActivationOutcome::cancelled);
  }
  if (peers_.spaces) {
    if (auto resolution = peers_.spaces->takeColdWorkspaceResolution()) {
      executors_.main.post([resolution] { resolution(std::nullopt); });
    }
  }
}

bool ActivationController::moveToSwitcherDisplayEnabled() const {
  return peers_.switcher && peers_.switcher->moveToSwitcherDisplayEnabled();
}

void ActivationController::cancelDisplayMove() {
  if (auto request = std::exchange(state.displayMoveRequest, nullptr)) request->cancel();
}

// --- Common start

void ActivationController::activate(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed,
                                    OnOutcome onOutcome, bool checkDesktop) {
  if (!row.app) {
    if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
    return;
  }
  if (row.coldCandidate) {
    otherSpaceRoute(row, moveToSwitcherDisplay, std::move(onConfirmed), std::move(onOutcome));
    return;
  }
  cancelDisplayMove();
  cancelPendingActivation();
  const Uuid generation = state.activationGeneration;
  if (!row.window) {
    applicationRoute(row, std::move(onOutcome), generation);
    return;
  }
  if (!check_.rowIsCurrent(row)) {
    toast(ActivationTexts::windowUnavailable);
    if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
    return;
  }
  if (checkDesktop && row.processIdentity && row.serverWindowID) {
    desktopCheck(row, moveToSwitcherDisplay, std::move(onConfirmed), std::move(onOutcome), generation);
    return;
  }
  windowRoute(row, moveToSwitcherDisplay, std::move(onConfirmed), std::move(onOutcome), generation);
}

// --- Window route

struct ActivationController::WindowRun {
  WindowItem row;
  bool moveToSwitcherDisplay = false;
  OnConfirmed onConfirmed;
  OnOutcome onOutcome;
  WindowActivationGateRef gate;
  Uuid generation;
  AXElementRef appElement;
  // Main thread only.
  RunningApplicationRef previousFrontmost;
  // Set once the target's application has been seen in front.
  bool targetCameForward = false;
  // Whether the application's focused window was the target when last heard
  // of, and whether it has been so while the application was in front: then
  // the window work has landed.
  bool focusOnTarget = false;
  bool targetHeldFocus = false;
  bool firstPassDone = false;
  // Tells the application's focused-window changes; installed by the first pass.
  AXObserverRef focusObserver;
  std::optional<ActivationObservation> lastObservation;
  // Observation jobs only (they run one after another).
  std::optional<bool> takesNoInput;
};

void ActivationController::windowRoute(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed,
                                       OnOutcome onOutcome, const Uuid& generation) {
  auto run = std::make_shared<WindowRun>();
  run->row = row;
  run->moveToSwitcherDisplay = moveToSwitcherDisplay;
  run->onConfirmed = std::move(onConfirmed);
  run->onOutcome = std::move(onOutcome);
  run->generation = generation;
  run->gate = std::make_shared<WindowActivationGate>();
  state.activationGate = run->gate;
  // Creating the element and setting its time-out send nothing to the application.
  run->appElement = platform_.accessibility.applicationElement(row.pid());
  run->appElement->setMessagingTimeout(messagingTimeout);
  row.window->setMessagingTimeout(messagingTimeout);

  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  WindowActivationCoordinator coordinator;
  coordinator.schedule = [main](double delay, WindowActivationCoordinator::Work work) {
    main->postAfter(delay, std::move(work));
  };
  auto begin = [weak, run](std::function<void()> continuation) {
    auto self = weak.lock();
    if (!self) return;
    run->previousFrontmost = self->platform_.workspace.frontmostApplication();
    run->targetCameForward = self->targetIsFrontmost(run->row) == true;
    run->row.app->unhide();
    run->row.app->activate(ActivationOptions{.through = run->row.serverWindowID});
    self->windowPass(run, false, [weak, run, continuation] {
      auto self = weak.lock();
      if (self && run->moveToSwitcherDisplay && self->initialFocusPermits(*run)) {
        self->moveActivatedWindowIfRequested(run->row);
      }
      run->firstPassDone = true;
      if (self && run->targetHeldFocus) self->tellFocusHeld(*run);
      continuation();
    });
  };
  auto observe = [weak, run](std::function<void(ActivationObservation)> deliver) {
    if (auto self = weak.lock()) self->observe(run, std::move(deliver));
  };
  auto retry = [weak, run](std::function<void()> done) {
    auto self = weak.lock();
    // The look found another window in focus after the target held it: the
    // notice of that change may still be on its way.
    if (self && run->targetHeldFocus && run->lastObservation && run->lastObservation->focused == false) {
      self->endOnUsersChoice(*run);
      return done();
    }
    if (self && self->targetIsFrontmost(run->row) == true) {
      self->windowPass(run, true, std::move(done));
    } else {
      done();
    }
  };
  auto completion = [weak, run, main](WindowActivationOutcome outcome) {
    main->post([weak, run, outcome] {
      if (auto self = weak.lock()) self->complete(run, outcome);
    });
  };
  windowRun_ = run;
  auto request = coordinator.start(maxAttempts, begin, observe, retry, completion);
  // A completion that already ran (a synchronous finish) has cleared nothing yet:
  // it is queued, so storing the request here is always right.
  if (request->phase() != WindowActivationRequest::Phase::finished()) state.activationRequest = request;
}

bool ActivationController::blocked(const WindowRun& run) const {
  return run.gate->isCancelled() || state.activationGeneration != run.generation || sessionOpen();
}

bool ActivationController::initialFocusPermits(const WindowRun& run) const {
  if (blocked(run) || !check_.rowIsCurrent(run.row)) return false;
  if (targetIsFrontmost(run.row) == true) return true;
  auto front = platform_.workspace.frontmostApplication();
  return front && run.previousFrontmost && front == run.previousFrontmost;
}

bool ActivationController::mayContinue(const std::shared_ptr<WindowRun>& run, bool retry) const {
  if (!retry) return initialFocusPermits(*run);
  return !blocked(*run) && check_.rowIsCurrent(run->row) && targetIsFrontmost(run->row) == true;
}

void ActivationController::windowPass(const std::shared_ptr<WindowRun>& run, bool retry,
                                      std::function<void()> completion) {
  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  ProcessCheck check = check_;
  Accessibility* accessibility = &platform_.accessibility;
  executors_.userInitiated.post([weak, run, retry, completion, main, check, accessibility] {
    auto stop = [&] { main->post(completion); };
    auto checks = [&] {
      if (run->gate->isCancelled() || !check.rowIsCurrent(run->row)) return false;
      return main->invokeSyncOr(false, [weak, run, retry] {
        auto self = weak.lock();
        return self && self->mayContinue(run, retry);
      });
    };
    const AXElementRef& window = run->row.window;
    if (!checks()) return stop();
    // Watched before the read below, so that no later change goes unheard.
    if (!retry) watchFocus(run, accessibility, weak, main);
    auto focused = run->appElement->copyAttribute(ax::focusedWindow);
    if (!retry && focused) {
      const bool onTarget = axEqual(focused.value().element(), window);
      main->post([weak, run, onTarget] {
        if (auto self = weak.lock()) self->focusHeard(run, onTarget);
      });
    }
    if (focused) {
      if (auto element = focused.value().element(); element && !axEqual(element, window)) {
        auto modal = element->copyAttribute(ax::modal);
        // A dialog of the application stays in front; the loop reports it.
        if (modal && modal.value().boolean() == true) return stop();
      }
    }
    if (!checks()) return stop();
    window->setAttribute(ax::minimized, AXValue(false));
    if (!checks()) return stop();
    window->performAction(ax::raiseAction);
    if (!checks()) return stop();
    run->appElement->setAttribute(ax::focusedWindow, AXValue(window));
    main->post([weak, run, retry, completion] {
      auto self = weak.lock();
      if (self && !retry && self->initialFocusPermits(*run) && self->targetIsFrontmost(run->row) == false) {
        run->row.app->activate(ActivationOptions{.through = run->row.serverWindowID});
      }
      completion();
    });
  });
}

// Another application in front after the target's came forward is the user's
// choice (also when they then come back to another window of the target's): the
// run ends without pulling its window back over that choice and without a word.
// An application without a process number is told apart by object only and
// never counts as such a choice.
void ActivationController::frontmostApplicationChanged(const RunningApplicationRef& app) {
  auto run = windowRun_.lock();
  if (!run || !app || blocked(*run) || state.activationGate != run->gate) return;
  // The event's own application: the frontmost one may have changed again since.
  if (app->processIdentifier() < 1 ? app == run->row.app : app->processIdentifier() == run->row.pid()) {
    run->targetCameForward = true;
    focusHeard(run, run->focusOnTarget);
    return;
  }
  if (!run->targetCameForward || app->processIdentifier() < 1) return;
  endOnUsersChoice(*run);
}

void ActivationController::watchFocus(const std::shared_ptr<WindowRun>& run, Accessibility* accessibility,
                                      const std::weak_ptr<ActivationController>& weak, MainLoop* main) {
  std::weak_ptr<WindowRun> weakRun = run;
  auto created = accessibility->createObserver(
      run->row.pid(), [weak, weakRun](AXObserver&, const AXElementRef& window, const std::string&) {
        auto self = weak.lock();
        auto r = weakRun.lock();
        if (self && r && window) self->focusHeard(r, axEqual(window, r->row.window));
      });
  AXError error = created.ok() ? AXError::success : created.error();
  if (created.ok() && *created) error = (*created)->addNotification(run->appElement, ax::focusedWindowChanged);
  if (error == AXError::success && created.ok() && *created) {
    (*created)->schedule();
    main->post([run, observer = *created] { run->focusObserver = observer; });
    return;
  }
  // Without the notices the run goes on as before: each look decides alone.
  main->post([weak, error] {
    auto self = weak.lock();
    if (auto s = self ? self->switcher() : nullptr)
      s->writeDiagnostic(std::string("Velkor window focus: not heard (") + axErrorName(error) + ")\n");
  });
}

// Once the target has held the focus with its application in front, the window
// work has landed: another window of the application focused after that is a
// later choice (the user's click, the window manager's, a pager's), which the
// run leaves alone and ends on without a word. Before that, another window in
// focus is the application's own doing, which the next look's re-do mends.
void ActivationController::focusHeard(const std::shared_ptr<WindowRun>& run, bool onTarget) {
  if (blocked(*run) || state.activationGate != run->gate) return;
  run->focusOnTarget = onTarget;
  if (!onTarget && run->targetHeldFocus) return endOnUsersChoice(*run);
  if (run->targetHeldFocus || !onTarget || !run->targetCameForward) return;
  run->targetHeldFocus = true;
  if (run->firstPassDone) tellFocusHeld(*run);
}

// Once the window work is done as well: a choice after this line is the user's
// own, whatever the window work still sends.
void ActivationController::tellFocusHeld(const WindowRun& run) {
  if (blocked(run)) return;
  if (auto s = switcher()) s->writeDiagnostic("Velkor window focus: held by the activated window\n");
}

void ActivationController::endOnUsersChoice(WindowRun& run) {
  // A superseded run's request is finished already; the one stored is another's.
  if (state.activationGate != run.gate) return;
  run.gate->cancel();
  if (auto request = state.activationRequest) request->finish(WindowActivationOutcome::cancelled);
}

void ActivationController::observe(const std::shared_ptr<WindowRun>& run,
                                   std::function<void(ActivationObservation)> deliver) {
  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  ProcessCheck check = check_;
  // A copy: the reader holds only its source, and the job may outlive this object.
  const std::optional<SpaceMembershipReader> reader = platform_.spaceReader;
  executors_.userInitiated.post([weak, run, deliver, main, check, reader] {
    ActivationObservation o;
    if (!check.rowIsCurrent(run->row)) {
      o.frontmost = false;
      main->post([deliver, o] { deliver(o); });
      return;
    }
    const AXElementRef& window = run->row.window;
    if (auto minimized = window->copyAttribute(ax::minimized)) o.minimized = minimized.value().boolean();
    AXElementRef focusedElement;
    if (auto focused = run->appElement->copyAttribute(ax::focusedWindow)) {
      focusedElement = focused.value().element();
      if (focusedElement) o.focused = axEqual(focusedElement, window);
    }
    if (run->row.serverWindowID && reader.has_value()) {
      auto spaces = reader->spaces(*run->row.serverWindowID);
      if (spaces && !spaces->empty()) {
        if (auto shown = reader->activeSpaces()) {
          bool common = false;
          for (auto id : *spaces) common = common || shown->contains(id);
          o.desktopActive = common;
        }
      }
    }
    if (o.focused == false && focusedElement) {
      if (auto modal = focusedElement->copyAttribute(ax::modal)) o.otherWindowIsModal = modal.value().boolean();
    }
    // Read once a run: a window does not change its input model while it is
    // brought forward. Only a shown one can stand in front.
    if (!run->takesNoInput) {
      if (auto noInput = window->copyAttribute(ax::takesNoInput)) run->takesNoInput = noInput.value().boolean();
    }
    o.takesNoInput = run->takesNoInput;
    if (o.takesNoInput == true && o.minimized == false) {
      if (auto front = window->copyAttribute(ax::inFront)) o.inFront = front.value().boolean();
    }
    main->post([weak, run, deliver, o]() mutable {
      auto self = weak.lock();
      if (self) {
        // A window that takes no input is raised but never made active: its
        // application stays where it was, and o.inFront tells instead.
        o.frontmost = self->targetIsFrontmost(run->row);
        run->lastObservation = o;
      } else {
        o.frontmost = std::nullopt;
      }
      deliver(o);
    });
  });
}

namespace {

std::string outcomeName(WindowActivationOutcome outcome) {
  switch (outcome) {
    case WindowActivationOutcome::confirmed: return "confirmed";
    case WindowActivationOutcome::notFrontmost: return "not frontmost";
    case WindowActivationOutcome::blockedByModal: return "blocked by a modal window";
    case WindowActivationOutcome::unverified: return "unverified";
    case WindowActivationOutcome::cancelled: return "cancelled";
  }
  return "unknown";
}

}  // namespace

void ActivationController::complete(const std::shared_ptr<WindowRun>& run, WindowActivationOutcome outcome) {
  // One line for every run, however it ended.
  auto tell = [&](const std::string& how) {
    if (auto s = switcher()) s->writeDiagnostic("Velkor activation: " + how + "\n");
  };
  // Superseded or cancelled: no callback, no toast.
  if (run->focusObserver) run->focusObserver->unschedule();
  if (state.activationGeneration != run->generation) return tell("superseded");
  state.activationRequest.reset();
  state.activationGate.reset();
  tell(outcomeName(outcome));
  const bool open = sessionOpen();
  const WindowItem& row = run->row;
  if (outcome == WindowActivationOutcome::confirmed && !open) {
    if (row.processIdentity && row.serverWindowID && check_.rowIsCurrent(row) && peers_.switcher) {
      peers_.switcher->rememberRecentWindow(*row.processIdentity, *row.serverWindowID, row.window);
      // Confirmed in front without the focus: used all the same.
      if (run->lastObservation && run->lastObservation->takesNoInput == true)
        peers_.switcher->rememberApplicationUse(row.app);
    }
    if (run->onConfirmed) run->onConfirmed();
  }
  if (run->onOutcome) run->onOutcome(open ? WindowActivationOutcome::cancelled : outcome);
  if (open || sessionOpen()) return;
  const auto frontmost = targetIsFrontmost(row);
  const auto front = platform_.workspace.frontmostApplication();
  switch (outcome) {
    case WindowActivationOutcome::notFrontmost:
      if (run->previousFrontmost && front == run->previousFrontmost) toast(ActivationTexts::notFrontmost);
      break;
    case WindowActivationOutcome::unverified:
      if (frontmost == true && run->lastObservation && run->lastObservation->frontmost == true) {
        toast(run->lastObservation->desktopActive == false ? ActivationTexts::desktopNotShown
                                                           : ActivationTexts::unconfirmed);
      }
      break;
    case WindowActivationOutcome::blockedByModal:
      if (frontmost == true) toast(ActivationTexts::modalDialog);
      break;
    case WindowActivationOutcome::confirmed:
    case WindowActivationOutcome::cancelled: break;
  }
}

}  // namespace velkor
