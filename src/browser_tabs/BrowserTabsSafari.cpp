// Safari tabs in search: loaded through the helper, kept while the process
// they were listed from runs, and one of them brought forward.
#include "browser_tabs/BrowserTabs.h"

#include "activation/ActivationController.h"
#include "browser_tabs/SafariAutomationClient.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/Workspace.h"
#include "search/BrowserInstanceGeneration.h"

namespace velkor {

// Two running copies give a count of 2 and fail, even if one of them has the right pid. The kernel
// check comes on top because a pid can pass to a later process. The short circuit keeps the empty
// reference from being used when nothing matched.
bool BrowserTabs::uniqueBrowserProcess(const ProcessIdentity& identity, const std::string& bundle) const {
  RunningApplicationRef only;
  int count = 0;
  for (const auto& app : platform_.workspace.runningApplications())
    if (!app->isTerminated() && app->bundleIdentifier() == bundle) ++count, only = app;
  return count == 1 && only->processIdentifier() == identity.pid &&
         ProcessIdentityResolver::isCurrent(platform_.kernel, identity);
}

// Finds Safari by its bundle identifier, and gives nothing when no copy or more than one runs. The
// identity is resolved after the scan, so uniqueBrowserProcess scans again to catch a Safari that
// quit or a second one that started in between.
std::optional<ProcessIdentity> BrowserTabs::currentSafariIdentity() const {
  RunningApplicationRef only;
  int count = 0;
  for (const auto& app : platform_.workspace.runningApplications())
    if (!app->isTerminated() && app->bundleIdentifier() == std::string("com.apple.Safari")) ++count, only = app;
  if (count != 1) return std::nullopt;
  auto identity = ProcessIdentityResolver::identity(platform_.kernel, only->processIdentifier(), std::nullopt);
  if (!identity || !uniqueBrowserProcess(*identity, "com.apple.Safari")) return std::nullopt;
  return identity;
}

// Answers from the stored snapshot without starting the helper, so it costs no automation call per
// query. The result is empty for another pid, in an apps-only layout, under window filtering, or
// when the session holds no item of the listed process.
std::vector<BrowserBridgeResult> BrowserTabs::safariTabs(int32_t pid, const std::string& query) const {
  auto s = switcher_.lock();
  if (!s || !safariSnapshot_ || safariSnapshot_->browser.processID != pid) return {};
  if (s->settings().appsOnlyLayout() || s->settings().sessionUsesWindowFiltering()) return {};
  // Only the very process the tabs were listed from; never a later one with
  // the same number.
  for (const auto& item : s->session().items) {
    if (!item.processIdentity || item.processIdentity->pid != pid || !item.app) continue;
    if (generationOf(*item.processIdentity) != safariSnapshot_->browser.generation) continue;
    if (!applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace))
      continue;
    return safariSnapshot_->search(query);
  }
  return {};
}

// An explicitly selected browser tab decides alone: if it belongs to another browser the answer is
// false, and the highlighted search row isn't looked at. The row counts just while searching.
bool BrowserTabs::hasSelectedSafariTab() const {
  auto s = switcher_.lock();
  if (!s || !s->active()) return false;
  if (s->search().selectedBrowserTab)
    return Text::asciiLowercase(s->search().selectedBrowserTab->browser.bundleID) == "com.apple.safari";
  if (!s->search().searching) return false;
  const auto& list = s->search().combinedSearch;
  // The selection may be negative or past the end, so it is checked before the cast to size_t,
  // which would turn -1 into a huge index.
  if (list.selected < 0 || list.selected >= static_cast<int>(list.rows.size())) return false;
  auto* tab = std::get_if<BrowserBridgeResult>(&list.rows[static_cast<size_t>(list.selected)]);
  return tab && Text::asciiLowercase(tab->selection.browser.bundleID) == "com.apple.safari";
}

// With a query typed, the search is run again so that its rows come from the new snapshot state.
// With blank text or no search object, a redraw is enough.
void BrowserTabs::safariSearchChanged() {
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  if (s->search().searching && !Text::trimmedWhitespaceAndNewlines(s->search().searchText).empty() && search_) {
    search_->updateSearch(true);
    return;
  }
  s->render();
  s->scheduleExpansion();
}

// An automatic refresh runs only after an explicit load has succeeded and while no load is
// pending. An explicit request may overtake a pending one: it replaces safariLoadGate_, and the
// older answer then fails the gate comparison on the main loop.
void BrowserTabs::refreshSafariSearch(bool explicitRequest) {
  auto s = switcher_.lock();
  if (!s) return;
  if (!explicitRequest && (!safariAutoRefresh_ || safariLoadGate_)) return;
  auto identity = currentSafariIdentity();
  // Without exactly one Safari, an explicit request reports it and leaves the snapshot alone,
  // while an automatic refresh silently drops the tabs.
  if (!identity) {
    if (explicitRequest)
      s->showStatusToast("Safari tabs can\u2019t be loaded: Safari doesn\u2019t run on Linux.");
    else
      safariSnapshot_.reset();
    return;
  }
  auto gate = std::make_shared<WindowActivationGate>();
  safariLoadGate_ = gate;
  // These values are copied before the work is posted, and BrowserTabs is held weakly, so a load
  // in flight doesn't keep it alive. The kernel reader and main loop are plain pointers and must
  // outlive the posted work.
  const Uuid generation = safariGeneration_;
  const ProcessIdentity listed = *identity;
  const std::string helper = safariHelper;
  const KernelProcessInfo* kernel = &platform_.kernel;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    SafariAutomationRequest request{SafariAutomationRequest::Action::list, std::nullopt, explicitRequest};
    auto answer = SafariAutomationClient::run(helper, request, safariTimeLimit, [gate, kernel, listed] {
      return !gate->isCancelled() && ProcessIdentityResolver::isCurrent(*kernel, listed);
    });
    main->post([=, answer = std::move(answer)] {
      auto self = weakSelf.lock();
      auto s = self ? self->switcher_.lock() : nullptr;
      // Much can change while the helper runs. A reset gives a new generation and cancels the
      // gate, and a newer load installs its own gate. Returning before the next line leaves that
      // newer gate in place.
      if (!s || self->safariGeneration_ != generation || self->safariLoadGate_ != gate || gate->isCancelled()) return;
      self->safariLoadGate_ = nullptr;
      std::optional<SafariSearchSnapshot> snapshot;
      // The process is checked again because Safari may have quit, or a second copy started, since
      // the request was posted.
      if (self->uniqueBrowserProcess(listed, "com.apple.Safari") && answer && !answer->error && answer->tabs)
        snapshot = SafariSearchSnapshot::make(BrowserInstance{"com.apple.Safari", listed.pid, generationOf(listed)},
                                              *answer->tabs, self->search_ ? self->search_->locale() : "");
      // A failed explicit load keeps the earlier tabs and tells the user. A failed automatic one
      // drops them without a message, unless a Safari tab is selected.
      if (!snapshot) {
        if (explicitRequest) {
          s->showStatusToast("Couldn\u2019t load Safari tabs. Check Safari and Automation permission.");
        } else if (!self->hasSelectedSafariTab()) {
          self->safariSnapshot_.reset();
          self->safariSearchChanged();
        }
        return;
      }
      // finishSafariTab resolves the selection against the stored snapshot, so an automatic
      // refresh doesn't swap it while a Safari tab is selected.
      if (!explicitRequest && self->hasSelectedSafariTab()) return;
      // The count is read before the snapshot is moved away.
      const int ambiguous = snapshot->ambiguousCount;
      self->safariSnapshot_ = std::move(snapshot);
      if (explicitRequest) self->safariAutoRefresh_ = true;
      self->safariSearchChanged();
      if (explicitRequest) {
        std::string text = "Safari tabs loaded.";
        if (ambiguous >= 1) text += " " + std::to_string(ambiguous) + " tabs could not be identified uniquely.";
        s->showStatusToast(text);
      }
    });
  });
}

// Pending work is invalidated before the snapshot goes: the new generation and the cancelled gate
// both make a late load answer return early. A tab activation still under way is cancelled too.
void BrowserTabs::resetSafariSearch() {
  safariAutoRefresh_ = false;
  safariGeneration_ = Uuid::random();
  if (safariLoadGate_) safariLoadGate_->cancel();
  safariLoadGate_ = nullptr;
  safariSnapshot_.reset();
  if (safariActivationGate_) {
    safariActivationGate_->cancel();
    // The controller's gate is cleared only if it is still the one set by finishSafariTab, as a
    // later activation may have put its own there.
    if (auto activation = activation_.lock(); activation && activation->state.activationGate == safariActivationGate_)
      activation->state.activationGate = nullptr;
    safariActivationGate_ = nullptr;
  }
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  if (s->search().searching && !Text::trimmedWhitespaceAndNewlines(s->search().searchText).empty() && search_) {
    search_->updateSearch(true);
    return;
  }
  // No search is rerun on this path, so a selected Safari tab has to be removed by hand now that
  // its snapshot is gone.
  if (s->search().selectedBrowserTab &&
      Text::asciiLowercase(s->search().selectedBrowserTab->browser.bundleID) == "com.apple.safari")
    s->replaceSelectedBrowserTab(std::nullopt);
  s->render();
  s->scheduleExpansion();
}

// The reset comes first, so a failed load leaves no old tabs behind and automatic refresh stays
// off until a load succeeds.
void BrowserTabs::loadSafariSearch() {
  resetSafariSearch();
  refreshSafariSearch(true);
}

void BrowserTabs::clearSafariSearch() {
  resetSafariSearch();
  if (auto s = switcher_.lock()) s->showStatusToast("Safari tabs cleared from search.");
}

// Checks the chosen tab against the snapshot and the running Safari, closes the session, then has
// the helper activate the tab on a worker. A refusal closes the session as well and shows a
// message.
void BrowserTabs::finishSafariTab(const BrowserBridgeResult& result) {
  auto s = switcher_.lock();
  if (!s) return;
  std::optional<SafariTabCandidate> candidate;
  std::optional<ProcessIdentity> identity;
  if (!s->settings().sessionUsesWindowFiltering() && safariSnapshot_) {
    candidate = safariSnapshot_->resolve(result.selection);
    identity = currentSafariIdentity();
  }
  // A candidate exists only if a snapshot was found above, so testing it first guards the snapshot
  // accesses that follow.
  if (!candidate || !identity || identity->pid != safariSnapshot_->browser.processID ||
      generationOf(*identity) != safariSnapshot_->browser.generation ||
      !uniqueBrowserProcess(*identity, "com.apple.Safari")) {
    s->closeSession();
    s->showStatusToast("That Safari tab is no longer available. Load tabs again.");
    return;
  }
  s->closeSession();
  auto activation = activation_.lock();
  if (activation) activation->cancelPendingActivation();
  auto gate = std::make_shared<WindowActivationGate>();
  if (activation) activation->state.activationGate = gate;
  safariActivationGate_ = gate;
  // Read after cancelPendingActivation, so a change made by that call is already part of the value
  // compared when the answer arrives.
  const Uuid generation = activation ? activation->state.activationGeneration : Uuid();
  const Uuid session = s->session().sessionID;
  const Uuid connection = safariSnapshot_->connection;
  const ProcessIdentity listed = *identity;
  const SafariTabCandidate tab = *candidate;
  const std::string helper = safariHelper;
  const KernelProcessInfo* kernel = &platform_.kernel;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<ActivationController> weakActivation = activation;
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    SafariAutomationRequest request{SafariAutomationRequest::Action::activate, tab, false};
    auto answer = SafariAutomationClient::run(helper, request, safariTimeLimit, [gate, kernel, listed] {
      return !gate->isCancelled() && ProcessIdentityResolver::isCurrent(*kernel, listed);
    });
    main->post([=, answer = std::move(answer)] {
      auto self = weakSelf.lock();
      auto s = self ? self->switcher_.lock() : nullptr;
      auto activation = weakActivation.lock();
      // The answer is dropped without a message if a newer activation began, the switcher was
      // opened again, or the tabs were reloaded or cleared. The user has moved on, and a failure
      // toast would concern an old choice.
      if (!s || gate->isCancelled() || (activation && activation->state.activationGeneration != generation) ||
          s->session().sessionID != session || s->active() || !self->safariSnapshot_ ||
          self->safariSnapshot_->connection != connection)
        return;
      if (activation && activation->state.activationGate == gate) activation->state.activationGate = nullptr;
      if (self->safariActivationGate_ == gate) self->safariActivationGate_ = nullptr;
      const bool opened =
          self->uniqueBrowserProcess(listed, "com.apple.Safari") && answer && !answer->error && answer->activated;
      if (!opened)
        s->showStatusToast("Couldn\u2019t open that Safari tab. Load tabs again and check Automation permission.");
    });
  });
}

}  // namespace velkor
