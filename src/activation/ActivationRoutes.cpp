/*
 * Carries out an activation that needs more than raising a window in place: opening the row's
 * application, reaching a window on another Space, checking first whether a window is on a visible
 * Space, and moving an activated window to the switcher's display. The desktop check and the
 * other-Space route both lead back into `activate`, directly or through `handOverToSpaces`.
 * Replies that arrive later are tied to the activation generation they started with; a changed
 * generation makes them end silently. The routes also compare the session and stop if the switcher
 * has become active again.
 */
#include "activation/ActivationController.h"
#include "activation/ActivationTexts.h"
#include "model/AccessibleWindowReaders.h"

namespace velkor {

// --- Application route

void ActivationController::applicationRoute(const WindowItem& row, OnOutcome onOutcome, const Uuid& generation) {
  if (!check_.rowIsCurrent(row)) {
    toast(ActivationTexts::applicationUnavailable);
    if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
    return;
  }
  // Unhiding comes before either way of opening, so it applies to the launch and to the plain
  // `activate` used when the application has no bundle path.
  row.app->unhide();
  auto bundle = row.app->bundlePath();
  if (!bundle) {
    row.app->activate(ActivationOptions{});
    return;
  }
  LaunchRequest request;
  request.applicationPath = *bundle;
  request.activate = true;
  auto opened = platform_.launcher.launchApplication(request);
  if (opened) return;
  auto s = switcher();
  const Uuid session = s ? s->session().sessionID : Uuid();
  std::weak_ptr<ActivationController> weak = weak_from_this();
  // The failure is reported in a later main-thread turn and only if nothing has moved on since:
  // the same generation, the same session, and a switcher that is not active. Otherwise the toast
  // would speak about a choice the user has already left behind.
  executors_.main.post([weak, generation, session] {
    auto self = weak.lock();
    if (!self) return;
    auto s = self->switcher();
    if (!s || self->state.activationGeneration != generation || s->session().sessionID != session || s->active())
      return;
    self->toast(ActivationTexts::openFailed);
  });
}

// --- Other-Space route

void ActivationController::otherSpaceRoute(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed,
                                           OnOutcome onOutcome) {
  if (!row.processIdentity) {
    toast(ActivationTexts::windowUnavailable);
    if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
    return;
  }
  // `coldCandidate` is dereferenced without a check, so a row may only take this route when it
  // carries one.
  handOverToSpaces(row, row.coldCandidate->id, row.coldCandidate, moveToSwitcherDisplay, std::move(onConfirmed),
                   std::move(onOutcome));
}

// Asks the Spaces area to show the window's Space and continues with the row it resolves.
// `row.processIdentity` must be set, because it is dereferenced for the call. `expected` is the
// candidate the row came with, or none when the desktop check found the window elsewhere.
void ActivationController::handOverToSpaces(const WindowItem& row, uint32_t windowID,
                                            const std::optional<ColdWindowCandidate>& expected,
                                            bool moveToSwitcherDisplay, OnConfirmed onConfirmed, OnOutcome onOutcome) {
  auto s = switcher();
  const Uuid session = s ? s->session().sessionID : Uuid();
  // The hand-over renews the generation itself, so the cell is rewritten once
  // the call returns.
  auto cell = std::make_shared<Uuid>(state.activationGeneration);
  std::weak_ptr<ActivationController> weak = weak_from_this();
  // Compares against the shared cell rather than a captured value, because the generation valid
  // for this reply is known only after the hand-over returns. A reply without a row ends as
  // unverified with a toast.
  SpaceServices::Resolution resolution = [weak, cell, session, moveToSwitcherDisplay, onConfirmed,
                                          onOutcome](std::optional<WindowItem> resolved) {
    auto self = weak.lock();
    if (!self) return;
    auto s = self->switcher();
    if (!s || self->state.activationGeneration != *cell || s->session().sessionID != session || s->active()) return;
    if (!resolved) {
      self->toast(ActivationTexts::desktopOpenFailed);
      if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
      return;
    }
    // The last argument turns the desktop check off, so a resolved row is not sent through that
    // check a second time.
    self->activate(*resolved, moveToSwitcherDisplay, onConfirmed, onOutcome, false);
  };
  if (peers_.spaces) {
    peers_.spaces->activateColdSpaceWindow(row.app, *row.processIdentity, windowID, expected, std::nullopt,
                                           ColdWindowAction::resolve, resolution);
  } else {
    // Without the Spaces area the Space can't be shown: the same answer as a
    // failed check there, a resolution without a row.
    cancelPendingActivation();
    // Posted, not called directly: the resolution must run after the cell below has taken the
    // renewed generation. Run inside this call, it would still find the old value and drop its own
    // answer.
    executors_.main.post([resolution] { resolution(std::nullopt); });
  }
  *cell = state.activationGeneration;
}

// --- Desktop check

void ActivationController::desktopCheck(const WindowItem& row, bool moveToSwitcherDisplay, OnConfirmed onConfirmed,
                                        OnOutcome onOutcome, const Uuid& generation) {
  // The gate is shared between the state and the job, so a cancellation on the main thread can
  // skip the remaining Space reads and also stops the reply.
  auto gate = std::make_shared<WindowActivationGate>();
  state.activationGate = gate;
  auto s = switcher();
  const Uuid session = s ? s->session().sessionID : Uuid();
  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  // A copy: the reader holds only its source, and the job may outlive this object.
  const std::optional<SpaceMembershipReader> reader = platform_.spaceReader;
  // The caller must have made sure that the row has a server window ID.
  const uint32_t windowID = *row.serverWindowID;
  // Captures everything by copy, with the controller only as a weak pointer. Using a member in
  // here would capture `this` unprotected, although the job may outlive it.
  executors_.userInitiated.post([=] {
    std::optional<SpaceIdSet> spaces;
    std::optional<SpaceIdSet> shown;
    if (!gate->isCancelled() && reader.has_value()) spaces = reader->spaces(windowID);
    if (!gate->isCancelled() && reader.has_value()) shown = reader->activeSpaces();
    bool needsOtherSpace = false;
    // Only a clear answer counts as another Space: exactly one Space for the window, and that one
    // not among the active ones. A window on {5} with {3, 7} active needs the other route; a
    // window on {3, 5} does not. A failed or skipped read leaves the flag false, so the window is
    // activated in place.
    if (spaces && spaces->size() == 1 && shown) needsOtherSpace = !shown->contains(*spaces->begin());
    main->post([=] {
      auto self = weak.lock();
      if (!self) return;
      auto s = self->switcher();
      if (gate->isCancelled() || self->state.activationGeneration != generation || !s ||
          s->session().sessionID != session || s->active()) {
        return;
      }
      self->state.activationGate.reset();
      // The row is checked again because its process may have ended while the Space reads ran.
      if (!self->check_.rowIsCurrent(row)) {
        self->toast(ActivationTexts::windowUnavailable);
        if (onOutcome) onOutcome(WindowActivationOutcome::unverified);
        return;
      }
      if (!needsOtherSpace) {
        self->activate(row, moveToSwitcherDisplay, onConfirmed, onOutcome, false);
        return;
      }
      self->handOverToSpaces(row, windowID, std::nullopt, moveToSwitcherDisplay, onConfirmed, onOutcome);
    });
  });
}

// --- Move to the switcher's display

void ActivationController::moveActivatedWindowIfRequested(const WindowItem& row) {
  if (!row.window) return;
  if (!peers_.switcher || !peers_.switcher->moveToSwitcherDisplayEnabled()) return;
  auto s = switcher();
  if (!s) return;
  const auto screens = platform_.screens.screens();
  auto byID = [&](const std::string& id) { return screenWithDisplayID(screens, id); };
  std::optional<Screen> target;
  const auto choice = s->settings().stringValue("displayID");
  // A remembered display that is no longer found ends the move with a toast instead of falling
  // back to another display. With this setting but no remembered ID, the choice falls through to
  // the panel's own screen below.
  if (choice == "__front_window__" && s->display().sessionFrontWindowDisplayID) {
    target = byID(*s->display().sessionFrontWindowDisplayID);
    if (!target) return toast(ActivationTexts::displayGone);
  } else if (s->settings().stringValue("displayID") == "__all__" && s->display().interactionDisplayID) {
    target = byID(*s->display().interactionDisplayID);
    if (!target) return toast(ActivationTexts::displayGone);
  } else {
    if (peers_.panel) target = peers_.panel->switcherScreen();
    if (!target) return toast(ActivationTexts::displayUnidentified);
  }
  if (target->id == 0) return toast(ActivationTexts::displayUnidentified);
  // Without the Spaces area there is no coordinator to place the window.
  if (!peers_.spaces) return;
  const uint32_t displayID = target->id;
  // Taken once at the start; `destinationValid` compares later readings with it, so a display that
  // is rearranged or resized during the move no longer counts as the destination. Bounds that
  // could not be read here make that test fail throughout.
  const auto bounds = peers_.spaces->displayBounds(displayID);
  const Uuid generation = state.activationGeneration;
  // In the window server's coordinates, where the window's position is set
  // and read back. Without a screen list the target's frame stands for the
  // primary's.
  const ScreenSpace space =
      screens.empty() ? ScreenSpace(Rect{{0, 0}, {0, target->frame.maxY()}}) : platform_.screens.space();
  const Rect destination = space.toServer(target->visibleFrame);

  // Each move gets a queue of its own, so its steps run one after another without mixing with
  // those of another move.
  auto queue = executors_.serialQueue("velkor.display-move." + Uuid::random().text());
  auto schedule = [queue](double delay, std::function<void()> work) {
    if (delay <= 0) {
      queue->post(std::move(work));
    } else {
      queue->postAfter(delay, std::move(work));
    }
  };
  // The step functions hold copies and plain pointers instead of the controller. The Accessibility
  // object and the Spaces area must therefore outlive a running move.
  ProcessCheck check = check_;
  Accessibility* accessibility = &platform_.accessibility;
  SpaceServices* spaces = peers_.spaces;
  SpaceServices::DisplayMoveFunctions functions;
  // The window is verified before each read and each change, since it may have gone between two
  // steps. Both functions answer none when that check fails. `*row.window` is non-null here
  // because of the test at the top.
  functions.readFrame = [check, accessibility, row]() -> std::optional<Rect> {
    if (!check.windowIsCurrent(row, *accessibility)) return std::nullopt;
    return accessibleFrame(*row.window);
  };
  functions.destinationValid = [spaces, displayID, bounds] {
    return spaces->displayOnline(displayID) && bounds && spaces->displayBounds(displayID) == bounds;
  };
  functions.setPosition = [check, accessibility, row](Point origin) -> std::optional<bool> {
    if (!check.windowIsCurrent(row, *accessibility)) return std::nullopt;
    if (row.window->setAttribute(ax::position, AXValue(origin)) != AXError::success) return std::nullopt;
    return true;
  };
  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  // May be called on any thread, so it only posts. This also places the reset after the assignment
  // of `displayMoveRequest` below, even if the move finishes before `startDisplayMove` returns.
  auto completion = [weak, main, generation](SpaceServices::DisplayMoveOutcome outcome) {
    main->post([weak, generation, outcome] {
      auto self = weak.lock();
      // With a newer generation the stored request may belong to a later move, so an outdated
      // outcome must neither clear it nor show a toast.
      if (!self || self->state.activationGeneration != generation) return;
      self->state.displayMoveRequest.reset();
      using O = SpaceServices::DisplayMoveOutcome;
      switch (outcome) {
        case O::confirmed:
        case O::cancelled: break;
        case O::rejected:
        case O::notAtRequestedPosition: self->toast(ActivationTexts::moveRejected); break;
        case O::destinationChanged: self->toast(ActivationTexts::displayChanged); break;
        case O::unableToPlan:
        case O::unverified:
        case O::invalidPolicy: self->toast(ActivationTexts::moveUnconfirmed); break;
      }
    });
  };
  state.displayMoveRequest = peers_.spaces->startDisplayMove(
      schedule, destination, SpaceServices::DisplayMovePolicy{3, 0.15}, std::move(functions), completion);
}

}  // namespace velkor
