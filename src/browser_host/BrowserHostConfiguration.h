#pragma once
// Which pairing started the host: the Chromium family names the extension's
// origin as the first argument, Firefox passes its manifest path and the
// add-on identifier. The pairing files are the application's records.
#include <string>
#include <vector>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeLauncher.h"

namespace velkor {

struct HostPairing {
  std::string identifier;
  std::vector<uint8_t> secret;
  bool firefox = false;
};

namespace BrowserHostConfiguration {

// The Chromium-family records in the order they are consulted.
std::vector<std::string> configurationURLs(const BrowserBridgePaths& paths);
// Throws HostFailure.
HostPairing readConfiguration(const std::string& path, bool firefox);
HostPairing configuration(const BrowserBridgePaths& paths, const std::string& origin);
HostPairing firefoxConfiguration(const BrowserBridgePaths& paths, const std::vector<std::string>& arguments);
std::string firefoxManifestPath(const BrowserBridgePaths& paths);
std::string firefoxRecordPath(const BrowserBridgePaths& paths);

}  // namespace BrowserHostConfiguration
}  // namespace velkor
