#pragma once
// The files that let a browser reach the bridge: a native-messaging manifest in
// the browser's per-user folder (it starts the browser host) and a pairing
// record with the extension identifier and the 32-byte key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Result.h"

namespace velkor {

enum class ChromiumAdapter { chrome, edge, brave, chromium, vivaldi, firefox };

namespace ChromiumAdapters {
inline constexpr std::array<ChromiumAdapter, 6> all = {ChromiumAdapter::chrome,  ChromiumAdapter::edge,
                                                       ChromiumAdapter::brave,   ChromiumAdapter::chromium,
                                                       ChromiumAdapter::vivaldi, ChromiumAdapter::firefox};
std::optional<ChromiumAdapter> forBundle(std::optional<std::string_view> bundleID);
std::optional<ChromiumAdapter> fromRawValue(std::string_view raw);
std::string_view rawValue(ChromiumAdapter adapter);
std::string_view bundleIdentifier(ChromiumAdapter adapter);
std::string_view displayName(ChromiumAdapter adapter);
std::string_view recordName(ChromiumAdapter adapter);
// Relative to the home folder.
std::string_view manifestFolder(ChromiumAdapter adapter);
}  // namespace ChromiumAdapters

enum class BrowserAdapterSetupError {
  invalidID,
  invalidSecret,
  missingHost,
  manifestConflict,
  fileError,
  noRandomSource
};

const char* toString(BrowserAdapterSetupError error);

struct BrowserPairing {
  std::string id;
  BridgeKey secret;
  friend bool operator==(const BrowserPairing&, const BrowserPairing&) = default;
};

struct BrowserAdapterSetup {
  static constexpr std::string_view hostName = "local.velkor.browser_host";
  static constexpr std::string_view firefoxAddonID = "browser-tabs@velkor.local";
  static constexpr std::string_view hostProgram = "VelkorBrowserHost";

  std::string configPath;
  std::string manifestPath;
  // The manifests of the other browsers of the same pairing (Chrome and Brave
  // share one), each in the folder its browser reads; written and removed
  // with manifestPath.
  std::vector<std::string> sharedManifestPaths;
  std::string hostPath;
  bool firefox = false;

  // dataFolder: $XDG_DATA_HOME/Swivane; home: the user's home folder;
  // programFolder: the folder holding the programs (build/bin).
  static BrowserAdapterSetup make(ChromiumAdapter adapter, const std::string& dataFolder, const std::string& home,
                                  const std::string& programFolder);

  bool validID(std::string_view id) const;
  static Result<BridgeKey, BrowserAdapterSetupError> randomSecret();
  std::optional<BrowserPairing> pairing() const;
  Result<std::string, BrowserAdapterSetupError> register_(const std::string& extensionID,
                                                          const std::vector<uint8_t>& secret) const;
  Result<void, BrowserAdapterSetupError> disconnect() const;

  // The record's rules, for every reader (also the browser host).
  static std::optional<BrowserPairing> parseRecord(std::string_view text, bool firefox);
  // Whether a manifest text belongs to that identifier and this host.
  bool manifestBelongs(std::string_view text, const std::optional<std::string>& identifier) const;
};

}  // namespace velkor
