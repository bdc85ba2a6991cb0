// The tab rows of an application and of a search, what follows a change of
// them, and the captured pictures of background tabs.
#include "browser_tabs/BrowserTabs.h"

#include <algorithm>
#include <chrono>
#include <thread>

#include "bridge/BrowserFamily.h"
#include "browser_tabs/BrowserWindowMatcher.h"
#include "core/SessionSearch.h"
#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/PreferenceReaders.h"
#include "search/BrowserInstanceGeneration.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

// Turns the bridge's tab state and the Safari snapshot into rows for the switcher, and keeps a
// small cache of captured pictures of background tabs. Without a live switcher from attach, both
// row queries return nothing. A picture starts in scheduleBrowserTabPreview, waits on the main
// loop, goes through requestBrowserTabPreview to the bridge, and lands in previews_, where
// backgroundTabPreview reads it during drawing. previewRequest_ limits this to one outstanding
// capture. When tabs change, followTabChange moves the selection and prunes the cache.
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
  // Without an inner object the result is false and error is left untouched.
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
    // Counting goes on past the first match because two matches are as useless as none: only a
    // count of exactly one moves the selection.
    size_t found = 0;
    for (const auto& row : browserTabs(selected.browser.processID))
      if (sameBrowserTab(row.selection, selected)) {
        successor = row.selection;
        ++found;
      }
    if (found == 1) s->replaceSelectedBrowserTab(successor);
  }
  // Pruning uses the bridge's unfiltered rows, so a picture is not lost merely because the
  // session's window filter hides its tab.
  prunePreviews(bridge->tabState().search(""));
}

void BrowserTabs::bridgeChanged() {
  // This comes first so that the search or redraw below already works with the moved selection and
  // the pruned pictures.
  followTabChange();
  auto s = switcher_.lock();
  if (!s || !s->active()) return;
  // A query of nothing but whitespace counts as no search and only redraws.
  if (!Text::trimmedWhitespaceAndNewlines(s->search().searchText).empty() && search_)
    search_->updateSearch(true);
  else
    s->render();
}

// Bridge rows come first and Safari rows fill what is left of the shared limit. A missing bridge
// still lets Safari rows through.
std::vector<BrowserBridgeResult> BrowserTabs::browserTabs(int32_t pid) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s) return {};
  if (s->active() && s->settings().featureEnabled(FeatureId::layouts) && s->settings().appsOnlyLayout()) return {};
  const auto all = bridge ? bridge->tabState().search("") : std::vector<BrowserBridgeResult>{};
  // The window filter applies here only while a session is active; searchTabs applies it whenever
  // the settings ask for it.
  const bool filtering = s->active() && s->settings().sessionUsesWindowFiltering();
  std::vector<BrowserBridgeResult> out;
  for (const auto& row : all) {
    // With 130 bridge tabs for this process the first 100 are kept, and the Safari loop below then
    // stops at once.
    if (out.size() == maxRowsPerProcess) break;
    if (row.selection.browser.processID != pid) continue;
    // Until the windows have loaded, a filtering session lists no bridge tabs at all. The matcher
    // is given the rows of all processes, not just those of pid.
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

// Unlike browserTabs this spans all processes and has no row limit.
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

bool BrowserTabs::thumbnailsEnabled() const {
  // A preference that is missing or cannot be read as a number leaves thumbnails on.
  return readNumberAsBool(platform_.preferences.get(SettingsKey::previewsEnabled)).value_or(true);
}

// previewRequest_ stays set, so a capture under way still blocks new ones and its reply may be
// stored after the clearing.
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
  // Attempt times go with the pictures; otherwise the map would grow with every tab that was ever
  // previewed and closed.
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
  // Nothing cancels an earlier timer. When the selection moves on within the 0.18 seconds, the
  // older callback finds another selection or session and does nothing, so moving quickly through
  // tabs requests no pictures on the way.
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
  // While another capture is outstanding this request is dropped, not queued; the reply handler
  // schedules the current selection again.
  if (s->search().selectedBrowserTab != selection || previewRequest_) return;
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!bridge) return;
  const auto rows = browserTabs(selection.browser.processID);
  auto row = std::find_if(rows.begin(), rows.end(), [&](const auto& r) { return r.selection == selection; });
  // The tab must still be listed in fresh rows. An active tab needs no capture, since
  // browserWindowItem lets its window's thumbnail stand for it.
  if (row == rows.end() || row->tab.active) return;
  const double now = executors_.main.clock().now();
  // After an attempt at 10.0, one at 11.5 is refused and one at 12.0 goes ahead. The time is noted
  // before the reply, so failed captures are throttled too.
  if (auto last = attempts_.find(selection); last != attempts_.end() && now - last->second < previewThrottle) return;
  attempts_[selection] = now;
  const Uuid request = Uuid::random();
  // Set before the bridge is called, so the reply can be matched even if it arrives during the
  // call.
  previewRequest_ = request;
  const Uuid session = s->session().sessionID;
  std::weak_ptr<BrowserTabs> weakSelf = weak_from_this();
  std::weak_ptr<Switcher> weakSwitcher = s;
  std::weak_ptr<BrowserTabBridge> weakBridge = bridge;
  bridge->previewTab(selection, [=](std::optional<BrowserCapturedPreview> preview) {
    auto self = weakSelf.lock();
    auto s = weakSwitcher.lock();
    if (!self || !s || self->previewRequest_ != request) return;
    // Released before the remaining checks, because a reply for a closed session or a replaced
    // bridge would otherwise block later captures.
    self->previewRequest_.reset();
    auto bridge = weakBridge.lock();
    if (!bridge || !s->active() || s->session().sessionID != session || self->bridge_() != bridge) return;
    if (s->search().selectedBrowserTab == selection) {
      if (!preview) {
        // A failed capture also removes the older picture of that tab.
        self->previews_.erase(selection);
      } else {
        // Only a new key at the limit of 16 pushes out the entry received longest ago; refreshing
        // a cached tab evicts nothing.
        if (self->previews_.size() >= previewCache && !self->previews_.count(selection)) {
          auto oldest = std::min_element(self->previews_.begin(), self->previews_.end(),
                                         [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
          self->previews_.erase(oldest);
        }
        self->previews_[selection] = Received{std::move(*preview), self->executors_.main.clock().now()};
      }
      s->render();
    } else {
      // The selection moved during the capture, and its own request may have been dropped
      // meanwhile, so it gets another turn.
      self->scheduleBrowserTabPreview();
    }
  });
}

std::optional<BrowserCapturedPreview> BrowserTabs::backgroundTabPreview(const BrowserBridgeResult& result) const {
  if (!thumbnailsEnabled() || result.tab.active) return std::nullopt;
  auto it = previews_.find(result.selection);
  if (it == previews_.end()) return std::nullopt;
  const double age = executors_.main.clock().now() - it->second.at;
  // Both the time since receipt and the total age are limited. A picture that arrived 118.5
  // seconds old is shown after 1 second (119.5) but not after 2 (120.5), although that is within
  // the 3 seconds.
  if (age < previewShown && it->second.preview.ageMilliseconds / 1000.0 + age <= 120.0) return it->second.preview;
  return std::nullopt;
}

std::optional<WindowItem> BrowserTabs::browserWindowItem(const BrowserBridgeResult& result) const {
  auto s = switcher_.lock();
  auto bridge = bridge_ ? bridge_() : nullptr;
  if (!s || !bridge || !result.tab.active || !s->session().windowsLoaded || !thumbnailsEnabled()) return std::nullopt;
  const auto& windows = s->browserWindows();
  auto i = BrowserWindowMatcher::index(result, bridge->tabState().search(""), windows.browserNativeWindows);
  // The index found in browserNativeWindows is used on browserNativeItems, so the two lists must
  // run in parallel; an entry there may still be empty.
  if (!i || *i >= windows.browserNativeItems.size() || !windows.browserNativeItems[*i]) return std::nullopt;
  const WindowItem& item = *windows.browserNativeItems[*i];
  if (!item.processIdentity || !item.app) return std::nullopt;
  const ProcessIdentity& identity = *item.processIdentity;
  // The process id alone is not enough, since the system can reuse it. The generation and the live
  // process must agree with the row as well.
  if (identity.pid != result.selection.browser.processID ||
      generationOf(identity) != result.selection.browser.generation ||
      !applicationIdentityIsCurrent(platform_.kernel, identity, *item.app, platform_.workspace))
    return std::nullopt;
  // An unknown minimized state counts as not minimized.
  if (item.app->isHidden() || item.minimized.value_or(false)) return std::nullopt;
  return item;
}

}  // namespace velkor
