#include "browser_tabs/BrowserTabs.h"

#include <chrono>
#include <thread>

#include "activation/ActivationController.h"
#include "browser_tabs/BrowserVerificationRetry.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "platform/Screens.h"
#include "platform/Workspace.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"
#include "search/SearchDocumentHistory.h"

namespace velkor {
namespace {

std::string generationOf(const ProcessIdentity& identity) {
  return std::to_string(identity.startSeconds) + ":" + std::to_string(identity.startMicroseconds);
}

std::string lowered(std::string text) {
  for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

double uptime() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

}  // namespace

BrowserTabs::BrowserTabs(BrowserTabsPlatform platform, Executors executors, SwitcherBrowserTabs* inner,
                         BridgeSource bridge)
    : platform_(platform), executors_(std::move(executors)), inner_(inner), bridge_(std::move(bridge)) {
  sleep = [](double seconds) { std::this_thread::sleep_for(std::chrono::duration<double>(seconds)); };
}

void BrowserTabs::attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation,
                         SessionSearch* search) {
  switcher_ = std::move(switcher);
  activation_ = std::move(activation);
  search_ = search;
}

void BrowserTabs::refreshBridge() {
  if (inner_) inner_->refreshBridge();
}

bool BrowserTabs::startConfiguredBrowserBridge(std::string& error) {
  return inner_ && inner_->startConfiguredBrowserBridge(error);
}

std::vector<BrowserBridgeResult> BrowserTabs::browserTabs(int32_t pid) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return {};
  if (s->active() && s->settings().featureEnabled("layouts") && s->settings().appsOnlyLayout()) return {};
  const auto all = bridge->tabState().search("");
  const bool filtering = s->active() && s->settings().sessionUsesWindowFiltering();
  std::vector<BrowserBridgeResult> out;
  for (const auto& row : all) {
    if (out.size() == maxRowsPerProcess) break;
    if (row.selection.browser.processID != pid) continue;
    if (filtering && !(s->session.windowsLoaded &&
                       BrowserWindowMatcher::included(row, all, s->browserWindows.browserNativeWindows)))
      continue;
    out.push_back(row);
  }
  // Safari rows of this process would follow; this desktop has no Safari.
  return out;
}

std::vector<BrowserBridgeResult> BrowserTabs::searchTabs(const std::string& query) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return {};
  const auto& state = bridge->tabState();
  auto rows = state.search(query);
  if (!s->settings().sessionUsesWindowFiltering()) return rows;
  // A filtered session lists a tab only when its window is one it lists.
  const auto all = state.search("");
  std::vector<BrowserBridgeResult> kept;
  for (auto& row : rows)
    if (s->session.windowsLoaded && BrowserWindowMatcher::included(row, all, s->browserWindows.browserNativeWindows))
      kept.push_back(std::move(row));
  return kept;
}

bool BrowserTabs::processCurrent(const WindowItem& item) const {
  if (item.processIdentity)
    return item.app && applicationIdentityIsCurrent(platform_.kernel, *item.processIdentity, *item.app,
                                                    platform_.workspace);
  return item.app && item.app->processIdentifier() >= 1 && !item.app->isTerminated();
}

bool BrowserTabs::verifyWindow(const BrowserBridgeResult& row, const WindowItem& item,
                               const std::vector<BrowserBridgeResult>& allTabs,
                               const std::vector<BrowserNativeWindow>& native) const {
  if (!item.processIdentity || !item.app || !item.serverWindowID || !item.window) return false;
  const ProcessIdentity& identity = *item.processIdentity;
  if (!applicationIdentityIsCurrent(platform_.kernel, identity, *item.app, platform_.workspace)) return false;
  if (row.selection.browser.processID != identity.pid || row.selection.browser.generation != generationOf(identity))
    return false;
  return BrowserWindowMatcher::included(row, allTabs, native);
}

std::function<void()> BrowserTabs::rememberChoice(const BrowserBridgeResult& result,
                                                   const std::shared_ptr<BrowserTabBridge>& bridge) {
  auto s = switcher_.lock();
  std::optional<std::string> query;
  if (s && s->search.searching) query = s->search.searchText;
  const Uuid session = s ? s->session.sessionID : Uuid();
  std::weak_ptr<Switcher> weakSwitcher = switcher_;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  const BrowserBridgeSelection selection = result.selection;
  return [weakSwitcher, weakBridge, weakSelf, query, session, selection] {
    auto s = weakSwitcher.lock();
    auto bridge = weakBridge.lock();
    auto self = weakSelf.lock();
    if (!s || !bridge || !self || !query || !self->bridge_ || self->bridge_() != bridge) return;
    if (s->session.sessionID != session || s->active() || !s->settings().featureEnabled("search")) return;
    Preferences& preferences = self->platform_.preferences;
    if (!readBool(preferences.get("search.rememberChoices")).value_or(false) || !self->search_) return;
    self->search_->searchChoices().remember(LearnedSearchTarget(selection), *query, self->search_->locale());
    if (readBool(preferences.get("search.persistDocuments")).value_or(false))
      SearchDocumentHistory::remember(std::nullopt, *query, preferences, self->search_->locale());
  };
}

void BrowserTabs::finishBrowserTab(const BrowserBridgeResult& result) {
  auto s = switcher_.lock();
  if (!s) return;
  if (lowered(result.selection.browser.bundleID) == "com.apple.safari") {
    // Safari rows come only from the Safari helper, which has no Safari to
    // reach on this desktop; such a row can no longer be resolved.
    s->setActive(false);
    s->showStatusToast("That Safari tab is no longer available. Load tabs again.");
    return;
  }
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!bridge) {
    s->setActive(false);
    return;
  }
  auto onConfirmed = rememberChoice(result, bridge);
  if (s->session.sessionProfile && s->settings().sessionUsesWindowFiltering()) {
    const auto all = bridge->tabState().search("");
    const auto& windows = s->browserWindows;
    auto i = BrowserWindowMatcher::index(result, all, windows.browserNativeWindows);
    if (!i || *i >= windows.browserNativeItems.size() || !windows.browserNativeItems[*i]) {
      s->setActive(false);
      s->showStatusToast(BrowserTabTexts::notVerified);
      return;
    }
    const WindowItem item = *windows.browserNativeItems[*i];
    s->setActive(false);
    activateFilteredBrowserTab(result, item, bridge, std::move(onConfirmed));
    return;
  }
  s->setActive(false);
  std::weak_ptr<Switcher> weak = s;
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
  activation->cancelPendingActivation();
  auto gate = std::make_shared<WindowActivationGate>();
  activation->state.activationGate = gate;
  const Uuid generation = activation->state.activationGeneration;
  const Uuid session = s->session.sessionID;
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::optional<std::string> filter =
      s->session.sessionProfile ? std::optional<std::string>(s->session.sessionProfile->windowFilter) : std::nullopt;
  std::vector<Rect> screens;
  for (const auto& screen : platform_.screens.screens()) screens.push_back(screen.frame);
  const auto allTabs = bridge->tabState().search("");
  const auto native = s->browserWindows.browserNativeWindows;

  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  std::weak_ptr<ActivationController> weakActivation = activation;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    auto self = weakSelf.lock();
    bool verified = false;
    if (self) {
      BrowserVerificationRetry retry{uptime, self->sleep, [gate] { return gate->isCancelled(); },
                                     [self, item] { return self->processCurrent(item); },
                                     [self, result, item, allTabs, native] {
                                       return self->verify ? self->verify(result, item, allTabs, native)
                                                           : self->verifyWindow(result, item, allTabs, native);
                                     }};
      verified = retry.run();
    }
    main->post([=] {
      auto s = weakSwitcher.lock();
      auto activation = weakActivation.lock();
      auto self = weakSelf.lock();
      if (!s || !activation || !self || gate->isCancelled() || activation->state.activationGeneration != generation ||
          s->session.sessionID != session || s->active())
        return;
      auto nowFront = self->platform_.workspace.frontmostApplication();
      if (!front || !nowFront || !(front->processIdentifier() == nowFront->processIdentifier())) {
        activation->state.activationGate = nullptr;
        return;
      }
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
      if (!verified || !bridge || !self->bridge_ || self->bridge_() != bridge) {
        activation->state.activationGate = nullptr;
        s->showStatusToast(BrowserTabTexts::windowChanged);
        return;
      }
      bridge->activateTab(result.selection, true, [=](BrowserBridgeActivation outcome) {
        auto s = weakSwitcher.lock();
        auto activation = weakActivation.lock();
        if (!s || !activation || gate->isCancelled() || activation->state.activationGeneration != generation ||
            s->session.sessionID != session || s->active())
          return;
        activation->state.activationGate = nullptr;
        switch (outcome) {
          case BrowserBridgeActivation::focused: onConfirmed(); break;
          case BrowserBridgeActivation::unconfirmed: s->showStatusToast(BrowserTabTexts::unconfirmed); break;
          default: s->showStatusToast(BrowserTabTexts::windowChanged); break;
        }
      });
    });
  });
}

}  // namespace velkor
