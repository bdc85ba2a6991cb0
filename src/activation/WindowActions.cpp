/*
 * Carries out a window action on a row: it checks the row, ends the switcher session, makes the
 * change in a short deferred step and looks later whether it took effect. A request renews the
 * window-action generation and takes a snapshot of it with the session and activation IDs; later
 * callbacks compare that snapshot and drop out when something newer has begun. Confirmation reads
 * of window attributes run on the utility queue, while judgments and toasts return to the main
 * queue. Callbacks hold weak pointers, so pending work does not keep the object alive.
 */
#include "activation/WindowActions.h"

#include "activation/FullScreenConfirmation.h"
#include "activation/MinimizeConfirmation.h"
#include "activation/WindowActionTexts.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// Lets the deferred step run on a later turn of the main queue, after the dismissal has returned.
constexpr double deferral = 0.01;
// How long a hide or show gets before its single confirming look.
constexpr double confirmDelay = 1.0;
// Caps how long a call on a window may wait for an application that does not answer.
constexpr float messagingTimeout = 0.3f;

// A Boolean, or none when the read failed or gave something else.
std::optional<bool> readFlag(const AXElementRef& element, const char* name) {
  // `element` must not be null. A failed read stays apart from false, so that a toggle does not
  // invert a state it never learned.
  auto value = element->copyAttribute(name);
  if (!value) return std::nullopt;
  return value.value().isBoolean() ? value.value().boolean() : std::nullopt;
}

}  // namespace

// The object must be owned by a shared pointer: without one weak_from_this() is empty and the
// deferred callbacks would do nothing. The host is held by reference and must outlive the object.
std::shared_ptr<WindowActions> WindowActions::create(WindowActionHost& host, WindowActionsPlatform platform,
                                                     Executors executors) {
  return std::make_shared<WindowActions>(Passkey{}, host, platform, std::move(executors));
}

// `probe_` is built from `processCheck_`, so the class must declare `processCheck_` first; members
// are initialized in declaration order, whatever the order written here.
WindowActions::WindowActions(Passkey, WindowActionHost& host, WindowActionsPlatform platform, Executors executors)
    : host_(host),
      platform_(platform),
      executors_(std::move(executors)),
      processCheck_(platform.kernel, platform.workspace),
      probe_{platform.accessibility, platform.windowServer, processCheck_} {}

// The other-Space number takes part in key equality, so for a row that has one, a key made with it
// does not match a key made without it. Keys meant to be compared must use the same flag.
WindowCloseKey WindowActions::closeKey(const WindowItem& item, bool withColdID) {
  WindowCloseKey key;
  key.pid = item.pid();
  key.window = item.window;
  if (withColdID && item.coldCandidate) key.coldID = item.coldCandidate->id;
  key.process = item.processIdentity;
  return key;
}

// Snapshots are taken before dismiss(), so ending the session must leave these three values as
// they are, or the later steps would drop out as outdated.
WindowActions::Generations WindowActions::takeGenerations() const {
  return {windowActionGeneration_, host_.sessionID(), host_.activationGeneration()};
}

bool WindowActions::generationsHold(const Generations& g) const { return takeGenerations() == g; }

void WindowActions::dismiss() {
  // Ending the session leaves the panel on screen, so it is ordered out separately, once the
  // session state is settled.
  host_.endSession();
  sessionDidEnd();
  host_.orderOutPanel();
}

std::optional<std::string> WindowActions::preferenceText(const char* key) const {
  return readString(host_.preferences().get(key));
}

// Guards the late reports: a toast about an earlier action must not appear once another action,
// activation or session has begun, or when the row's process is no longer the one acted on.
bool WindowActions::sameAction(const Generations& g, const WindowItem& row) const {
  return generationsHold(g) && !host_.active() && rowIsCurrent(row);
}

// ---------------------------------------------------------------- entry

void WindowActions::performWindowAction(WindowAction action) {
  const int i = host_.index();
  const auto& rows = host_.items();
  if (i < 0 || i >= static_cast<int>(rows.size())) return;
  // A copy, because the action may end the session or change the list while the row is still in
  // use.
  WindowItem target = rows[static_cast<size_t>(i)];
  performWindowAction(action, target);
}

// Minimize and quit are first offered to the persistent session, which returns true when it has
// taken the action over. Otherwise they join the actions that go through policyStep().
void WindowActions::performWindowAction(WindowAction action, const WindowItem& target) {
  switch (action) {
    case WindowAction::toggleMinimized: toggleWindowMinimized(target); return;
    case WindowAction::minimize:
      if (beginPersistentMinimize(target, false)) return;
      break;
    case WindowAction::quit:
      if (beginPersistentQuit(target)) return;
      break;
    case WindowAction::reopen: reopen(target); return;
    case WindowAction::toggleHidden: toggleHidden(target); return;
    case WindowAction::close:
    case WindowAction::toggleFullScreen:
    case WindowAction::zoom:
    case WindowAction::hide: break;
  }
  policyStep(action, target);
}

void WindowActions::reopen(const WindowItem& target) {
  if (!rowIsCurrent(target)) {
    host_.showStatusToast(WindowActionTexts::applicationGone);
    return;
  }
  // Both refusals come before dismiss(), so the switcher stays open under the toast.
  if (!target.app->bundlePath()) {
    host_.showStatusToast(WindowActionTexts::reopenUnavailable);
    return;
  }
  renewWindowActionGeneration();
  dismiss();
  // The application route opens the bundle, which lets a windowless
  // application open a window.
  WindowItem row;
  // The window and the other-Space candidate stay unset, so the row stands for the application and
  // not for the window that was listed. The process identity and placeholder number still tie it
  // to the same process.
  row.app = target.app;
  row.title = target.title;
  row.processIdentity = target.processIdentity;
  row.placeholderPID = target.placeholderPID;
  host_.activate(row, false, nullptr, true);
}

void WindowActions::toggleHidden(const WindowItem& target) {
  if (!rowIsCurrent(target)) {
    host_.showStatusToast(WindowActionTexts::applicationGone);
    return;
  }
  // Hiding takes the common path through policyStep(); showing follows here, as it has no plan of
  // its own.
  if (!target.app->isHidden()) {
    performWindowAction(WindowAction::hide, target);
    return;
  }
  renewWindowActionGeneration();
  host_.cancelPendingActivation();
  // Taken after the cancellation, so that a generation the cancellation renews does not make this
  // request look outdated.
  const Generations g = takeGenerations();
  auto gate = std::make_shared<WindowActivationGate>();
  // Handing the gate over before the delay lets a cancellation in the meantime stop showStep(),
  // which checks it.
  host_.setActivationGate(gate);
  dismiss();
  executors_.main.postAfter(deferral, [weak = weak_from_this(), target, g, gate] {
    if (auto self = weak.lock()) self->showStep(target, g, gate);
  });
}

void WindowActions::policyStep(WindowAction requested, const WindowItem& target) {
  // Renewed even if the action is refused below, so an older step still waiting in the queue gives
  // way to the newest request.
  renewWindowActionGeneration();
  auto action = WindowActionPolicy::plan(requested, target.representsWindow());
  if (!action) {
    // Only the actions that need a window are refused here.
    host_.showStatusToast(WindowActionTexts::selectWindow);
    return;
  }
  host_.cancelPendingActivation();
  const Generations g = takeGenerations();
  // Zoom and close leave before the row check and the dismissal below, which serve the remaining
  // actions.
  if (*action == WindowAction::zoom) {
    zoomSteps(target, g.session);
    return;
  }
  if (*action == WindowAction::close) {
    closeSelection(target);
    return;
  }
  if (!rowIsCurrent(target)) {
    host_.showStatusToast(WindowActionTexts::applicationGone);
    return;
  }
  // A window on another Space must be reached by its number and process identity before it can be
  // changed. Hide and quit act on the application, so they go on to the ordinary step even for
  // such a row.
  if (target.coldCandidate && (*action == WindowAction::minimize || *action == WindowAction::toggleFullScreen)) {
    if (!target.processIdentity) {
      host_.showStatusToast(WindowActionTexts::windowGone);
      return;
    }
    dismiss();
    host_.activateColdSpaceWindow(
        target.app, *target.processIdentity, target.coldCandidate->id, target.coldCandidate, std::nullopt,
        *action == WindowAction::minimize ? ColdWindowAction::minimize : ColdWindowAction::toggleFullScreen, nullptr);
    return;
  }
  dismiss();
  auto weak = weak_from_this();
  // Copied into the check so that the target can still be verified if this object is gone when the
  // work item runs.
  const ProcessCheck check = processCheck_;
  const WindowAction chosen = *action;
  // The scheduling callback may capture `this` because dispatch() calls it before returning. The
  // other callbacks outlive this call and take a weak pointer or copies.
  WindowActionPolicy::dispatch(
      [check, target] { return check.rowIsCurrent(target); },
      [this](std::function<void()> work) { executors_.main.postAfter(deferral, std::move(work)); },
      [weak, chosen, target, g] {
        // The request was accepted and the panel is already gone, so the change is still made
        // without the object, just without confirmation.
        if (auto self = weak.lock())
          self->performStep(chosen, target, g);
        else
          performStepDetached(chosen, target);
      },
      [weak] {
        if (auto self = weak.lock()) self->staleStep();
      });
}

void WindowActions::zoomSteps(const WindowItem& target, const Uuid& session) {
  if (target.coldCandidate) {
    if (!target.processIdentity) {
      host_.showStatusToast(WindowActionTexts::windowGone);
      return;
    }
    dismiss();
    host_.activateColdSpaceWindow(target.app, *target.processIdentity, target.coldCandidate->id, target.coldCandidate,
                                  std::nullopt, ColdWindowAction::zoom, nullptr);
    return;
  }
  // Read before dismiss(), after which the session no longer counts as active. An unset preference
  // becomes "dismiss", which is not among the options, so `keep` is false and the switcher stays
  // closed.
  const std::string preference = preferenceText(SettingsKey::afterZoomSelection).value_or("dismiss");
  const bool keep = host_.active() && host_.sessionPersistent() && host_.featureEnabled(FeatureId::windowActions) &&
                    PostActionSelection::isOption(preference);
  dismiss();
  auto weak = weak_from_this();
  // The zoom acts on the focused window, so it waits until the activation is confirmed; without
  // that confirmation nothing is zoomed.
  host_.activate(
      target, false,
      [weak, target, preference, keep, session] {
        auto self = weak.lock();
        if (!self) return;
        // Read after the activation, so that the restore is compared with the generation this
        // activation left behind, while `session` is still the one from before the dismissal.
        const Uuid generation = self->host_.activationGeneration();
        self->host_.zoomFocusedWindow(target, [weak, target, preference, keep, session, generation](bool zoomed) {
          auto self = weak.lock();
          if (zoomed && keep && self)
            self->host_.restorePersistentSwitcherAfterZoom(target, preference, session, generation);
        });
      },
      true);
}

// ---------------------------------------------------------------- deferred steps

void WindowActions::performStepDetached(WindowAction action, const WindowItem& row) {
  // The controller is gone: make the change, report nothing.
  switch (action) {
    case WindowAction::minimize:
      if (row.window) {
        row.window->setMessagingTimeout(messagingTimeout);
        row.window->setAttribute(ax::minimized, AXValue(true));
      }
      break;
    case WindowAction::toggleFullScreen:
      if (row.window) {
        row.window->setMessagingTimeout(messagingTimeout);
        // An unreadable state is left alone, and the application comes forward only if the window
        // took the change.
        if (auto state = readFlag(row.window, ax::fullScreen);
            state && row.window->setAttribute(ax::fullScreen, AXValue(!*state)) == AXError::success) {
          row.app->unhide();
          row.app->activate({.through = row.serverWindowID});
        }
      }
      break;
    case WindowAction::hide: row.app->hide(); break;
    case WindowAction::quit: row.app->terminate(); break;
    // policyStep() does not send these here: close and zoom have their own routes, and the plan
    // refuses the rest.
    case WindowAction::close:
    case WindowAction::zoom:
    case WindowAction::toggleMinimized:
    case WindowAction::toggleHidden:
    case WindowAction::reopen: break;
  }
}

// Compares the window-action generation alone: a new session or activation does not stop the
// change, but it silences the minimize, full-screen and hide reports, which go through
// sameAction().
void WindowActions::performStep(WindowAction action, const WindowItem& row, const Generations& g) {
  // A newer window action has taken over since the request: acting now would
  // change a window the user has moved away from.
  if (windowActionGeneration_ != g.windowAction) return;
  auto weak = weak_from_this();
  switch (action) {
    case WindowAction::minimize: {
      if (!row.window) return;
      row.window->setMessagingTimeout(messagingTimeout);
      // Success means that the request was taken, not that the window is minimized, so
      // confirmMinimized() looks at the window afterwards.
      if (row.window->setAttribute(ax::minimized, AXValue(true)) != AXError::success) {
        host_.showStatusToast(WindowActionTexts::minimizeFailed);
        return;
      }
      executors_.main.postAfter(MinimizeConfirmation::firstLookDelay, [weak, row, g] {
        if (auto self = weak.lock()) self->confirmMinimized(row, g, 1);
      });
      return;
    }
    case WindowAction::toggleFullScreen: {
      if (!row.window) return;
      row.window->setMessagingTimeout(messagingTimeout);
      const auto before = readFlag(row.window, ax::fullScreen);
      if (!before || row.window->setAttribute(ax::fullScreen, AXValue(!*before)) != AXError::success) {
        host_.showStatusToast(WindowActionTexts::fullScreenFailed);
        return;
      }
      row.app->unhide();
      row.app->activate({.through = row.serverWindowID});
      // The earlier state travels with the looks, since a change can be told only by comparing
      // with it.
      const bool was = *before;
      executors_.main.postAfter(FullScreenConfirmation::firstLookDelay, [weak, row, g, was] {
        if (auto self = weak.lock()) self->confirmFullScreen(row, g, was, 1, false);
      });
      return;
    }
    case WindowAction::hide:
      row.app->hide();
      // The result of hide() is not used; the later look at isHidden() decides whether to report.
      executors_.main.postAfter(confirmDelay, [weak, row, g] {
        auto self = weak.lock();
        if (self && self->sameAction(g, row) && !row.app->isHidden())
          self->host_.showStatusToast(WindowActionTexts::hideUnconfirmed);
      });
      return;
    case WindowAction::quit:
      if (!row.app->terminate()) {
        host_.showStatusToast(WindowActionTexts::quitRefused);
        return;
      }
      // An accepted request does not mean the application has quit: it may stay open behind a save
      // prompt.
      watchQuitForPrompt(row, g, 0);
      return;
    case WindowAction::close:
    case WindowAction::zoom:
    case WindowAction::toggleMinimized:
    case WindowAction::toggleHidden:
    case WindowAction::reopen: return;
  }
}

// One look at a minimize's outcome: read on the utility queue, judged on the main queue.
void WindowActions::confirmMinimized(const WindowItem& row, const Generations& g, int look) {
  executors_.utility.post([weak = weak_from_this(), row, g, look] {
    auto self = weak.lock();
    // The row is checked here before the read and again on the main queue, because its process may
    // end between the two.
    if (!self || !self->rowIsCurrent(row)) return;
    row.window->setMessagingTimeout(messagingTimeout);
    const auto minimized = readFlag(row.window, ax::minimized);
    self->executors_.main.post([weak, row, g, look, minimized] {
      auto self = weak.lock();
      if (!self || !self->sameAction(g, row)) return;
      // A failed read counts as not minimized, so it leads to another look or to the unconfirmed
      // toast, not to a false confirmation.
      switch (MinimizeConfirmation::after(look, minimized == true)) {
        case MinimizeConfirmation::Next::confirmed: self->host_.diagnostic("window action: minimize confirmed"); return;
        case MinimizeConfirmation::Next::lookAgain:
          self->executors_.main.postAfter(MinimizeConfirmation::lookInterval, [weak, row, g, look] {
            if (auto self = weak.lock()) self->confirmMinimized(row, g, look + 1);
          });
          return;
        case MinimizeConfirmation::Next::unconfirmed:
          self->host_.showStatusToast(WindowActionTexts::minimizeUnconfirmed);
          return;
      }
    });
  });
}

// One look at a full-screen change: read on the utility queue, judged on the main queue.
void WindowActions::confirmFullScreen(const WindowItem& row, const Generations& g, bool was, int look,
                                      bool refusedBefore) {
  executors_.utility.post([weak = weak_from_this(), row, g, was, look, refusedBefore] {
    auto self = weak.lock();
    if (!self || !self->rowIsCurrent(row)) return;
    row.window->setMessagingTimeout(messagingTimeout);
    const auto now = readFlag(row.window, ax::fullScreen);
    // Only a window asked into full screen can have been refused.
    const bool refused = !was && now == false && readFlag(row.window, ax::fullScreenRefused) == true;
    self->executors_.main.post([weak, row, g, was, look, refusedBefore, now, refused] {
      auto self = weak.lock();
      if (!self || !self->sameAction(g, row)) return;
      // An unreadable state counts as unchanged. From `was` false, a read of true is a change; a
      // read of false is not, and with the refusal mark set it makes `refused` true. The previous
      // look's refusal goes in as well, so that the decision can weigh two looks in a row.
      switch (FullScreenConfirmation::after(look, now && *now != was, refused, refusedBefore)) {
        case FullScreenConfirmation::Next::confirmed:
          self->host_.diagnostic("window action: full screen confirmed");
          return;
        case FullScreenConfirmation::Next::lookAgain:
          // Passes on this look's `refused`, which becomes `refusedBefore` in the next one; older
          // refusals are forgotten.
          self->executors_.main.postAfter(FullScreenConfirmation::lookInterval, [weak, row, g, was, look, refused] {
            if (auto self = weak.lock()) self->confirmFullScreen(row, g, was, look + 1, refused);
          });
          return;
        // A refusal differs from an unconfirmed change only in its diagnostics line; both go on to
        // the toast and the cleanup below.
        case FullScreenConfirmation::Next::refused: self->host_.diagnostic("window action: full screen refused"); break;
        case FullScreenConfirmation::Next::unconfirmed: break;
      }
      self->host_.showStatusToast(WindowActionTexts::fullScreenUnconfirmed);
      // A manager may mark the window full screen and leave it as it was: the
      // mark goes again, so that the window, its application and the next
      // request all see the state the user had.
      if (!was && now == false) {
        // Reached only when the window started out of full screen and was read as still out of it.
        // After a failed read nothing is written, since the window might have changed after all.
        if (auto e = row.window->setAttribute(ax::fullScreen, AXValue(false)); e != AXError::success)
          self->host_.diagnostic(std::string("window action: full screen not put back: ") + axErrorName(e));
      }
    });
  });
}

// Runs when the second check in dispatch() fails, that is, when the row stopped being current
// during the deferral.
void WindowActions::staleStep() { host_.showStatusToast(WindowActionTexts::applicationGone); }

void WindowActions::showStep(const WindowItem& row, const Generations& g, const WindowActivationGateRef& gate) {
  // Stricter than performStep(): a new session, activation or cancelled gate also stops the step,
  // because showing brings the application to the front and would take the focus from what the
  // user has since turned to.
  if (!generationsHold(g) || gate->isCancelled() || host_.active() || !rowIsCurrent(row)) return;
  // The wait is over, so the gate is withdrawn before the application is shown.
  host_.setActivationGate(nullptr);
  row.app->unhide();
  row.app->activate({});
  executors_.main.postAfter(confirmDelay, [weak = weak_from_this(), row, g] {
    auto self = weak.lock();
    if (self && self->sameAction(g, row) && row.app->isHidden())
      self->host_.showStatusToast(WindowActionTexts::showUnconfirmed);
  });
}

}  // namespace velkor
