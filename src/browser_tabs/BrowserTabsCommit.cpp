// Committing a tab: straight to the bridge, or in a session that filters
// windows, after a worker proved the tab's window is still the one it listed.
#include "browser_tabs/BrowserTabs.h"

#include <chrono>

#include "activation/ActivationController.h"
#include "browser_tabs/BrowserVerificationRetry.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "search/SearchDocumentHistory.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {
namespace {

// Brings a chosen tab forward through the bridge and reports failures as toasts. finishBrowserTab
// closes the session and either activates at once or, when the session filters windows, passes the
// tab to activateFilteredBrowserTab. There a worker verifies the window and posts back to the main
// loop, which activates only if session, generation, front application and bridge are unchanged.
// The shared gate carries a cancellation to the worker and to both callbacks. rememberChoice has
// to run before the session closes, since it copies the query, and its closure is called only for
// a focused tab.
double uptime() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

}  // namespace

bool BrowserTabs::processCurrent(const WindowItem& item) const {
  // With a recorded identity the process must still match it. Without one, a valid process id and
  // an application that has not terminated have to do.
  if (item.processIdentity)
    return item.app &&
           applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app, platform_.workspace);
  return item.app && item.app->processIdentifier() >= 1 && !item.app->isTerminated();
}

bool BrowserTabs::verifyWindow(const BrowserWindowCheck& check) const {
  return BrowserWindowVerification::verify(
      check, BrowserWindowLive{platform_.accessibility, platform_.windowServer, platform_.kernel, platform_.workspace,
                               platform_.spaces, uptime});
}

// Captures everything now and returns the work for later. The weak pointers keep a pending
// activation from holding the switcher, the bridge or this object alive.
std::function<void()> BrowserTabs::rememberChoice(const BrowserBridgeResult& result,
                                                  const std::shared_ptr<BrowserTabBridge>& bridge) {
  auto s = switcher_.lock();
  std::optional<std::string> query;
  // Outside a search the query stays empty and the returned closure does nothing.
  if (s && s->search().searching) query = s->search().searchText;
  const Uuid session = s ? s->session().sessionID : Uuid();
  std::weak_ptr<Switcher> weakSwitcher = switcher_;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  const BrowserBridgeSelection selection = result.selection;
  return [weakSwitcher, weakBridge, weakSelf, query, session, selection] {
    auto s = weakSwitcher.lock();
    auto bridge = weakBridge.lock();
    auto self = weakSelf.lock();
    if (!s || !bridge || !self || !query || !self->bridge_ || self->bridge_() != bridge) return;
    // The choice is recorded only if no session is open and none with another id has taken the
    // place of the one it was made in.
    if (s->session().sessionID != session || s->active() || !s->settings().featureEnabled(FeatureId::search)) return;
    Preferences& preferences = self->platform_.preferences;
    // Both preferences count as off when missing. Remembering choices comes first; keeping the
    // query in the document history needs the second one as well.
    if (!readBool(preferences.get(SettingsKey::rememberChoices)).value_or(false) || !self->search_) return;
    self->search_->searchChoices().remember(LearnedSearchTarget(selection), *query, self->search_->locale());
    if (readBool(preferences.get(SettingsKey::persistDocuments)).value_or(false))
      SearchDocumentHistory::remember(std::nullopt, *query, preferences, self->search_->locale());
  };
}

void BrowserTabs::finishBrowserTab(const BrowserBridgeResult& result) {
  auto s = switcher_.lock();
  if (!s) return;
  // Tested before the bridge, so a Safari tab can be finished without one. The comparison ignores
  // ASCII case.
  if (Text::asciiLowercase(result.selection.browser.bundleID) == "com.apple.safari") return finishSafariTab(result);
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!bridge) {
    s->closeSession();
    return;
  }
  auto onConfirmed = rememberChoice(result, bridge);
  if (s->session().sessionProfile && s->settings().sessionUsesWindowFiltering()) {
    const auto all = bridge->tabState().search("");
    const auto& windows = s->browserWindows();
    auto i = BrowserWindowMatcher::index(result, all, windows.browserNativeWindows);
    if (!i || *i >= windows.browserNativeItems.size() || !windows.browserNativeItems[*i]) {
      s->closeSession();
      s->showStatusToast(BrowserTabTexts::notVerified);
      return;
    }
    // Copied before closeSession, because the reference points into the switcher's window list.
    const WindowItem item = *windows.browserNativeItems[*i];
    s->closeSession();
    activateFilteredBrowserTab(result, item, bridge, std::move(onConfirmed));
    return;
  }
  s->closeSession();
  std::weak_ptr<Switcher> weak = s;
  // The false asks for no window proof; the filtered route passes true.
  bridge->activateTab(result.selection, false, [weak, onConfirmed](BrowserBridgeActivation outcome) {
    auto s = weak.lock();
    if (!s) return;
    switch (outcome) {
      case BrowserBridgeActivation::focused: onConfirmed(); break;
      case BrowserBridgeActivation::unconfirmed: s->showStatusToast(BrowserTabTexts::unconfirmed); break;
      case BrowserBridgeActivation::stale:
      case BrowserBridgeActivation::unavailable: s->showStatusToast(BrowserTabTexts::tabGone); break;
    }
  });
}

void BrowserTabs::activateFilteredBrowserTab(const BrowserBridgeResult& result, const WindowItem& item,
                                             const std::shared_ptr<BrowserTabBridge>& bridge,
                                             std::function<void()> onConfirmed) {
  auto s = switcher_.lock();
  auto activation = activation_.lock();
  if (!s || !activation) return;
  // The earlier activation is cancelled before the new gate is installed, and the generation is
  // read after both, so the later comparisons start from the value this activation runs under.
  activation->cancelPendingActivation();
  auto gate = std::make_shared<WindowActivationGate>();
  activation->state.activationGate = gate;
  const Uuid generation = activation->state.activationGeneration;
  const Uuid session = s->session().sessionID;
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::optional<std::string> filter = s->session().sessionProfile
                                                ? std::optional<std::string>(s->session().sessionProfile->windowFilter)
                                                : std::nullopt;
  // The screen frames as they are now, to be compared after the verification.
  std::vector<Rect> screens;
  for (const auto& screen : platform_.screens.screens()) screens.push_back(screen.frame);
  // The worker gets its own copy of the rows, items and filters, so it need not read the
  // switcher's state, which belongs to the main thread.
  BrowserWindowCheck check;
  check.row = result;
  check.item = item;
  if (s->session().sessionProfile) {
    check.profile.windowFilter = s->session().sessionProfile->windowFilter;
    check.profile.excludedApps = s->session().sessionProfile->excludedApps;
  }
  // The session's display, turned to top-left coordinates as its filter saw it.
  if (const auto& display = s->refresh().sessionFilterDisplayFrame)
    check.display = platform_.screens.space().toServer(*display);
  check.allTabs = bridge->tabState().search("");
  check.nativeItems = s->browserWindows().browserNativeItems;
  check.titleFilters = s->session().sessionExcludedWindowTitles;
  check.gate = gate;

  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  std::weak_ptr<ActivationController> weakActivation = activation;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  // A plain pointer, so that the result can be posted even when this object is gone; the loop has
  // to outlive the worker's task.
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    auto self = weakSelf.lock();
    bool verified = false;
    if (self) {
      // The retry receives the clock, the pause, the cancellation test, the process test and one
      // verification attempt as callables. A verify function that has been set replaces the
      // default attempt.
      BrowserVerificationRetry retry{
          uptime, self->sleep, [gate] { return gate->isCancelled(); },
          [self, item] { return self->processCurrent(item); },
          [self, check] { return self->verify ? self->verify(check) : self->verifyWindow(check); }};
      verified = retry.run();
    }
    main->post([=] {
      auto s = weakSwitcher.lock();
      auto activation = weakActivation.lock();
      auto self = weakSelf.lock();
      // Returning here leaves activationGate alone, since it may already belong to a newer
      // activation. The failures further down clear it, because by then it is known to be this
      // one's.
      if (!s || !activation || !self || gate->isCancelled() || activation->state.activationGeneration != generation ||
          s->session().sessionID != session || s->active())
        return;
      auto nowFront = self->platform_.workspace.frontmostApplication();
      // If another application came to the front during the verification, the activation ends
      // without a toast. An unknown front application at either moment counts as a change.
      if (!front || !nowFront || !(front->processIdentifier() == nowFront->processIdentifier())) {
        activation->state.activationGate = nullptr;
        return;
      }
      // Only this filter depends on the screen layout. The frames are compared in order, so the
      // same screens listed differently also count as changed.
      if (filter == std::string("currentDisplay")) {
        std::vector<Rect> nowScreens;
        for (const auto& screen : self->platform_.screens.screens()) nowScreens.push_back(screen.frame);
        if (nowScreens != screens) {
          activation->state.activationGate = nullptr;
          s->showStatusToast(BrowserTabTexts::displayChanged);
          return;
        }
      }
      auto bridge = weakBridge.lock();
      // A bridge replaced during the verification is treated like a failed one, because the check
      // was made against the old bridge's tabs.
      if (!verified || !bridge || !self->bridge_ || self->bridge_() != bridge) {
        activation->state.activationGate = nullptr;
        s->showStatusToast(BrowserTabTexts::windowChanged);
        return;
      }
      bridge->activateTab(result.selection, true, [=](BrowserBridgeActivation outcome) {
        auto s = weakSwitcher.lock();
        auto activation = weakActivation.lock();
        // Repeated because the bridge answers later, and the user may have opened a session or
        // started another activation meanwhile.
        if (!s || !activation || gate->isCancelled() || activation->state.activationGeneration != generation ||
            s->session().sessionID != session || s->active())
          return;
        activation->state.activationGate = nullptr;
        switch (outcome) {
          case BrowserBridgeActivation::focused: onConfirmed(); break;
          case BrowserBridgeActivation::unconfirmed: s->showStatusToast(BrowserTabTexts::unconfirmed); break;
          // Covers stale and unavailable, which the unfiltered route reports as a missing tab.
          default: s->showStatusToast(BrowserTabTexts::windowChanged); break;
        }
      });
    });
  });
}

}  // namespace velkor
