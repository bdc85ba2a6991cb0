#include "bridge/BrowserAdapterSetup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

#include "foundation/Files.h"
#include "foundation/Text.h"
#include "foundation/Json.h"
#include "foundation/Uuid.h"

namespace velkor {
namespace {

using SetupE = BrowserAdapterSetupError;

std::string folderOf(const std::string& path) { return path.substr(0, path.rfind('/')); }

// Creates missing folders with mode 0700; existing ones are used unchanged.
bool makeFolders(const std::string& folder) {
  std::error_code error;
  std::filesystem::path path(folder);
  std::vector<std::filesystem::path> missing;
  for (auto p = path; !p.empty() && p != p.root_path(); p = p.parent_path()) {
    if (std::filesystem::exists(std::filesystem::symlink_status(p, error))) break;
    missing.push_back(p);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  return ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Creates a new file (never replaces one, never follows a link) and syncs it.
Result<void, SetupE> writeExclusive(const std::string& bytes, const std::string& path) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return fail(SetupE::fileError);
  UniqueFd file(fd);
  if (!FileSystem::writeAll(fd, bytes) || ::fsync(fd) != 0) {
    file.reset();
    ::unlink(path.c_str());
    return fail(SetupE::fileError);
  }
  return {};
}

std::optional<std::string> readSmall(const std::string& path, size_t limit) {
  auto text = FileSystem::readFile(path, limit, FileSystem::OpenChecks{FileSystem::FileType::regular, ::getuid(), 077});
  if (!text || text->empty()) return std::nullopt;
  return *text;
}

}  // namespace

const char* toString(BrowserAdapterSetupError error) {
  switch (error) {
    case SetupE::invalidID: return "invalidID";
    case SetupE::invalidSecret: return "invalidSecret";
    case SetupE::missingHost: return "missingHost";
    case SetupE::manifestConflict: return "manifestConflict";
    case SetupE::fileError: return "fileError";
    case SetupE::noRandomSource: return "noRandomSource";
  }
  return "unknown";
}

namespace ChromiumAdapters {

std::optional<ChromiumAdapter> forBundle(std::optional<std::string_view> bundleID) {
  if (!bundleID) return std::nullopt;
  std::string id = Text::asciiLowercase(*bundleID);
  for (auto adapter : all) {
    if (Text::asciiLowercase(bundleIdentifier(adapter)) == id) return adapter;
  }
  return std::nullopt;
}

std::optional<ChromiumAdapter> fromRawValue(std::string_view raw) {
  for (auto adapter : all) {
    if (rawValue(adapter) == raw) return adapter;
  }
  return std::nullopt;
}

std::string_view rawValue(ChromiumAdapter adapter) {
  static constexpr std::string_view names[] = {"chrome", "edge", "brave", "chromium", "vivaldi", "firefox"};
  return names[static_cast<int>(adapter)];
}

std::string_view bundleIdentifier(ChromiumAdapter adapter) {
  static constexpr std::string_view ids[] = {"com.google.Chrome",     "com.microsoft.edgemac", "com.brave.Browser",
                                             "org.chromium.Chromium", "com.vivaldi.Vivaldi",   "org.mozilla.firefox"};
  return ids[static_cast<int>(adapter)];
}

std::string_view displayName(ChromiumAdapter adapter) {
  static constexpr std::string_view names[] = {"Google Chrome", "Microsoft Edge", "Brave",
                                               "Chromium",      "Vivaldi",        "Firefox"};
  return names[static_cast<int>(adapter)];
}

std::string_view recordName(ChromiumAdapter adapter) {
  static constexpr std::string_view names[] = {"BrowserAdapter.json",         "BrowserAdapter.edge.json",
                                               "BrowserAdapter.json",         "BrowserAdapter.chromium.json",
                                               "BrowserAdapter.vivaldi.json", "BrowserAdapter.firefox.json"};
  return names[static_cast<int>(adapter)];
}

std::string_view manifestFolder(ChromiumAdapter adapter) {
  // Each browser's per-user folder on Linux. Brave shares Chrome's record,
  // but reads its manifests from a folder of its own.
  static constexpr std::string_view folders[] = {".config/google-chrome/NativeMessagingHosts",
                                                 ".config/microsoft-edge/NativeMessagingHosts",
                                                 ".config/BraveSoftware/Brave-Browser/NativeMessagingHosts",
                                                 ".config/chromium/NativeMessagingHosts",
                                                 ".config/vivaldi/NativeMessagingHosts",
                                                 ".mozilla/native-messaging-hosts"};
  return folders[static_cast<int>(adapter)];
}

}  // namespace ChromiumAdapters

BrowserAdapterSetup BrowserAdapterSetup::make(ChromiumAdapter adapter, const std::string& dataFolder,
                                              const std::string& home, const std::string& programFolder) {
  BrowserAdapterSetup setup;
  setup.configPath = dataFolder + "/" + std::string(ChromiumAdapters::recordName(adapter));
  auto manifestIn = [&](ChromiumAdapter browser) {
    return home + "/" + std::string(ChromiumAdapters::manifestFolder(browser)) + "/" + std::string(hostName) + ".json";
  };
  setup.manifestPath = manifestIn(adapter);
  // One pairing, two browsers that each read their own folder.
  if (adapter == ChromiumAdapter::chrome) setup.sharedManifestPaths = {manifestIn(ChromiumAdapter::brave)};
  if (adapter == ChromiumAdapter::brave) setup.sharedManifestPaths = {manifestIn(ChromiumAdapter::chrome)};
  setup.hostPath = programFolder + "/" + std::string(hostProgram);
  setup.firefox = adapter == ChromiumAdapter::firefox;
  return setup;
}

bool BrowserAdapterSetup::validID(std::string_view id) const {
  if (firefox) return id == firefoxAddonID;
  return id.size() == 32 && std::all_of(id.begin(), id.end(), [](char c) { return c >= 'a' && c <= 'p'; });
}

Result<BridgeKey, SetupE> BrowserAdapterSetup::randomSecret() {
  auto key = BrowserBridgeAuthentication::randomKey();
  if (!key) return fail(SetupE::noRandomSource);
  return *key;
}

std::optional<BrowserPairing> BrowserAdapterSetup::parseRecord(std::string_view text, bool firefox) {
  auto parsed = json::parseStrict(text, JsonLimits{4096, 4});
  if (!parsed || !parsed->is_object() || parsed->empty()) return std::nullopt;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_string()) return std::nullopt;
  }
  auto id = json::readString(*parsed, "extensionID");
  auto secret = json::readString(*parsed, "secret");
  BrowserAdapterSetup rules;
  rules.firefox = firefox;
  if (!id || !rules.validID(*id) || !secret) return std::nullopt;
  auto key = BrowserBridgeAuthentication::decode(*secret);
  if (!key) return std::nullopt;
  return BrowserPairing{*id, *key};
}

std::optional<BrowserPairing> BrowserAdapterSetup::pairing() const {
  auto text = readSmall(configPath, 4096);
  if (!text) return std::nullopt;
  return parseRecord(*text, firefox);
}

bool BrowserAdapterSetup::manifestBelongs(std::string_view text, const std::optional<std::string>& identifier) const {
  auto parsed = json::parseStrict(text, JsonLimits{64 * 1024, 8});
  if (!parsed || !parsed->is_object()) return false;
  if (json::readString(*parsed, "name") != std::string(hostName) || json::readString(*parsed, "path") != hostPath ||
      json::readString(*parsed, "type") != std::string("stdio")) {
    return false;
  }
  const Json* allowed = json::readArray(*parsed, firefox ? "allowed_extensions" : "allowed_origins");
  if (!allowed) return false;
  if (!identifier) return true;  // ours, whichever extension it names
  std::string expected = firefox ? *identifier : "chrome-extension://" + *identifier + "/";
  return allowed->size() == 1 && (*allowed)[0].is_string() && (*allowed)[0].get<std::string>() == expected;
}

Result<std::string, SetupE> BrowserAdapterSetup::register_(const std::string& extensionID,
                                                           const std::vector<uint8_t>& secret) const {
  if (!validID(extensionID)) return fail(SetupE::invalidID);
  if (secret.size() != 32) return fail(SetupE::invalidSecret);
  if (::access(hostPath.c_str(), X_OK) != 0) return fail(SetupE::missingHost);
  Json manifest = {{"name", hostName}, {"description", "Velkor browser tabs"}, {"path", hostPath}, {"type", "stdio"}};
  if (firefox) {
    manifest["allowed_extensions"] = Json::array({extensionID});
  } else {
    manifest["allowed_origins"] = Json::array({"chrome-extension://" + extensionID + "/"});
  }
  const std::string key = BrowserBridgeAuthentication::hex(secret.data(), secret.size());
  const std::string record = Json{{"extensionID", extensionID}, {"secret", key}}.dump();
  std::vector<std::string> manifests = {manifestPath};
  manifests.insert(manifests.end(), sharedManifestPaths.begin(), sharedManifestPaths.end());
  if (!makeFolders(folderOf(configPath))) return fail(SetupE::fileError);
  // Every manifest of the pairing is written, or confirmed as this one's,
  // before the record; what this call wrote goes again when it fails.
  std::vector<std::string> created;
  auto undo = [&] {
    for (const auto& path : created) ::unlink(path.c_str());
  };
  for (const auto& path : manifests) {
    if (!makeFolders(folderOf(path))) {
      undo();
      return fail(SetupE::fileError);
    }
    struct stat existing {};
    if (::lstat(path.c_str(), &existing) != 0) {
      if (auto written = writeExclusive(manifest.dump(), path); !written) {
        undo();
        return fail(written.error());
      }
      created.push_back(path);
    } else {
      auto text = FileSystem::readFile(path, 64 * 1024, FileSystem::OpenChecks{});
      if (!text || !manifestBelongs(*text, extensionID)) {
        undo();
        return fail(SetupE::manifestConflict);
      }
    }
  }
  FileSystem::AtomicWriteOptions options;
  options.tempPrefix = ".browser-config-";
  if (!FileSystem::writeAtomically(configPath, record, options)) {
    undo();
    return fail(SetupE::fileError);
  }
  return key;
}

Result<void, SetupE> BrowserAdapterSetup::disconnect() const {
  auto stored = pairing();
  std::vector<std::string> manifests = {manifestPath};
  manifests.insert(manifests.end(), sharedManifestPaths.begin(), sharedManifestPaths.end());
  if (!stored) {
    // A damaged record must not leave the pairing stuck: our own manifests
    // (our host name, our program) go, and so does the damaged record.
    bool any = false;
    for (const auto& path : manifests) {
      auto manifest = FileSystem::readFile(path, 64 * 1024, FileSystem::OpenChecks{});
      if (!manifest || !manifestBelongs(*manifest, std::nullopt)) continue;
      if (::unlink(path.c_str()) != 0) return fail(SetupE::fileError);
      any = true;
    }
    if (!any) return fail(SetupE::fileError);
    struct stat record {};
    if (::lstat(configPath.c_str(), &record) == 0 && ::unlink(configPath.c_str()) != 0) return fail(SetupE::fileError);
    return {};
  }
  for (const auto& path : manifests) {
    auto manifest = FileSystem::readFile(path, 64 * 1024, FileSystem::OpenChecks{});
    if (manifest && manifestBelongs(*manifest, stored->id) && ::unlink(path.c_str()) != 0) {
      return fail(SetupE::fileError);
    }
  }
  if (::unlink(configPath.c_str()) != 0) return fail(SetupE::fileError);
  return {};
}

}  // namespace velkor
