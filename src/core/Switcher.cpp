#include "core/Switcher.h"

#include "model/RecentApplicationKey.h"
#include "platform/PreferenceReaders.h"

namespace velkor {

std::shared_ptr<Switcher> Switcher::create(SwitcherPaths paths, Preferences& preferences,
                                           const PluginSettingsSource& plugins, SwitcherPlatform platform,
                                           Executors executors, SwitcherNeighbours neighbours,
                                           SwitcherTrackingPort& tracking) {
  return std::make_shared<Switcher>(Passkey{}, std::move(paths), preferences, plugins, std::move(platform),
                                    std::move(executors), neighbours, tracking);
}

Switcher::Switcher(Passkey, SwitcherPaths paths, Preferences& preferences, const PluginSettingsSource& plugins,
                   SwitcherPlatform platform, Executors executors, SwitcherNeighbours neighbours,
                   SwitcherTrackingPort& tracking)
    : paths_(std::move(paths)),
      preferences_(preferences),
      plugins_(plugins),
      platform_(std::move(platform)),
      executors_(std::move(executors)),
      neighbours_(neighbours),
      tracking_(tracking),
      sessionView_(*this),
      settings_(preferences, plugins, sessionView_) {
  accessibilityTrusted = [this] { return platform_.accessibility.isProcessTrusted(false); };
  settings_.refreshProfiles();
}

Switcher::~Switcher() {
  for (auto token : startState.subscriptions) platform_.workspace.unsubscribe(token);
  for (auto timer : startState.timers) executors_.main.cancel(timer);
  if (expansion.expandTimer) executors_.main.cancel(*expansion.expandTimer);
  if (session.windowEnumerationGate) session.windowEnumerationGate->cancel();
  if (startState.started) tracking_.stopObserving();
}

void Switcher::setActive(bool value) {
  const bool changed = active_ != value;
  active_ = value;
  if (!value) teardown();
  if (changed && onActiveChanged) onActiveChanged(value);
}

void Switcher::teardown() {
  session.currentNotice.reset();
  refresh.pendingDisplaySelection.reset();
  refresh.displayRefreshNeedsSelection = false;
  refresh.spaceRefreshPending = false;
  session.sessionWindowHistory.clear();
  session.sessionTrackpadGesture = false;
  session.trackpadSessionID.reset();
  session.sessionFastSearch = false;
  if (neighbours_.panel) neighbours_.panel->orderOutMirrors();
  display.multiDisplayPrimaryID.reset();
  pending = PendingState{};
  partial.partialFilteredVisible = false;
  partial.partialFilteredFront.reset();
  partial.partialFilteredAnchor.reset();
  refresh.contextMenuTracking = false;
  refresh.accessibilityRefreshPending = false;
  // Cancelled before the field is cleared so the running enumeration stops at
  // its next step.
  if (session.windowEnumerationGate) session.windowEnumerationGate->cancel();
  session.windowEnumerationGate.reset();
  cancelExpandTimer();
  expansion.expandTimer.reset();
  if (neighbours_.previews) neighbours_.previews->closeQuickLook();
  if (neighbours_.browserTabs) neighbours_.browserTabs->clearTabPreviews();
}

void Switcher::start() {
  if (startState.started) return;
  startState.started = true;
  updateManager_.start(paths_.update);
  if (neighbours_.statusItem) {
    neighbours_.statusItem->install("\u21E5");
    const UpdateMenuItem update = updateManager_.menuItem();
    neighbours_.statusItem->showUpdateItem(update.title, update.enabled);
  }
  if (neighbours_.plugins) neighbours_.plugins->loadPlugins();
  if (!startState.quitting && readBool(preferences_.get("browser.search.keepConnected")).value_or(false) &&
      neighbours_.browserTabs) {
    std::string error;
    neighbours_.browserTabs->startConfiguredBrowserBridge(error);
    if (!error.empty() && platform_.systemLog) platform_.systemLog("Browser tab connection could not be restored");
  }
  if (auto front = platform_.workspace.frontmostApplication()) {
    tracking_.rememberSidebarFrontApp(front);
    if (auto key = RecentApplicationKey::make(*front)) tracking_.recordRecentActivation(*key);
    tracking_.scheduleWindowCacheWarm(front);
    tracking_.observeFocusedWindows(front);
  }
  std::weak_ptr<Switcher> weak = weak_from_this();
  tracking_.observeWorkspace([weak] {
    if (auto self = weak.lock()) self->activeSpaceDidChange();
  });
  auto subscribe = [&](WorkspaceNotification kind, std::function<void(Switcher&)> handler) {
    startState.subscriptions.push_back(platform_.workspace.subscribe(kind, [weak, handler](const WorkspaceEvent&) {
      if (auto self = weak.lock()) handler(*self);
    }));
  };
  subscribe(WorkspaceNotification::themeDidChange, [](Switcher& self) {
    std::weak_ptr<Switcher> later = self.weak_from_this();
    self.executors_.main.postAfter(0.1, [later] {
      if (auto s = later.lock()) s->themeDidChange();
    });
  });
  subscribe(WorkspaceNotification::accessibilityDisplayOptionsDidChange,
            [](Switcher& self) { self.refreshAccessibilityDisplay(); });
  subscribe(WorkspaceNotification::screenParametersDidChange, [](Switcher& self) { self.screenParametersDidChange(); });
  // Asked once with the prompt; every operation that needs it tests again.
  platform_.accessibility.isProcessTrusted(true);
  if (neighbours_.eventTap) neighbours_.eventTap->installTap();
  startTimers();
}

void Switcher::quit() {
  startState.quitting = true;
  setActive(false);
  if (neighbours_.activation) neighbours_.activation->cancelPendingActivation();
  if (startState.started) tracking_.stopObserving();
}

void Switcher::startTimers() {
  std::weak_ptr<Switcher> weak = weak_from_this();
  auto every = [&](double interval, std::function<void(Switcher&)> job) {
    startState.timers.push_back(executors_.main.addTimer(interval, true, false, [weak, job] {
      if (auto self = weak.lock()) job(*self);
    }));
  };
  every(2.0, [](Switcher& s) {
    if (s.neighbours_.eventTap && !s.neighbours_.eventTap->tapHealthy()) s.neighbours_.eventTap->installTap();
  });
  every(1.0, [](Switcher& s) {
    if (s.neighbours_.previews) s.neighbours_.previews->refreshPreviews();
    if (s.neighbours_.browserTabs) s.neighbours_.browserTabs->scheduleBrowserTabPreview();
  });
  every(1.0, [](Switcher& s) {
    if (s.neighbours_.previews) s.neighbours_.previews->updateQuickLook(true);
  });
  every(1.0, [](Switcher& s) {
    if (s.neighbours_.settingsWindow) s.neighbours_.settingsWindow->refreshPermissionStatus();
  });
  every(10.0, [](Switcher& s) {
    if (auto front = s.platform_.workspace.frontmostApplication()) {
      s.tracking_.warmWindowCache(front);
      s.tracking_.observeFocusedWindows(front);
    }
  });
  every(3.0, [](Switcher& s) { s.tracking_.warmNextBackgroundApp(); });
  every(1.0, [](Switcher& s) {
    if (s.neighbours_.plugins) s.neighbours_.plugins->pollPluginChanges();
  });
}

void Switcher::themeDidChange() {
  if (active_ && neighbours_.panel && neighbours_.panel->switcherTheme() == "system") render();
}

void Switcher::refreshAccessibilityDisplay() {
  if (active_) {
    if (refresh.contextMenuTracking)
      refresh.accessibilityRefreshPending = true;
    else
      render();
  }
  if (neighbours_.sidebar && neighbours_.sidebar->panelVisible()) neighbours_.sidebar->refreshAppearance();
  if (neighbours_.previews) neighbours_.previews->refreshQuickLookAppearance();
}

void Switcher::screenParametersDidChange() {
  if (neighbours_.settingsWindow) neighbours_.settingsWindow->refreshDisplayChoices();
  if (active_ && !refreshDisplayFilteredSessionIfNeeded()) {
    if (session.currentNotice) {
      renderNoticeOne(*session.currentNotice);
      renderMirrors(expansion.renderedExpandedPID, session.currentNotice);
    } else {
      render();
    }
  }
  if (neighbours_.sidebar && neighbours_.sidebar->panelVisible()) neighbours_.sidebar->screenParametersChanged();
}

void Switcher::render() {
  if (session.currentNotice && (!session.windowsLoaded || session.items.empty())) {
    renderNoticeOne(*session.currentNotice);
    renderMirrors(expansion.renderedExpandedPID, session.currentNotice);
    return;
  }
  session.currentNotice.reset();
  if (neighbours_.panel) {
    // The mirrors compare against what was shown before this render.
    const std::optional<int32_t> previousExpansion = expansion.renderedExpandedPID;
    neighbours_.panel->drawRows(*this);
    neighbours_.panel->drawMirrors(previousExpansion, std::nullopt);
  }
  if (!neighbours_.panel || !neighbours_.panel->recordsDrawnExpansion())
    expansion.renderedExpandedPID = expansion.expandedPID;
}

void Switcher::renderNoticeOne(const std::string& notice) {
  if (neighbours_.panel) neighbours_.panel->drawNotice(notice);
}

void Switcher::renderNotice(const std::string& notice) {
  session.currentNotice = notice;
  renderNoticeOne(notice);
  renderMirrors(expansion.renderedExpandedPID, session.currentNotice);
}

void Switcher::renderMirrors(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice) {
  if (neighbours_.panel) neighbours_.panel->drawMirrors(previousExpansion, notice);
}

void Switcher::showStatusToast(const std::string& message) {
  if (neighbours_.panel) neighbours_.panel->showStatusToast(message);
}

void Switcher::setSelectedBrowserTab(std::optional<BrowserBridgeSelection> tab) {
  search.selectedBrowserTab = std::move(tab);
  if (neighbours_.browserTabs) neighbours_.browserTabs->scheduleBrowserTabPreview();
}

}  // namespace velkor
