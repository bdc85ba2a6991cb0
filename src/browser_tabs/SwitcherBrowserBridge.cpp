/*
 * Keeps at most one current browser coordinator and passes its events to the open switcher.
 * startConfiguredBrowserBridge builds one from the stored pairings, and attach wires its callbacks
 * before starting it. A restart only stops the running coordinator; the old one's onShutdown
 * starts the next, and shutdownPending_ refuses other starts until then. The callbacks capture
 * this beside a weak alive_, which they test before touching any member.
 */
#include "browser_tabs/SwitcherBrowserBridge.h"

#include <unistd.h>

#include "foundation/ErrorLine.h"
#include "bridge/BrowserAdapterSetup.h"
#include "core/Switcher.h"
#include "foundation/Files.h"
#include "foundation/Text.h"

namespace velkor {

SwitcherBrowserBridge::SwitcherBrowserBridge(MainLoop& loop, const Workspace& workspace, BrowserBridgePaths paths)
    : loop_(loop), workspace_(workspace), paths_(std::move(paths)) {}

SwitcherBrowserBridge::~SwitcherBrowserBridge() {
  *alive_ = false;
  // One stopped at quit has left the field already; its accept loop still
  // reaches the main loop until it is detached from it.
  if (auto keep = coordinator_ ? coordinator_ : stoppedCoordinator_) {
    // The local reference keeps the coordinator alive through this block, even if detaching makes
    // its other holders let go.
    keep->detachFromLoop();
    keep->onStop = nullptr;
    keep->onChange = nullptr;
    keep->onConnect = nullptr;
    keep->onShutdown = nullptr;
    keep->onError = nullptr;
  }
}

void SwitcherBrowserBridge::attachSwitcher(std::weak_ptr<Switcher> switcher, SwitcherSearch* search,
                                           std::function<bool()> keepConnected,
                                           std::function<void(const std::string&)> systemLog) {
  switcher_ = std::move(switcher);
  search_ = search;
  keepConnected_ = std::move(keepConnected);
  systemLog_ = std::move(systemLog);
}

bool SwitcherBrowserBridge::quitting() const {
  auto switcher = switcher_.lock();
  // A switcher that is already gone counts as not quitting, so after its end only stop() decides.
  return stopped_ || (switcher && switcher->startState().quitting);
}

bool SwitcherBrowserBridge::startConfiguredBrowserBridge(std::string& error) {
  if (coordinator_) return true;
  // Leaves error empty, which startAutomatically reads as nothing to report; the same holds for
  // missing pairings.
  if (shutdownPending_) return false;
  auto pairings = BrowserBridgeLauncher::configuredPairings(paths_);
  if (pairings.empty()) return false;
  // A simulated run's folder lies inside the one of the instances.
  if (!FileSystem::createPrivateDirectory(paths_.dataFolder, ::getuid()) ||
      (!paths_.simulatedRun.empty() &&
       !FileSystem::createPrivateDirectory(paths_.dataFolder + "/BrowserBridge", ::getuid())) ||
      !FileSystem::createPrivateDirectory(paths_.locatorFolder(), ::getuid())) {
    error = "the locator folder could not be created";
    return false;
  }
  auto made = BrowserBridgeCoordinator::make(
      paths_.locatorFolder(), paths_.socketRoot,
      paths_.programFolder + "/" + std::string(BrowserAdapterSetup::hostProgram), pairings,
      [this] { return BrowserBridgeLauncher::runningBrowsers(workspace_, kernel_); }, loop_, kernel_);
  if (!made) {
    error = toString(made.error());
    return false;
  }
  attach(std::move(*made));
  return true;
}

void SwitcherBrowserBridge::attach(std::shared_ptr<BrowserBridgeCoordinator> coordinator) {
  // The callbacks are stored in the coordinator itself, so a strong capture would form a cycle and
  // keep it alive.
  std::weak_ptr<BrowserBridgeCoordinator> weak = coordinator;
  std::weak_ptr<bool> alive = alive_;
  coordinator->onChange = [this, alive, weak] {
    if (alive.expired() || weak.expired()) return;
    auto switcher = switcher_.lock();
    if (!switcher || !switcher->active()) return;
    // The selection and the cached pictures follow the new snapshot before
    // the search or the panel shows it.
    if (onTabsChanged) onTabsChanged();
    if (switcher->search().searching) {
      // With a blank query such as two spaces there are no results to renew, so nothing is
      // redrawn.
      if (!Text::trimmedWhitespaceAndNewlines(switcher->search().searchText).empty() && search_) {
        search_->updateSearch(true);
      }
    } else {
      switcher->render();
      switcher->scheduleExpansion();
    }
  };
  coordinator->onConnect = [this, alive, weak] {
    auto self = weak.lock();
    if (alive.expired() || !self) return;
    auto switcher = switcher_.lock();
    if (switcher && switcher->active()) self->refresh();
  };
  coordinator->onStop = [this, alive, weak] {
    if (alive.expired()) return;
    // The comparison keeps a late stop of an older coordinator from clearing its successor.
    if (coordinator_ && coordinator_ == weak.lock()) coordinator_.reset();
  };
  coordinator->onError = [](const std::string& line) { writeErrorLine("Swivane: browser bridge: " + line + "\n"); };
  // Stored before start(), so that a stop reported during the start finds the field set and can
  // clear it.
  coordinator_ = std::move(coordinator);
  coordinator_->start();
}

void SwitcherBrowserBridge::startAutomatically() {
  if (quitting() || !keepConnected_ || !keepConnected_()) return;
  std::string error;
  if (!startConfiguredBrowserBridge(error) && !error.empty()) {
    if (systemLog_) systemLog_("Browser tab connection could not be restored");
  }
}

void SwitcherBrowserBridge::restartConfiguredBrowserBridge() {
  if (auto running = coordinator_) {
    shutdownPending_ = true;
    std::weak_ptr<bool> alive = alive_;
    // Set before stop(), so that a shutdown which completes at once is not missed.
    running->onShutdown = [this, alive] {
      if (alive.expired()) return;
      // Must be cleared first, because startConfiguredBrowserBridge refuses while it is set.
      shutdownPending_ = false;
      startAutomatically();
    };
    running->stop();
    return;
  }
  if (shutdownPending_) return;
  startAutomatically();
}

void SwitcherBrowserBridge::stop() {
  stopped_ = true;
  if (auto running = coordinator_) {
    // onStop may empty coordinator_, but the destructor still needs the object to detach it from
    // the loop.
    stoppedCoordinator_ = running;
    running->stop();
  }
}

void SwitcherBrowserBridge::refreshBridge() {
  if (coordinator_) coordinator_->refresh();
}

}  // namespace velkor
