#include "bridge/BrowserBridgeLauncher.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>

#include "bridge/BrowserAdapterSetup.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {

BrowserBridgePaths BrowserBridgePaths::fromEnvironment() {
  BrowserBridgePaths paths;
  paths.dataFolder = XdgPaths::fromEnvironment().dataHome + "/Swivane";
  const char* home = std::getenv("HOME");
  paths.home = home ? home : "";
  std::error_code error;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  paths.programFolder = error ? std::string() : exe.parent_path().string();
  paths.socketRoot = BrowserBridgeLocalSocket::sessionSocketRoot();
  return paths;
}

namespace BrowserBridgeLauncher {

std::vector<BrowserBridgePairing> configuredPairings(const BrowserBridgePaths& paths) {
  std::vector<BrowserBridgePairing> pairings;
  for (auto adapter : ChromiumAdapters::all) {
    auto setup = BrowserAdapterSetup::make(adapter, paths.dataFolder, paths.home, paths.programFolder);
    auto pairing = setup.pairing();
    if (!pairing) continue;
    pairings.push_back(BrowserBridgePairing{pairing->id,
                                            std::vector<uint8_t>(pairing->secret.begin(), pairing->secret.end()),
                                            {std::string(ChromiumAdapters::bundleIdentifier(adapter))}});
  }
  return pairings;
}

std::optional<std::string> browserBundle(std::string_view applicationID) {
  if (auto adapter = ChromiumAdapters::forBundle(applicationID)) return std::string(applicationID);
  const std::string id = Text::asciiLowercase(applicationID);
  static const std::pair<const char*, ChromiumAdapter> linuxIDs[] = {
      {"google-chrome", ChromiumAdapter::chrome},      {"com.google.chrome", ChromiumAdapter::chrome},
      {"microsoft-edge", ChromiumAdapter::edge},       {"brave-browser", ChromiumAdapter::brave},
      {"com.brave.browser", ChromiumAdapter::brave},   {"chromium", ChromiumAdapter::chromium},
      {"chromium-browser", ChromiumAdapter::chromium}, {"vivaldi-stable", ChromiumAdapter::vivaldi},
      {"firefox", ChromiumAdapter::firefox},           {"firefox-esr", ChromiumAdapter::firefox}};
  for (const auto& [linux, adapter] : linuxIDs) {
    if (id == linux) return std::string(ChromiumAdapters::bundleIdentifier(adapter));
  }
  return std::nullopt;
}

std::vector<BrowserBridgeBrowserProcess> runningBrowsers(const Workspace& workspace, const KernelProcessInfo& kernel) {
  std::vector<BrowserBridgeBrowserProcess> browsers;
  for (const auto& app : workspace.runningApplications()) {
    auto id = app->bundleIdentifier();
    auto bundle = id ? browserBundle(*id) : std::nullopt;
    if (!bundle) continue;
    auto identity =
        ProcessIdentityResolver::identity(kernel, app->processIdentifier(), static_cast<uint32_t>(::getuid()));
    if (!identity) continue;
    auto name = app->localizedName();
    browsers.push_back({*identity, *bundle, name && !name->empty() ? *name : *bundle});
  }
  return browsers;
}

}  // namespace BrowserBridgeLauncher
}  // namespace velkor
