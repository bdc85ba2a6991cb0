/*
 * Builds its maps once, in the constructor, by walking the folders in the order given; lookups
 * afterwards only read them. Each file passes from scan through application, which rejects what
 * should not be listed, into byId_ and, if it names a window class, byClass_. match tries the
 * lookups from the most specific clue to the loosest.
 */
#include "platform/x11/DesktopEntryIndex.h"

#include <filesystem>

#include "foundation/Text.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {

std::vector<std::string> DesktopEntryIndex::standardFolders() {
  return applicationFolders(XdgPaths::fromEnvironment());
}

DesktopEntryIndex::DesktopEntryIndex(const std::vector<std::string>& applicationFolders) {
  for (auto& folder : applicationFolders) scan(folder, "", 0);
}

void DesktopEntryIndex::scan(const std::string& folder, const std::string& prefix, int depth) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // A missing or unreadable folder sets ec and adds nothing; the other folders are still read.
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const auto& p = it->path();
    // Links are not followed here, so a linked folder is never entered and cannot cause a loop. A
    // linked file still counts, because the check below uses status, which follows links.
    auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status) && depth < 3) {
      // The folder name joins the prefix, so kde/viewer.desktop gets the id "kde-viewer".
      scan(p.string(), prefix + p.filename().string() + "-", depth + 1);
      continue;
    }
    if (p.extension() != ".desktop" || !fs::is_regular_file(it->status(ec)) || ec) continue;
    std::string id = prefix + p.stem().string();
    // Claimed before parsing, so a hidden or unreadable entry still blocks the same id in later
    // folders.
    if (!claimed_.insert(id).second) continue;  // an earlier folder already has it
    auto entry = readDesktopEntryFile(p.string());
    if (!entry) continue;
    auto app = application(entry.value(), id, p.string());
    if (!app) continue;
    // emplace keeps the first id for a class. This must come before app is moved from.
    if (app->startupWMClass) byClass_.emplace(Text::asciiLowercase(*app->startupWMClass), id);
    byId_.emplace(id, std::move(*app));
  }
}

std::optional<InstalledApplication> DesktopEntryIndex::application(const DesktopEntry& entry, std::string id,
                                                                   std::string path) {
  auto name = entry.value("Name");
  // A missing Type compares unequal as well, so it is rejected.
  if (entry.value("Type") != "Application" || !name || name->empty() || entry.boolean("Hidden")) {
    return std::nullopt;
  }
  InstalledApplication app{std::move(id), std::move(path), *name, std::nullopt, std::nullopt};
  if (auto wmClass = entry.value("StartupWMClass"); wmClass && !wmClass->empty()) app.startupWMClass = *wmClass;
  if (auto icon = entry.value("Icon"); icon && !icon->empty()) app.icon = *icon;
  return app;
}

std::optional<InstalledApplication> DesktopEntryIndex::byId(const std::string& id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

std::optional<InstalledApplication> DesktopEntryIndex::byWMClass(const std::string& wmClass) const {
  auto it = byClass_.find(Text::asciiLowercase(wmClass));
  if (it == byClass_.end()) return std::nullopt;
  return byId(it->second);
}

std::optional<InstalledApplication> DesktopEntryIndex::match(const std::optional<std::string>& gtkApplicationId,
                                                             const std::optional<std::string>& className,
                                                             const std::optional<std::string>& instance) const {
  if (gtkApplicationId && !gtkApplicationId->empty())
    if (auto e = byId(*gtkApplicationId)) return e;
  // Both names are tried as a StartupWMClass before either is tried as an id.
  for (auto* c : {&className, &instance})
    if (*c && !(*c)->empty())
      if (auto e = byWMClass(**c)) return e;
  for (auto* c : {&className, &instance})
    if (*c && !(*c)->empty())
      if (auto e = byId(Text::asciiLowercase(**c))) return e;
  return std::nullopt;
}

}  // namespace velkor
