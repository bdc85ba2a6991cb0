#include "browser_tabs/BrowserTabs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "activation/ActivationController.h"
#include "browser_tabs/BrowserVerificationRetry.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "bridge/BrowserFamily.h"
#include "browser_tabs/BrowserAppleScript.h"
#include "browser_tabs/ChromeTabChooser.h"
#include "browser_tabs/SafariAutomationClient.h"
#include "browser_tabs/SafariScriptedAutomation.h"
#include "foundation/Text.h"
#include "platform/Screens.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"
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

double uptime() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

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

void BrowserTabs::followTabChange() {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return;
  // The tray's selected tab moves onto its row of the new snapshot; a tab
  // listed twice or no more keeps the old selection (which no longer resolves).
  if (s->active() && !s->search().searching && s->search().selectedBrowserTab) {
    const auto& selected = *s->search().selectedBrowserTab;
    std::optional<BrowserBridgeSelection> successor;
    size_t found = 0;
    for (const auto& row : browserTabs(selected.browser.processID))
      if (sameBrowserTab(row.selection, selected)) {
        successor = row.selection;
        ++found;
      }
    if (found == 1) s->replaceSelectedBrowserTab(successor);
  }
  prunePreviews(bridge->tabState().search(""));
}

void BrowserTabs::bridgeChanged() {
  followTabChange();
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  if (!Text::trimmedWhitespaceAndNewlines(s->search().searchText).empty() && search_)
    search_->updateSearch(true);
  else
    s->render();
}

std::vector<BrowserBridgeResult> BrowserTabs::browserTabs(int32_t pid) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s) return {};
  if (s->active() && s->settings().featureEnabled(FeatureId::layouts) && s->settings().appsOnlyLayout()) return {};
  const auto all = bridge ? bridge->tabState().search("") : std::vector<BrowserBridgeResult>{};
  const bool filtering = s->active() && s->settings().sessionUsesWindowFiltering();
  std::vector<BrowserBridgeResult> out;
  for (const auto& row : all) {
    if (out.size() == maxRowsPerProcess) break;
    if (row.selection.browser.processID != pid) continue;
    if (filtering && !(s->session().windowsLoaded &&
                       BrowserWindowMatcher::included(row, all, s->browserWindows().browserNativeWindows)))
      continue;
    out.push_back(row);
  }
  for (auto& row : safariTabs(pid, "")) {
    if (out.size() == maxRowsPerProcess) break;
    out.push_back(std::move(row));
  }
  return out;
}

std::vector<BrowserBridgeResult> BrowserTabs::searchTabs(const std::string& query) const {
  auto s = switcher_.lock();
  if (!s) return {};
  auto bridge = bridge_ ? bridge_() : nullptr;
  std::vector<BrowserBridgeResult> kept;
  if (bridge) {
    const auto& state = bridge->tabState();
    auto rows = state.search(query);
    if (!s->settings().sessionUsesWindowFiltering()) {
      kept = std::move(rows);
    } else {
      // A filtered session lists a tab only when its window is one it lists.
      const auto all = state.search("");
      for (auto& row : rows)
        if (s->session().windowsLoaded &&
            BrowserWindowMatcher::included(row, all, s->browserWindows().browserNativeWindows))
          kept.push_back(std::move(row));
    }
  }
  if (safariSnapshot_)
    for (auto& row : safariTabs(safariSnapshot_->browser.processID, query)) kept.push_back(std::move(row));
  return kept;
}

bool BrowserTabs::processCurrent(const WindowItem& item) const {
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

bool BrowserTabs::chooseConnectedBrowserTab(int32_t pid) {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return false;
  const bool filtering = s->settings().sessionUsesWindowFiltering();
  auto available = [&] {
    const auto all = bridge->tabState().search("");
    std::vector<BrowserBridgeResult> rows;
    for (const auto& row : all)
      if (row.selection.browser.processID == pid &&
          (!filtering || (s->session().windowsLoaded &&
                          BrowserWindowMatcher::included(row, all, s->browserWindows().browserNativeWindows))))
        rows.push_back(row);
    return rows;
  };
  const auto rows = available();
  if (rows.empty()) {
    if (!filtering) return false;
    s->showStatusToast("No browser tabs match the current window filters.");
    return true;
  }
  const Uuid session = s->session().sessionID;
  // Windows are told apart by connection and extension window id, numbered
  // in order of appearance.
  std::vector<std::string> windows;
  std::vector<BrowserBridgeTab> choices;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = rows[i].selection.connection.text() + ":" + std::to_string(rows[i].tab.windowID);
    auto at = std::find(windows.begin(), windows.end(), key);
    if (at == windows.end()) at = windows.insert(windows.end(), key);
    choices.push_back({static_cast<int64_t>(i), static_cast<int64_t>(at - windows.begin()) + 1, rows[i].tab.title,
                       rows[i].tab.url, rows[i].tab.active});
  }
  auto chosen = chooser.picker ? chooser.picker(choices) : std::nullopt;
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int64_t>(rows.size())) return true;
  if (s->session().sessionID != session || s->active() || !bridge_ || bridge_() != bridge) return true;
  const auto& picked = rows[static_cast<size_t>(*chosen)];
  for (const auto& row : available())
    if (row.selection == picked.selection) {
      finishBrowserTab(row);
      return true;
    }
  s->showStatusToast(BrowserTabTexts::tabGone);
  return true;
}

void BrowserTabs::chooseBrowserTab() {
  auto s = switcher_.lock();
  if (!s || s->session().index < 0 || s->session().index >= static_cast<int>(s->session().items.size())) return;
  const WindowItem row = s->session().items[static_cast<size_t>(s->session().index)];
  const std::string bundle = row.app ? row.app->bundleIdentifier().value_or("") : "";
  auto alert = [this](const std::string& message, const std::string& informative) {
    if (chooser.alert) chooser.alert(message, informative);
  };
  // Linux desktop ids name the same browsers as their bundle identifiers.
  const auto known = BrowserBridgeLauncher::browserBundle(bundle);
  const auto adapter = ChromiumAdapters::forBundle(known ? std::optional<std::string_view>(*known) : std::nullopt);
  const bool filtering = s->settings().sessionUsesWindowFiltering();
  if (!adapter && bundle == "com.apple.Safari") {
    if (filtering) {
      s->showStatusToast("Safari tab selection is unavailable with window filters.");
      return;
    }
    auto identity = ProcessIdentityResolver::identity(platform_.kernel, row.pid(), std::nullopt);
    if (!identity) {
      s->showStatusToast("The selected Safari process is unavailable.");
      return;
    }
    UnavailableAutomation none;
    Automation& automation = chooser.automation ? *chooser.automation : static_cast<Automation&>(none);
    auto listed = BrowserAppleScript::run(automation, SafariAppleScript::list);
    if (!listed) {
      alert("Couldn\u2019t open browser tabs", listed.error().message);
      return;
    }
    auto candidates = SafariTabSelection::parse(*listed);
    if (!candidates) {
      alert("Couldn\u2019t open browser tabs", "Safari returned an unreadable tab list.");
      return;
    }
    const ProcessIdentity listedIdentity = *identity;
    auto chosen = SafariTabChooser::choose(
        *candidates, chooser.picker,
        [this, listedIdentity] { return ProcessIdentityResolver::isCurrent(platform_.kernel, listedIdentity); },
        [&automation](const SafariTabCandidate& c) -> Result<void, BrowserAutomationError> {
          auto ran = BrowserAppleScript::run(automation, SafariAppleScript::activate,
                                             SafariTabChooser::activationArguments(c));
          if (!ran) return fail(ran.error());
          return {};
        });
    if (!chosen) alert("Couldn\u2019t open browser tabs", chosen.error().message);
    return;
  }
  if (!adapter) {
    alert("Select a supported browser first",
          "The browser-tabs plugin supports Google Chrome, Microsoft Edge, Brave, Chromium, Vivaldi, Firefox, and "
          "Safari.");
    return;
  }
  if (chooseConnectedBrowserTab(row.pid())) return;
  if (filtering) {
    s->showStatusToast("Connect tab search to use the current window filters.");
    return;
  }
  auto page = chooser.connectPage ? chooser.connectPage(*adapter) : std::nullopt;
  if (*adapter == ChromiumAdapter::firefox) {
    if (!page) {
      alert("Connect Firefox tabs",
            "Set up Firefox in Settings \u2192 Browser, then click the extension button once to connect. After "
            "reconnecting, you can use the Velkor shortcut.");
    } else if (!chooser.openWith || !chooser.openWith(*page, row)) {
      s->showStatusToast("Couldn\u2019t open Firefox tabs. Click the extension button to reconnect.");
    }
    return;
  }
  if (page) {
    if (!chooser.openWith || !chooser.openWith(*page, row))
      s->showStatusToast("Couldn\u2019t open the browser tab connection.");
    return;
  }
  if (*adapter == ChromiumAdapter::chrome) {
    auto identity = ProcessIdentityResolver::identity(platform_.kernel, row.pid(), std::nullopt);
    if (!identity) {
      s->showStatusToast("The selected Chrome process is unavailable.");
      return;
    }
    // Where the desktop has no script automation, the run says so.
    UnavailableAutomation none;
    Automation& automation = chooser.automation ? *chooser.automation : static_cast<Automation&>(none);
    const ProcessIdentity listedIdentity = *identity;
    auto chosen = ChromeTabChooser::run(automation, chooser.picker, [this, listedIdentity] {
      return ProcessIdentityResolver::isCurrent(platform_.kernel, listedIdentity);
    });
    if (!chosen) alert("Couldn\u2019t open browser tabs", chosen.error().message);
    return;
  }
  const std::string name(ChromiumAdapters::displayName(*adapter));
  alert("Connect " + name + " tabs first", "Use Settings \u2192 Browser to set up the extension for " + name + ".");
}

bool BrowserTabs::thumbnailsEnabled() const {
  return readNumberAsBool(platform_.preferences.get(SettingsKey::previewsEnabled)).value_or(true);
}

void BrowserTabs::clearTabPreviews() {
  previews_.clear();
  attempts_.clear();
}

void BrowserTabs::forgetTabPreviews() {
  clearTabPreviews();
  previewRequest_.reset();
}

void BrowserTabs::prunePreviews(const std::vector<BrowserBridgeResult>& rows) {
  std::unordered_map<BrowserBridgeSelection, bool> current;
  for (const auto& row : rows) current[row.selection] = true;
  std::erase_if(previews_, [&](const auto& entry) { return !current.count(entry.first); });
  std::erase_if(attempts_, [&](const auto& entry) { return !current.count(entry.first); });
}

void BrowserTabs::scheduleBrowserTabPreview() {
  auto s = switcher_.lock();
  // The settings are asked last: between sessions this runs every second.
  if (!s || !s->active() || s->search().searching || !s->search().selectedBrowserTab || !thumbnailsEnabled()) return;
  const BrowserBridgeSelection selection = *s->search().selectedBrowserTab;
  auto family = BrowserFamilies::forBundle(selection.browser.bundleID);
  if (family != BrowserFamily::chromium && family != BrowserFamily::firefox) return;
  const Uuid session = s->session().sessionID;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  executors_.main.postAfter(previewDelay, [weakSelf, weakSwitcher, session, selection] {
    auto self = weakSelf.lock();
    auto s = weakSwitcher.lock();
    if (!self || !s || !s->active() || s->session().sessionID != session || s->search().selectedBrowserTab != selection)
      return;
    self->requestBrowserTabPreview(selection);
  });
}

void BrowserTabs::requestBrowserTabPreview(const BrowserBridgeSelection& selection) {
  auto s = switcher_.lock();
  if (!s || !thumbnailsEnabled() || !s->active() || s->search().searching) return;
  if (s->search().selectedBrowserTab != selection || previewRequest_) return;
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!bridge) return;
  const auto rows = browserTabs(selection.browser.processID);
  auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.selection == selection; });
  if (row == rows.end() || row->tab.active) return;
  const double now = executors_.main.clock().now();
  if (auto last = attempts_.find(selection); last != attempts_.end() && now - last->second < previewThrottle) return;
  attempts_[selection] = now;
  const Uuid request = Uuid::random();
  previewRequest_ = request;
  const Uuid session = s->session().sessionID;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  bridge->previewTab(selection, [=](std::optional<BrowserCapturedPreview> preview) {
    auto self = weakSelf.lock();
    auto s = weakSwitcher.lock();
    if (!self || !s || self->previewRequest_ != request) return;
    self->previewRequest_.reset();
    auto bridge = weakBridge.lock();
    if (!bridge || !s->active() || s->session().sessionID != session || self->bridge_() != bridge) return;
    if (s->search().selectedBrowserTab == selection) {
      if (!preview) {
        self->previews_.erase(selection);
      } else {
        if (self->previews_.size() >= previewCache && !self->previews_.count(selection)) {
          auto oldest = std::min_element(self->previews_.begin(), self->previews_.end(),
                                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
          self->previews_.erase(oldest);
        }
        self->previews_[selection] = Received{std::move(*preview), self->executors_.main.clock().now()};
      }
      s->render();
    } else {
      self->scheduleBrowserTabPreview();
    }
  });
}

std::optional<BrowserCapturedPreview> BrowserTabs::backgroundTabPreview(const BrowserBridgeResult& result) const {
  if (!thumbnailsEnabled() || result.tab.active) return std::nullopt;
  auto it = previews_.find(result.selection);
  if (it == previews_.end()) return std::nullopt;
  const double age = executors_.main.clock().now() - it->second.at;
  if (age < previewShown && it->second.preview.ageMilliseconds / 1000.0 + age <= 120.0) return it->second.preview;
  return std::nullopt;
}

std::optional<WindowItem> BrowserTabs::browserWindowItem(const BrowserBridgeResult& result) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge || !result.tab.active || !s->session().windowsLoaded || !thumbnailsEnabled()) return std::nullopt;
  const auto& windows = s->browserWindows();
  auto i = BrowserWindowMatcher::index(result, bridge->tabState().search(""), windows.browserNativeWindows);
  if (!i || *i >= windows.browserNativeItems.size() || !windows.browserNativeItems[*i]) return std::nullopt;
  const WindowItem& item = *windows.browserNativeItems[*i];
  if (!item.processIdentity || !item.app) return std::nullopt;
  const ProcessIdentity& identity = *item.processIdentity;
  if (identity.pid != result.selection.browser.processID ||
      generationOf(identity) != result.selection.browser.generation ||
      !applicationIdentityIsCurrent(platform_.kernel, identity, *item.app, platform_.workspace))
    return std::nullopt;
  if (item.app->isHidden() || item.minimized.value_or(false)) return std::nullopt;
  return item;
}

std::function<void()> BrowserTabs::rememberChoice(const BrowserBridgeResult& result,
                                                  const std::shared_ptr<BrowserTabBridge>& bridge) {
  auto s = switcher_.lock();
  std::optional<std::string> query;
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
    if (s->session().sessionID != session || s->active() || !s->settings().featureEnabled(FeatureId::search)) return;
    Preferences& preferences = self->platform_.preferences;
    if (!readBool(preferences.get(SettingsKey::rememberChoices)).value_or(false) || !self->search_) return;
    self->search_->searchChoices().remember(LearnedSearchTarget(selection), *query, self->search_->locale());
    if (readBool(preferences.get(SettingsKey::persistDocuments)).value_or(false))
      SearchDocumentHistory::remember(std::nullopt, *query, preferences, self->search_->locale());
  };
}

void BrowserTabs::finishBrowserTab(const BrowserBridgeResult& result) {
  auto s = switcher_.lock();
  if (!s) return;
  if (lowered(result.selection.browser.bundleID) == "com.apple.safari") return finishSafariTab(result);
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!bridge) {
    s->setActive(false);
    return;
  }
  auto onConfirmed = rememberChoice(result, bridge);
  if (s->session().sessionProfile && s->settings().sessionUsesWindowFiltering()) {
    const auto all = bridge->tabState().search("");
    const auto& windows = s->browserWindows();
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
  const Uuid session = s->session().sessionID;
  const RunningApplicationRef front = platform_.workspace.frontmostApplication();
  const std::optional<std::string> filter = s->session().sessionProfile
                                                ? std::optional<std::string>(s->session().sessionProfile->windowFilter)
                                                : std::nullopt;
  std::vector<Rect> screens;
  for (const auto& screen : platform_.screens.screens()) screens.push_back(screen.frame);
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
  MainLoop* main = &executors_.main;
  executors_.userInitiated.post([=] {
    auto self = weakSelf.lock();
    bool verified = false;
    if (self) {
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
      if (!s || !activation || !self || gate->isCancelled() || activation->state.activationGeneration != generation ||
          s->session().sessionID != session || s->active())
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
            s->session().sessionID != session || s->active())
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

// --- Safari tabs in search

bool BrowserTabs::uniqueBrowserProcess(const ProcessIdentity& identity, const std::string& bundle) const {
  RunningApplicationRef only;
  int count = 0;
  for (const auto& app : platform_.workspace.runningApplications())
    if (!app->isTerminated() && app->bundleIdentifier() == bundle) ++count, only = app;
  return count == 1 && only->processIdentifier() == identity.pid &&
         ProcessIdentityResolver::isCurrent(platform_.kernel, identity);
}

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

bool BrowserTabs::hasSelectedSafariTab() const {
  auto s = switcher_.lock();
  if (!s || !s->active()) return false;
  if (s->search().selectedBrowserTab)
    return lowered(s->search().selectedBrowserTab->browser.bundleID) == "com.apple.safari";
  if (!s->search().searching) return false;
  const auto& list = s->search().combinedSearch;
  if (list.selected < 0 || list.selected >= static_cast<int>(list.rows.size())) return false;
  auto* tab = std::get_if<BrowserBridgeResult>(&list.rows[static_cast<size_t>(list.selected)]);
  return tab && lowered(tab->selection.browser.bundleID) == "com.apple.safari";
}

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

void BrowserTabs::refreshSafariSearch(bool explicitRequest) {
  auto s = switcher_.lock();
  if (!s) return;
  if (!explicitRequest && (!safariAutoRefresh_ || safariLoadGate_)) return;
  auto identity = currentSafariIdentity();
  if (!identity) {
    if (explicitRequest)
      s->showStatusToast("Safari tabs can\u2019t be loaded: Safari doesn\u2019t run on Linux.");
    else
      safariSnapshot_.reset();
    return;
  }
  auto gate = std::make_shared<WindowActivationGate>();
  safariLoadGate_ = gate;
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
      if (!s || self->safariGeneration_ != generation || self->safariLoadGate_ != gate || gate->isCancelled()) return;
      self->safariLoadGate_ = nullptr;
      std::optional<SafariSearchSnapshot> snapshot;
      if (self->uniqueBrowserProcess(listed, "com.apple.Safari") && answer && !answer->error && answer->tabs)
        snapshot = SafariSearchSnapshot::make(BrowserInstance{"com.apple.Safari", listed.pid, generationOf(listed)},
                                              *answer->tabs, self->search_ ? self->search_->locale() : "");
      if (!snapshot) {
        if (explicitRequest) {
          s->showStatusToast("Couldn\u2019t load Safari tabs. Check Safari and Automation permission.");
        } else if (!self->hasSelectedSafariTab()) {
          self->safariSnapshot_.reset();
          self->safariSearchChanged();
        }
        return;
      }
      if (!explicitRequest && self->hasSelectedSafariTab()) return;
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

void BrowserTabs::resetSafariSearch() {
  safariAutoRefresh_ = false;
  safariGeneration_ = Uuid::random();
  if (safariLoadGate_) safariLoadGate_->cancel();
  safariLoadGate_ = nullptr;
  safariSnapshot_.reset();
  if (safariActivationGate_) {
    safariActivationGate_->cancel();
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
  if (s->search().selectedBrowserTab && lowered(s->search().selectedBrowserTab->browser.bundleID) == "com.apple.safari")
    s->replaceSelectedBrowserTab(std::nullopt);
  s->render();
  s->scheduleExpansion();
}

void BrowserTabs::loadSafariSearch() {
  resetSafariSearch();
  refreshSafariSearch(true);
}

void BrowserTabs::clearSafariSearch() {
  resetSafariSearch();
  if (auto s = switcher_.lock()) s->showStatusToast("Safari tabs cleared from search.");
}

void BrowserTabs::finishSafariTab(const BrowserBridgeResult& result) {
  auto s = switcher_.lock();
  if (!s) return;
  std::optional<SafariTabCandidate> candidate;
  std::optional<ProcessIdentity> identity;
  if (!s->settings().sessionUsesWindowFiltering() && safariSnapshot_) {
    candidate = safariSnapshot_->resolve(result.selection);
    identity = currentSafariIdentity();
  }
  if (!candidate || !identity || identity->pid != safariSnapshot_->browser.processID ||
      generationOf(*identity) != safariSnapshot_->browser.generation ||
      !uniqueBrowserProcess(*identity, "com.apple.Safari")) {
    s->setActive(false);
    s->showStatusToast("That Safari tab is no longer available. Load tabs again.");
    return;
  }
  s->setActive(false);
  auto activation = activation_.lock();
  if (activation) activation->cancelPendingActivation();
  auto gate = std::make_shared<WindowActivationGate>();
  if (activation) activation->state.activationGate = gate;
  safariActivationGate_ = gate;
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
