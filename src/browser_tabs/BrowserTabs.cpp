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
#include "browser_tabs/SafariScriptedAutomation.h"
#include "foundation/Text.h"
#include "platform/Screens.h"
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

void BrowserTabs::followTabChange() {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge) return;
  // The tray's selected tab moves onto its row of the new snapshot; a tab
  // listed twice or no more keeps the old selection (which no longer resolves).
  if (s->active() && !s->search.searching && s->search.selectedBrowserTab) {
    const auto& selected = *s->search.selectedBrowserTab;
    std::optional<BrowserBridgeSelection> successor;
    size_t found = 0;
    for (const auto& row : browserTabs(selected.browser.processID))
      if (sameBrowserTab(row.selection, selected)) {
        successor = row.selection;
        ++found;
      }
    if (found == 1) s->search.selectedBrowserTab = successor;
  }
  prunePreviews(bridge->tabState().search(""));
}

void BrowserTabs::bridgeChanged() {
  followTabChange();
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  if (!Text::trimmedWhitespaceAndNewlines(s->search.searchText).empty() && search_)
    search_->updateSearch(true);
  else
    s->render();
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
          (!filtering || (s->session.windowsLoaded &&
                          BrowserWindowMatcher::included(row, all, s->browserWindows.browserNativeWindows))))
        rows.push_back(row);
    return rows;
  };
  const auto rows = available();
  if (rows.empty()) {
    if (!filtering) return false;
    s->showStatusToast("No browser tabs match the current window filters.");
    return true;
  }
  const Uuid session = s->session.sessionID;
  // Windows are told apart by connection and extension window id, numbered
  // in order of appearance.
  std::vector<std::string> windows;
  std::vector<BrowserTabChoice> choices;
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string key = rows[i].selection.connection.text() + ":" + std::to_string(rows[i].tab.windowID);
    auto at = std::find(windows.begin(), windows.end(), key);
    if (at == windows.end()) at = windows.insert(windows.end(), key);
    choices.push_back({static_cast<int64_t>(i), static_cast<int64_t>(at - windows.begin()) + 1, rows[i].tab.title,
                       rows[i].tab.url, rows[i].tab.active});
  }
  auto chosen = chooser.picker ? chooser.picker(choices) : std::nullopt;
  if (!chosen || *chosen < 0 || *chosen >= static_cast<int64_t>(rows.size())) return true;
  if (s->session.sessionID != session || s->active() || !bridge_ || bridge_() != bridge) return true;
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
  if (!s || s->session.index < 0 || s->session.index >= static_cast<int>(s->session.items.size())) return;
  const WindowItem row = s->session.items[static_cast<size_t>(s->session.index)];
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
    // Chrome's own scripting has no counterpart on this desktop.
    UnavailableAutomation none;
    Automation& automation = chooser.automation ? *chooser.automation : static_cast<Automation&>(none);
    alert("Couldn\u2019t open browser tabs",
          automation.available() ? std::string(BrowserAppleScript::checkPermission) : automation.unavailableReason());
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

void BrowserTabs::prunePreviews(const std::vector<BrowserBridgeResult>& rows) {
  std::unordered_map<BrowserBridgeSelection, bool> current;
  for (const auto& row : rows) current[row.selection] = true;
  std::erase_if(previews_, [&](const auto& entry) { return !current.count(entry.first); });
  std::erase_if(attempts_, [&](const auto& entry) { return !current.count(entry.first); });
}

void BrowserTabs::scheduleBrowserTabPreview() {
  auto s = switcher_.lock();
  if (!s || !thumbnailsEnabled() || !s->active() || s->search.searching || !s->search.selectedBrowserTab) return;
  const BrowserBridgeSelection selection = *s->search.selectedBrowserTab;
  auto family = BrowserFamilies::forBundle(selection.browser.bundleID);
  if (family != BrowserFamily::chromium && family != BrowserFamily::firefox) return;
  const Uuid session = s->session.sessionID;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  executors_.main.postAfter(previewDelay, [weakSelf, weakSwitcher, session, selection] {
    auto self = weakSelf.lock();
    auto s = weakSwitcher.lock();
    if (!self || !s || !s->active() || s->session.sessionID != session || s->search.selectedBrowserTab != selection)
      return;
    self->requestBrowserTabPreview(selection);
  });
}

void BrowserTabs::requestBrowserTabPreview(const BrowserBridgeSelection& selection) {
  auto s = switcher_.lock();
  if (!s || !thumbnailsEnabled() || !s->active() || s->search.searching) return;
  if (s->search.selectedBrowserTab != selection || previewRequest_) return;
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
  const Uuid session = s->session.sessionID;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  bridge->previewTab(selection, [=](std::optional<BrowserCapturedPreview> preview) {
    auto self = weakSelf.lock();
    auto s = weakSwitcher.lock();
    if (!self || !s || self->previewRequest_ != request) return;
    self->previewRequest_.reset();
    auto bridge = weakBridge.lock();
    if (!bridge || !s->active() || s->session.sessionID != session || self->bridge_() != bridge) return;
    if (s->search.selectedBrowserTab == selection) {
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
