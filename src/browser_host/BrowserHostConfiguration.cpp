/*
 * Finds the pairing, an identifier with its secret, that belongs to the browser which started the
 * host. For Chromium browsers configuration reads each record and keeps those whose identifier
 * forms the given origin; for Firefox the command line must match the expected manifest path and
 * add-on identifier before its single record is read. Both ways go through readConfiguration,
 * which throws on an unreadable or malformed file.
 */
#include "browser_host/BrowserHostConfiguration.h"

#include <unistd.h>

#include "browser_host/HostError.h"
#include "foundation/Files.h"

namespace velkor::BrowserHostConfiguration {

std::vector<std::string> configurationURLs(const BrowserBridgePaths& paths) {
  std::vector<std::string> urls;
  for (auto adapter :
       {ChromiumAdapter::chrome, ChromiumAdapter::edge, ChromiumAdapter::chromium, ChromiumAdapter::vivaldi}) {
    urls.push_back(paths.dataFolder + "/" + std::string(ChromiumAdapters::recordName(adapter)));
  }
  return urls;
}

HostPairing readConfiguration(const std::string& path, bool firefox) {
  // The file is to belong to the current user; 077 stands for the permission bits of group and
  // others.
  auto text = FileSystem::readFile(path, 4096, FileSystem::OpenChecks{FileSystem::FileType::regular, ::getuid(), 077});
  if (!text || text->empty()) hostFail(HostError::invalidConfiguration, "pairing file unreadable");
  auto pairing = BrowserAdapterSetup::parseRecord(*text, firefox);
  if (!pairing) hostFail(HostError::invalidConfiguration, "pairing file malformed");
  return HostPairing{pairing->id, std::vector<uint8_t>(pairing->secret.begin(), pairing->secret.end()), firefox};
}

HostPairing configuration(const BrowserBridgePaths& paths, const std::string& origin) {
  std::vector<HostPairing> kept;
  for (const auto& url : configurationURLs(paths)) {
    try {
      auto pairing = readConfiguration(url, false);
      // The whole origin is compared, final slash included, so an identifier that merely begins
      // alike does not match.
      if ("chrome-extension://" + pairing.identifier + "/" == origin) kept.push_back(std::move(pairing));
    } catch (const HostFailure&) {
      // A missing or damaged record of another browser does not matter here.
    }
  }
  if (kept.empty()) hostFail(HostError::invalidConfiguration, "no pairing for the origin");
  // Several browsers may have records for the same extension identifier, and the origin does not
  // tell which one is calling. That is harmless while their secrets agree; if they differ, the
  // host stops instead of picking one.
  for (const auto& pairing : kept) {
    if (pairing.secret != kept.front().secret) hostFail(HostError::invalidConfiguration, "pairings disagree");
  }
  return kept.front();
}

std::string firefoxManifestPath(const BrowserBridgePaths& paths) {
  return BrowserAdapterSetup::make(ChromiumAdapter::firefox, paths.dataFolder, paths.home, paths.programFolder)
      .manifestPath;
}

std::string firefoxRecordPath(const BrowserBridgePaths& paths) {
  return paths.dataFolder + "/" + std::string(ChromiumAdapters::recordName(ChromiumAdapter::firefox));
}

HostPairing firefoxConfiguration(const BrowserBridgePaths& paths, const std::vector<std::string>& arguments) {
  // The count is tested first so that both indexes exist: program path, manifest path, add-on
  // identifier.
  if (arguments.size() != 3 || arguments[1] != firefoxManifestPath(paths) ||
      arguments[2] != BrowserAdapterSetup::firefoxAddonID) {
    hostFail(HostError::invalidConfiguration, "not started by the paired browser");
  }
  return readConfiguration(firefoxRecordPath(paths), true);
}

}  // namespace velkor::BrowserHostConfiguration
