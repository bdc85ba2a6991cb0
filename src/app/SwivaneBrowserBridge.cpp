#include "app/SwivaneBrowserBridge.h"

#include <unistd.h>

#include "bridge/BrowserAdapterSetup.h"
#include "foundation/Files.h"

namespace velkor {

SwivaneBrowserBridge::SwivaneBrowserBridge(MainLoop& loop, const Workspace& workspace, BrowserBridgePaths paths)
    : loop_(loop), workspace_(workspace), paths_(std::move(paths)) {}

SwivaneBrowserBridge::~SwivaneBrowserBridge() {
  if (auto keep = coordinator_) {
    keep->detachFromLoop();
    keep->onStop = nullptr;
  }
}

bool SwivaneBrowserBridge::startConfiguredBrowserBridge(std::string& error) {
  if (coordinator_) return true;
  auto pairings = BrowserBridgeLauncher::configuredPairings(paths_);
  if (pairings.empty()) return false;
  if (!FileSystem::createPrivateDirectory(paths_.dataFolder, ::getuid()) ||
      !FileSystem::createPrivateDirectory(paths_.locatorFolder(), ::getuid())) {
    error = "the locator folder could not be created";
    return false;
  }
  auto made = BrowserBridgeCoordinator::make(
      paths_.locatorFolder(), paths_.socketRoot, paths_.programFolder + "/" + std::string(BrowserAdapterSetup::hostProgram),
      pairings, [this] { return BrowserBridgeLauncher::runningBrowsers(workspace_, kernel_); }, loop_, kernel_);
  if (!made) {
    error = toString(made.error());
    return false;
  }
  coordinator_ = std::move(*made);
  std::weak_ptr<BrowserBridgeCoordinator> weak = coordinator_;
  coordinator_->onStop = [this, weak] {
    if (coordinator_ && coordinator_ == weak.lock()) coordinator_.reset();
  };
  coordinator_->start();
  return true;
}

void SwivaneBrowserBridge::refreshBridge() {
  if (coordinator_) coordinator_->refresh();
}

}  // namespace velkor
