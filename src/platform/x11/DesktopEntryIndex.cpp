#include "platform/x11/DesktopEntryIndex.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace velkor {

namespace {

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

std::string trim(const std::string& s) {
  size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

constexpr uintmax_t kMaxEntryBytes = 256 * 1024;

}  // namespace

std::vector<std::string> DesktopEntryIndex::standardFolders() {
  std::vector<std::string> out;
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  const char* home = std::getenv("HOME");
  if (dataHome && *dataHome == '/') out.push_back(std::string(dataHome) + "/applications");
  else if (home && *home == '/') out.push_back(std::string(home) + "/.local/share/applications");
  const char* dirs = std::getenv("XDG_DATA_DIRS");
  std::string list = dirs && *dirs ? dirs : "/usr/local/share:/usr/share";
  std::istringstream parts(list);
  for (std::string d; std::getline(parts, d, ':');)
    if (!d.empty() && d[0] == '/') out.push_back(d + "/applications");
  return out;
}

DesktopEntryIndex::DesktopEntryIndex(const std::vector<std::string>& applicationFolders) {
  for (auto& folder : applicationFolders) scan(folder, "", 0);
}

void DesktopEntryIndex::scan(const std::string& folder, const std::string& prefix, int depth) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::directory_iterator it(folder, ec), end;
  if (ec) return;
  for (; it != end; it.increment(ec)) {
    if (ec) return;
    const auto& p = it->path();
    auto status = it->symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(status) && depth < 3) {
      scan(p.string(), prefix + p.filename().string() + "-", depth + 1);
      continue;
    }
    if (p.extension() != ".desktop" || !fs::is_regular_file(it->status(ec)) || ec) continue;
    std::string id = prefix + p.stem().string();
    if (byId_.count(id)) continue;  // an earlier folder already has it
    if (it->file_size(ec) > kMaxEntryBytes || ec) continue;
    std::ifstream in(p);
    std::stringstream text;
    text << in.rdbuf();
    auto entry = parse(text.str(), id, p.string());
    if (!entry) continue;
    if (entry->startupWMClass) byClass_.emplace(lower(*entry->startupWMClass), id);
    byId_.emplace(id, std::move(*entry));
  }
}

std::optional<InstalledApplication> DesktopEntryIndex::parse(const std::string& text, std::string id, std::string path) {
  std::istringstream lines(text);
  bool inGroup = false;
  InstalledApplication e{std::move(id), std::move(path), {}, std::nullopt};
  std::string type;
  bool hidden = false;
  for (std::string line; std::getline(lines, line);) {
    line = trim(line);
    if (line.empty() || line[0] == '#') continue;
    if (line[0] == '[') {
      inGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inGroup) continue;
    auto eq = line.find('=');
    if (eq == std::string::npos) continue;
    std::string key = trim(line.substr(0, eq)), value = trim(line.substr(eq + 1));
    if (key == "Name") e.name = value;
    else if (key == "StartupWMClass" && !value.empty()) e.startupWMClass = value;
    else if (key == "Type") type = value;
    else if (key == "Hidden") hidden = value == "true";
  }
  if (type != "Application" || e.name.empty() || hidden) return std::nullopt;
  return e;
}

std::optional<InstalledApplication> DesktopEntryIndex::byId(const std::string& id) const {
  auto it = byId_.find(id);
  if (it == byId_.end()) return std::nullopt;
  return it->second;
}

std::optional<InstalledApplication> DesktopEntryIndex::byWMClass(const std::string& wmClass) const {
  auto it = byClass_.find(lower(wmClass));
  if (it == byClass_.end()) return std::nullopt;
  return byId(it->second);
}

std::optional<InstalledApplication> DesktopEntryIndex::match(const std::optional<std::string>& gtkApplicationId,
                                                     const std::optional<std::string>& className,
                                                     const std::optional<std::string>& instance) const {
  if (gtkApplicationId && !gtkApplicationId->empty())
    if (auto e = byId(*gtkApplicationId)) return e;
  for (auto* c : {&className, &instance})
    if (*c && !(*c)->empty())
      if (auto e = byWMClass(**c)) return e;
  for (auto* c : {&className, &instance})
    if (*c && !(*c)->empty())
      if (auto e = byId(lower(**c))) return e;
  return std::nullopt;
}

}  // namespace velkor
