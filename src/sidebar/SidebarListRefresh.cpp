// The sidebar's window list: each refresh read on the pools, published as the
// applications' listings come in and once whole, and the rows' order.
#include <algorithm>
#include <climits>
#include <mutex>

#include "core/Switcher.h"
#include "core/SwitcherTrackingHost.h"
#include "foundation/Text.h"
#include "sidebar/Sidebar.h"

namespace velkor {

// The applications' listings of one refresh as they come in. The readers hand
// theirs over and post one publication while none waits, so a turn of the
// loop publishes every listing that came in before it once, not each alone.
// A publication that runs once the whole list is posted behind it publishes
// nothing: the whole list comes on the loop's next turns.
struct Sidebar::PartialListings {
  std::mutex lock;
  std::map<size_t, SidebarList> arrived;  // under the lock
  bool publicationPosted = false;         // under the lock
  bool completePosted = false;            // under the lock
  // Keeps the listings of earlier publications, so each merge covers them as well as the new ones.
  std::map<size_t, SidebarList> shown;    // main thread only
};

// --- The list

std::string Sidebar::sidebarSortOrder() const {
  auto order = setting("sidebarSortOrder");
  if (order == std::optional<std::string>("alphabetical") || order == std::optional<std::string>("dock")) return *order;
  return "recent";
}

// The display the panel is on wins over the switcher's; without either, the refresh has no
// reference frame.
std::optional<Screen> Sidebar::referenceScreen() const {
  if (auto shown = controller_->displayedScreen()) return shown;
  if (peers_.switcherScreen) return peers_.switcherScreen();
  return std::nullopt;
}

std::optional<Rect> Sidebar::topLeftFrame(const Screen& screen) const {
  return platform_.screens.space().toServer(screen.frame);
}

void Sidebar::refreshSidebar() {
  if (interaction.mode == SidebarMode::disabled) return;
  syncSidebarAppFilters();
  if (sidebarRefreshInProgress || sidebarCaptureInProgress) {
    // One refresh runs at a time: a call during a refresh or a capture leaves only this mark, so
    // five calls leave the same single request as one.
    sidebarRefreshPending = true;
    return;
  }
  auto s = switcher_.lock();
  if (!s) return;
  sidebarRefreshPending = false;
  // Both publications compare this with the current value and drop their rows if it has changed by
  // then.
  const uint64_t generation = sidebarGeneration;
  SidebarRefreshInput input;
  input.filter = filter();
  input.allDisplayPartition = input.filter == SidebarWindowFilter::currentDisplay && allDisplays();
  std::optional<std::string> displayID;
  if (auto screen = referenceScreen()) {
    displayID = Switcher::displayID(*screen);
    input.referenceFrame = topLeftFrame(*screen);
  }
  const bool includeAccessory = s->settings().includeAccessoryApps();
  const auto excluded = s->settings().appFilters().excluded;
  const RunningApplicationRef frontApp = peers_.frontApp ? peers_.frontApp() : nullptr;
  std::vector<RunningApplicationRef> apps;
  for (const auto& app : platform_.workspace.runningApplications()) {
    if (!app || app->isTerminated() || app->processIdentifier() == platform_.ownPID) continue;
    if (!TrackedApplication::passesPolicyFilter(*app, includeAccessory)) continue;
    if (std::find(excluded.begin(), excluded.end(), app->bundleIdentifier().value_or("")) != excluded.end()) continue;
    // With no front application known, this filter leaves an empty list.
    if (input.filter == SidebarWindowFilter::currentApp && (!frontApp || app != frontApp)) continue;
    apps.push_back(app);
  }
  if (peers_.orderApplications)
    apps = peers_.orderApplications(apps, platform_.workspace.frontmostApplication(), sidebarSortOrder());
  input.applications = std::move(apps);
  if (peers_.rememberedWindows) input.remembered = peers_.rememberedWindows();
  if (peers_.recentWindows) input.recentWindows = peers_.recentWindows();
  input.excludedTitles = s->settings().excludedWindowTitles();
  input.parallel = executors_.parallelMode == ParallelMap::Mode::threads;
  // Parts are published only into an empty sidebar; over rows already shown, the first part would
  // replace a full list with a short one.
  const bool progressive = input.filter != SidebarWindowFilter::currentSpace && controller_->orderedIDs().empty();
  auto partials = std::make_shared<PartialListings>();

  sidebarRefreshInProgress = true;
  ++refreshesStarted_;
  // Weak, so a job still queued doesn't keep the sidebar alive; each posted step locks it again
  // before use.
  std::weak_ptr<Sidebar> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  auto desktop = listDesktop_;
  executors_.utility.post(
      [weak, main, desktop, input = std::move(input), generation, progressive, displayID, partials] {
        std::function<void(size_t, const SidebarAppListing&)> onListing;
        if (progressive)
          onListing = [weak, main, generation, displayID, partials](size_t index, const SidebarAppListing& listing) {
            {
              std::lock_guard hold(partials->lock);
              partials->arrived[index] = listing.list;
              // The waiting publication takes this listing too: three arriving before the loop
              // turns cost one post.
              if (partials->publicationPosted) return;
              partials->publicationPosted = true;
            }
            main->post([weak, generation, displayID, partials] {
              if (auto self = weak.lock()) self->partialPublication(generation, displayID, partials);
            });
          };
        SidebarList list = SidebarWindowList::build(*desktop, input, onListing);
        {
          std::lock_guard hold(partials->lock);
          // Set before the whole list is posted, so a partial publication that runs in between
          // already sees it and leaves the rows alone.
          partials->completePosted = true;
        }
        main->post([weak, generation, list = std::move(list), displayID]() mutable {
          if (auto self = weak.lock()) self->finalPublication(generation, std::move(list), displayID);
        });
      });
}

void Sidebar::partialPublication(uint64_t generation, std::optional<std::string> displayID,
                                 const std::shared_ptr<PartialListings>& partials) {
  std::map<size_t, SidebarList> arrived;
  {
    std::lock_guard hold(partials->lock);
    // Swapped out so the merge runs without the lock. The flag falls in the same hold, so a
    // listing that comes in later posts a publication of its own.
    arrived.swap(partials->arrived);
    partials->publicationPosted = false;
    if (partials->completePosted) return;
  }
  // Listings taken above are dropped here and not put back; the whole list doesn't depend on them.
  if (generation != sidebarGeneration || interaction.mode == SidebarMode::disabled ||
      controller_->contextMenuTracking())
    return;
  if (filter() == SidebarWindowFilter::currentDisplay && !allDisplays()) {
    auto screen = referenceScreen();
    if ((screen ? std::optional<std::string>(Switcher::displayID(*screen)) : std::nullopt) != displayID) return;
  }
  for (auto& [index, list] : arrived) partials->shown[index] = std::move(list);
  std::vector<const SidebarList*> parts;
  // The map walks by index, so listings that arrive as 2, 0, 1 are still merged as 0, 1, 2.
  for (const auto& [i, part] : partials->shown) parts.push_back(&part);
  SidebarList merged = SidebarWindowList::merge(parts);
  if (!onMainThread("update")) return;
  // Set before update, since the order passed to it looks the rows up in these handles.
  sidebarHandles = std::move(merged.handles);
  controller_->update(merged.rows, merged.undecidedCount, orderOfRows());
}

void Sidebar::finalPublication(uint64_t generation, SidebarList list, std::optional<std::string> displayID) {
  // Cleared on every path, the stale one included; left set, refreshSidebar would only mark
  // requests as pending.
  sidebarRefreshInProgress = false;
  if (generation != sidebarGeneration || interaction.mode == SidebarMode::disabled) {
    // Stale: nothing is published.
  } else if (controller_->contextMenuTracking()) {
    // Rows stay put under an open menu; this list is dropped and another refresh requested.
    sidebarRefreshPending = true;
  } else {
    bool sameDisplay = true;
    if (filter() == SidebarWindowFilter::currentDisplay && !allDisplays()) {
      auto screen = referenceScreen();
      sameDisplay = (screen ? std::optional<std::string>(Switcher::displayID(*screen)) : std::nullopt) == displayID;
    }
    if (!sameDisplay) {
      // The list was read for a display that is no longer the reference.
      sidebarRefreshPending = true;
    } else {
      // Copied because the next line moves the handles away.
      sidebarHandles = list.handles;
      updateSidebarSnapshots(std::move(list.rows), std::move(list.handles), generation, list.undecidedCount);
    }
  }
  drainSidebarRefresh();
}

void Sidebar::reorderSidebarRows() {
  if (!onMainThread("reorder")) return;
  // Starts from the order the rows were given in, not the one shown, so repeated reorders break
  // ties alike.
  controller_->reorder(rowOrder(controller_->sourceOrder()));
}

// Sorts by application rank, then by title if that is set, then by source position; ids without a
// handle stay in the result. With windows a1, b1, a2 and applications ordered B, A, the ranks are
// 1, 0, 1 and the result is b1, a1, a2.
std::vector<std::string> Sidebar::rowOrder(const std::vector<std::string>& source) const {
  std::vector<RunningApplicationRef> apps;
  for (const auto& id : source) {
    auto handle = sidebarHandles.find(id);
    if (handle == sidebarHandles.end()) continue;
    // Each application once, by its first window; without orderApplications this is the ranking
    // itself.
    if (std::find(apps.begin(), apps.end(), handle->second.app) == apps.end()) apps.push_back(handle->second.app);
  }
  if (peers_.orderApplications)
    apps = peers_.orderApplications(apps, platform_.workspace.frontmostApplication(), sidebarSortOrder());
  struct Entry {
    std::string id;
    size_t position;
    int rank;
    const WindowItem* item;
  };
  std::vector<Entry> entries;
  for (size_t i = 0; i < source.size(); ++i) {
    auto handle = sidebarHandles.find(source[i]);
    // Stays for rows with no handle or whose application orderApplications left out; they go last,
    // in source order.
    int rank = INT_MAX;
    const WindowItem* item = nullptr;
    if (handle != sidebarHandles.end()) {
      item = &handle->second;
      auto found = std::find(apps.begin(), apps.end(), item->app);
      if (found != apps.end()) rank = static_cast<int>(found - apps.begin());
    }
    entries.push_back({source[i], i, rank, item});
  }
  const bool titleOrder = setting("sidebarWindowOrder") == std::optional<std::string>("title");
  std::stable_sort(entries.begin(), entries.end(), [titleOrder](const Entry& a, const Entry& b) {
    if (a.rank != b.rank) return a.rank < b.rank;
    if (titleOrder && a.rank != INT_MAX && a.item && b.item) {
      // Windows whose title is unknown follow the application's titled ones.
      if (a.item->titleUnknown != b.item->titleUnknown) return !a.item->titleUnknown;
      if (!a.item->titleUnknown) {
        const int order = Text::localizedStandardCompare(a.item->title, b.item->title);
        if (order != 0) return order < 0;
      }
    }
    return a.position < b.position;
  });
  std::vector<std::string> ids;
  for (const auto& entry : entries) ids.push_back(entry.id);
  return ids;
}

SidebarController::Order Sidebar::orderOfRows() const {
  // Reads the handles when called, not when made, and holds a plain pointer to this sidebar, so it
  // must not outlive it.
  return [this](const std::vector<std::string>& source) { return rowOrder(source); };
}

}  // namespace velkor
