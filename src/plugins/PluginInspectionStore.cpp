#include "plugins/PluginInspectionStore.h"

#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <vector>

#include "foundation/Files.h"
#include "plugins/PrivateFolders.h"

namespace velkor {

namespace {

constexpr const char* kSuffix = ".inspection.json";
// An entry holds the script (at most 512 KiB, escaped up to six times) and a
// reply of at most 1 MiB.
constexpr std::size_t kMaxEntryBytes = 6 * 524'288 + 1'048'576 + 4096;

uint64_t fnv1a(std::string_view text) {
  uint64_t hash = 0xcbf29ce484222325ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ull;
  }
  return hash;
}

// The runner's file as it is now: any rebuild or reinstall changes it.
std::string runnerIdentity(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {};
  char text[160];
  std::snprintf(text, sizeof text, "%ju:%ju:%jd:%jd.%09ld:%jd.%09ld", static_cast<uintmax_t>(info.st_dev),
                static_cast<uintmax_t>(info.st_ino), static_cast<intmax_t>(info.st_size),
                static_cast<intmax_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec,
                static_cast<intmax_t>(info.st_ctim.tv_sec), info.st_ctim.tv_nsec);
  return text;
}

}  // namespace

PluginInspectionStore::PluginInspectionStore(std::string folder, std::string runner, uid_t owner)
    : folder_(std::move(folder)), runnerPath_(std::move(runner)), owner_(owner) {}

bool PluginInspectionStore::keepable(const Outcome& outcome) {
  return outcome.ok() || outcome.error().kind == PluginHostFailure::Kind::script;
}

void PluginInspectionStore::refreshRunner() {
  std::string identity = runnerIdentity(runnerPath_);
  std::lock_guard lock(mutex_);
  if (identity != runner_) memory_.clear();
  runner_ = std::move(identity);
}

std::string PluginInspectionStore::fileName(const std::string& script) const {
  char name[32];
  std::snprintf(name, sizeof name, "%016" PRIx64, fnv1a(script));
  return folder_ + "/" + name + kSuffix;
}

std::string PluginInspectionStore::encodeEntry(const std::string& runner, const std::string& script,
                                               const Outcome& outcome) {
  Json entry = {{"runner", runner}, {"script", script}};
  if (outcome.ok())
    entry["reply"] = *outcome;
  else
    entry["error"] = outcome.error().text;
  return entry.dump();
}

std::optional<PluginInspectionStore::Outcome> PluginInspectionStore::decodeEntry(std::string_view text,
                                                                                 const std::string& runner,
                                                                                 const std::string& script) {
  JsonLimits limits;
  limits.maxBytes = kMaxEntryBytes;
  limits.maxDepth = 128;
  auto parsed = json::parseStrict(text, limits);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  // Used only for this very runner and this very text.
  if (json::readString(*parsed, "runner") != runner || json::readString(*parsed, "script") != script)
    return std::nullopt;
  if (auto reply = parsed->find("reply"); reply != parsed->end()) {
    if (!reply->is_object() || reply->contains("error")) return std::nullopt;
    return Outcome(*reply);
  }
  if (auto error = json::readString(*parsed, "error")) return Outcome(fail(PluginHostFailure::scriptError(*error)));
  return std::nullopt;
}

std::optional<PluginInspectionStore::Outcome> PluginInspectionStore::find(const std::string& script) {
  std::string runner;
  {
    std::lock_guard lock(mutex_);
    if (runner_.empty()) return std::nullopt;  // no runner: nothing it said counts
    if (auto it = memory_.find(script); it != memory_.end()) return it->second;
    runner = runner_;
  }
  if (folder_.empty()) return std::nullopt;
  FileSystem::OpenChecks checks;
  checks.owner = owner_;
  checks.forbiddenModeBits = 0077;
  auto text = FileSystem::readFile(fileName(script), kMaxEntryBytes, checks);
  if (!text) return std::nullopt;
  auto outcome = decodeEntry(*text, runner, script);
  std::lock_guard lock(mutex_);
  if (outcome && runner == runner_) memory_.emplace(script, *outcome);
  return outcome;
}

void PluginInspectionStore::keep(const std::string& script, const Outcome& outcome) {
  if (!keepable(outcome)) return;
  std::string runner;
  {
    std::lock_guard lock(mutex_);
    if (runner_.empty()) return;
    memory_.insert_or_assign(script, outcome);
    runner = runner_;
  }
  if (folder_.empty() || PrivateFolders::create(folder_) != 0) return;
  // Derived data: losing it costs only a runner start, so it is not synced.
  FileSystem::AtomicWriteOptions options;
  options.mode = 0600;
  options.durable = false;
  (void)FileSystem::writeAtomically(fileName(script), encodeEntry(runner, script, outcome), options);
}

void PluginInspectionStore::retainOnly(const std::set<std::string>& scripts) {
  std::set<std::string> files;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(memory_, [&](const auto& entry) { return !scripts.contains(entry.first); });
  }
  if (folder_.empty()) return;
  for (const auto& script : scripts) files.insert(fileName(script).substr(folder_.size() + 1));
  DIR* listing = ::opendir(folder_.c_str());
  if (!listing) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(listing)) {
    const std::string name = entry->d_name;
    if (name.size() > std::char_traits<char>::length(kSuffix) &&
        name.compare(name.size() - std::char_traits<char>::length(kSuffix), std::string::npos, kSuffix) == 0 &&
        !files.contains(name))
      stale.push_back(name);
  }
  const int folder = ::dirfd(listing);
  for (const auto& name : stale) ::unlinkat(folder, name.c_str(), 0);
  ::closedir(listing);
}

}  // namespace velkor
