#pragma once
// The controller's browser bridge: built from the stored pairings at launch
// with "browser.search.keepConnected", on demand from the Browser settings,
// and again after a pairing was created or removed; stopped with the
// application. Its notifications reach the open switcher.
#include <functional>
#include <memory>
#include <string>

#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "core/SwitcherNeighbours.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "bridge/BrowserBridgeControl.h"

namespace velkor {

class Switcher;

class SwitcherBrowserBridge final : public SwitcherBrowserTabs, public BrowserBridgeControl {
 public:
  SwitcherBrowserBridge(MainLoop& loop, const Workspace& workspace, BrowserBridgePaths paths);
  ~SwitcherBrowserBridge() override;

  // The controller the notifications go to (held weakly), its search, whether
  // reconnection is on ("browser.search.keepConnected") and the system log.
  void attachSwitcher(std::weak_ptr<Switcher> switcher, SwitcherSearch* search, std::function<bool()> keepConnected,
                      std::function<void(const std::string&)> systemLog);

  // True when a coordinator runs afterwards; false while a restart waits or
  // with no pairing; false with `error` set when the bridge could not be built.
  bool startConfiguredBrowserBridge(std::string& error) override;
  // Stops the running coordinator and starts a new one once the old one has
  // let go of its socket and record (when reconnection is on).
  void restartConfiguredBrowserBridge() override;
  bool browserBridgeShutdownPending() const override { return shutdownPending_; }
  // At quit: stops the coordinator; a pending restart starts nothing.
  void stop();
  void refreshBridge() override;

  bool shutdownPending() const { return shutdownPending_; }
  const BrowserBridgePaths& paths() const { return paths_; }
  const std::shared_ptr<BrowserBridgeCoordinator>& coordinator() const { return coordinator_; }

  // The tab state changed while a session is open: told before the search
  // runs again or the panel is redrawn, so that the selected tab and the
  // cached tab pictures follow the new snapshot first.
  std::function<void()> onTabsChanged;

 private:
  void attach(std::shared_ptr<BrowserBridgeCoordinator> coordinator);
  void startAutomatically();
  bool quitting() const;

  MainLoop& loop_;
  const Workspace& workspace_;
  BrowserBridgePaths paths_;
  // Peers are real processes even on the simulated desktop.
  ProcKernelProcessInfo kernel_;
  std::shared_ptr<BrowserBridgeCoordinator> coordinator_;
  // The coordinator stopped at quit, detached from the loop at teardown.
  std::shared_ptr<BrowserBridgeCoordinator> stoppedCoordinator_;
  bool shutdownPending_ = false;
  bool stopped_ = false;
  std::weak_ptr<Switcher> switcher_;
  SwitcherSearch* search_ = nullptr;
  std::function<bool()> keepConnected_;
  std::function<void(const std::string&)> systemLog_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkor
