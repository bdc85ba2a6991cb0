/*
 * Builds and hashes the key under which an application is remembered. The process number takes
 * precedence; bundle and path serve only without one, so an application's key changes once it
 * gains a number.
 */
#include "model/RecentApplicationKey.h"

#include "model/HashCombine.h"
#include "model/StandardizedPath.h"

namespace velkor {

std::optional<RecentApplicationKey> RecentApplicationKey::make(int32_t pid, const std::optional<std::string>& bundle,
                                                               const std::optional<std::string>& executable) {
  if (pid >= 1) return process(pid);
  std::string b = bundle.value_or(std::string());
  std::string e = executable.value_or(std::string());
  // One of the two is enough: a bundle with no path still makes a key, with the path left empty.
  if (b.empty() && e.empty()) return std::nullopt;
  return application(std::move(b), std::move(e));
}

std::optional<RecentApplicationKey> RecentApplicationKey::make(const RunningApplication& app) {
  std::optional<std::string> executable;
  // Dot segments are removed so that two spellings of one path give equal keys.
  if (auto path = app.executablePath()) executable = standardizedPath(*path);
  return make(app.processIdentifier(), app.bundleIdentifier(), executable);
}

std::optional<int32_t> RecentApplicationKey::pid() const {
  if (auto* p = std::get_if<Process>(&value_)) return p->pid;
  return std::nullopt;
}

size_t hashValue(const RecentApplicationKey& key) {
  size_t seed = 0;
  // The case number goes in first, so the two kinds of key start from different seeds.
  hashCombine(seed, key.value().index());
  if (auto* p = std::get_if<RecentApplicationKey::Process>(&key.value())) {
    hashCombine(seed, p->pid);
  } else {
    const auto& a = std::get<RecentApplicationKey::Application>(key.value());
    hashCombine(seed, a.bundle);
    hashCombine(seed, a.executable);
  }
  return seed;
}

}  // namespace velkor
