#pragma once
// The controller's browser bridge: built from the stored pairings when the
// controller asks (at launch with "browser.search.keepConnected"), stopped
// with the application.
#include <memory>
#include <string>

#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "core/SwitcherNeighbours.h"
#include "platform/linux/ProcKernelProcessInfo.h"

namespace velkor {

class SwivaneBrowserBridge final : public SwitcherBrowserTabs {
 public:
  SwivaneBrowserBridge(MainLoop& loop, const Workspace& workspace, BrowserBridgePaths paths);
  ~SwivaneBrowserBridge() override;

  bool startConfiguredBrowserBridge(std::string& error) override;
  void refreshBridge() override;

  const std::shared_ptr<BrowserBridgeCoordinator>& coordinator() const { return coordinator_; }

 private:
  MainLoop& loop_;
  const Workspace& workspace_;
  BrowserBridgePaths paths_;
  // Peers are real processes even on the simulated desktop.
  ProcKernelProcessInfo kernel_;
  std::shared_ptr<BrowserBridgeCoordinator> coordinator_;
};

}  // namespace velkor
