/*
 * Commits an application that was chosen before its windows had been read. A background step
 * resolves the application's process, reads and orders its windows and picks the first one. A
 * main-loop step then builds a new row from that result and passes it to activate(). The gate, the
 * activation generation and the session ID captured at the start tie both steps to this one
 * selection. The process is checked again around each slow read, because it can end at any point
 * in between.
 */
#include "activation/ActivationController.h"
#include "activation/ActivationTexts.h"
#include "activation/EarlyWindowSelection.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/WindowRecency.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

// Runs on the main loop and returns at once; the outcome arrives later through posted work. The
// caller must have ended the session already, because the steps below give up while the switcher
// is active.
void ActivationController::resolveEarlySelection(const WindowItem& row, const Uuid& session) {
  cancelPendingActivation();
  const Uuid generation = state.activationGeneration;
  auto gate = std::make_shared<WindowActivationGate>();
  state.activationGate = gate;
  // Front application and history are taken now, before the slow read. The history orders the
  // windows, and the front application is compared again at the end.
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::vector<RecentWindowEntry> history =
      peers_.switcher ? peers_.switcher->recentWindows() : std::vector<RecentWindowEntry>{};

  std::weak_ptr<ActivationController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  ProcessCheck check = check_;
  Accessibility* accessibility = &platform_.accessibility;
  const KernelProcessInfo* kernel = &platform_.kernel;
  const Workspace* workspace = &platform_.workspace;

  // Both steps end silently unless this is still the current early selection.
  auto current = [gate, generation, session](ActivationController& self) {
    // An active switcher counts as outdated even with the same session ID, so a late result cannot
    // act underneath an open panel.
    auto s = self.switcher();
    return s && !gate->isCancelled() && self.state.activationGeneration == generation &&
           s->session().sessionID == session && !s->active();
  };

  executors_.userInitiated.post([=] {
    if (gate->isCancelled()) return;
    const auto resolved = resolveApplicationProcess(*kernel, *row.app, *workspace);
    auto processCurrent = [&] { return resolved && check.resolvedIsCurrent(*resolved, *row.app); };
    if (!processCurrent()) {
      main->post([weak, current] {
        auto self = weak.lock();
        if (!self || !current(*self)) return;
        self->state.activationGate.reset();
        self->toast(ActivationTexts::applicationUnavailable);
      });
      return;
    }
    const int32_t pid = resolved->pid;
    std::optional<std::vector<AXElementRef>> list;
    // A failed read leaves the list unset, which later becomes Unavailable. A successful read
    // without windows gives an empty list, which becomes NoWindows and still activates the
    // application.
    if (!gate->isCancelled() && processCurrent()) {
      auto read = readAccessibleWindowsRetrying(*accessibility, pid, messagingTimeout);
      if (read.error == AXError::success && read.windows) list = std::move(read.windows);
    }
    // When the resolved process carries no identity, one is looked up from its number, so that
    // history entries can still be matched and the new row can carry an identity.
    const std::optional<ProcessIdentity> historyProcess =
        resolved->identity ? resolved->identity : ProcessIdentityResolver::identity(*kernel, pid, std::nullopt);
    if (list) {
      // Recent use orders the list first and the focused window then goes to the front. With
      // recent order B, C, A and C focused, the result is C, B, A and C is chosen.
      AXElementRef focused;
      auto completed = windowsIncludingMainAndFocused(
          *accessibility, pid, std::move(*list), false, [&](const AXElementRef& f) { focused = f; },
          [&] { return !gate->isCancelled() && processCurrent(); });
      auto ordered = windowsByRecentUse(completed, historyProcess, history, *accessibility);
      list = focusedWindowFirst(std::move(ordered), focused);
    }
    auto choice = EarlyWindowSelection::choose(list, processCurrent());
    std::optional<uint32_t> number;
    // An unreadable number stays empty and does not stop the commit.
    if (auto* w = std::get_if<EarlyWindowChoice<AXElementRef>::Window>(&choice.value); w && !gate->isCancelled()) {
      number = SpaceWindowIdentity::resolve(*accessibility, w->element);
    }
    main->post([weak, current, row, choice, number, resolved, historyProcess, front] {
      auto self = weak.lock();
      if (!self || !current(*self)) return;
      self->state.activationGate.reset();
      // The user moved to another application meanwhile: leave it in front.
      auto nowFront = self->platform_.workspace.frontmostApplication();
      // If the front application is unknown at either moment, this also counts as a change and
      // ends silently.
      if (!nowFront || !front || nowFront != front) return;
      if (!self->check_.resolvedIsCurrent(*resolved, *row.app)) {
        self->toast(ActivationTexts::applicationUnavailable);
        return;
      }
      WindowItem next;
      next.app = row.app;
      next.title = row.title;
      // Without windows the row holds just the application and its process, with no element or
      // window number.
      if (std::holds_alternative<EarlyWindowChoice<AXElementRef>::NoWindows>(choice.value)) {
        next.processIdentity = resolved->identity;
      } else if (const auto* w = std::get_if<EarlyWindowChoice<AXElementRef>::Window>(&choice.value)) {
        next.window = w->element;
        next.processIdentity = historyProcess;
        next.serverWindowID = number;
      } else {
        self->toast(ActivationTexts::windowsUnreadable);
        return;
      }
      self->activate(next, true, nullptr, nullptr, true);
    });
  });
}

}  // namespace velkor
