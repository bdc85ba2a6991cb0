#pragma once
// What the application needs to build its bridge: where the records, the
// manifests, the programs and the socket folders live, the stored pairings,
// and the running browsers the coordinator may accept hosts from.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BrowserBridgeCoordinator.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"

namespace velkor {

struct BrowserBridgePaths {
  std::string dataFolder;     // $XDG_DATA_HOME/Swivane
  std::string home;           // manifests live under it
  std::string programFolder;  // the folder of the running program: the bundle's bin
  std::string socketRoot;     // $XDG_RUNTIME_DIR, else /tmp
  // A simulated run's name: its record goes in a folder of its own, so that
  // the one a display's instance publishes stays that instance's.
  std::string simulatedRun;

  static BrowserBridgePaths fromEnvironment();
  std::string locatorFolder() const {
    return dataFolder + "/BrowserBridge" + (simulatedRun.empty() ? "" : "/" + simulatedRun);
  }
};

namespace BrowserBridgeLauncher {

// One pairing per adapter with a valid record, in adapter order.
std::vector<BrowserBridgePairing> configuredPairings(const BrowserBridgePaths& paths);
// The bundle identifier the pairings use for a Linux application id (desktop
// entry name); the identifier itself when it already is one.
std::optional<std::string> browserBundle(std::string_view applicationID);
// Running applications that are pairable browsers, with their identities.
std::vector<BrowserBridgeBrowserProcess> runningBrowsers(const Workspace& workspace, const KernelProcessInfo& kernel);

}  // namespace BrowserBridgeLauncher
}  // namespace velkor
