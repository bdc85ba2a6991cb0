#include "spaces/ColdWindowCandidates.h"

#include <unordered_map>

#include "foundation/Text.h"
#include "spaces/RectValidity.h"

namespace velkor::ColdWindowCandidates {

namespace {

// Snapshot entries of `pid` that pass every check needing no request, in
// snapshot order, with their trimmed titles.
std::vector<std::pair<const ScreenWindowSnapshot*, std::string>> unknownWindows(
    int32_t pid, const std::vector<ScreenWindowSnapshot>& server, const std::set<uint32_t>& known) {
  std::vector<std::pair<const ScreenWindowSnapshot*, std::string>> out;
  bool any = false;
  for (const auto& entry : server)
    if (entry.pid == pid && entry.windowID && *entry.windowID != 0 && !known.count(*entry.windowID)) any = true;
  if (!any) return out;
  // A number listed twice (under any process) cannot be trusted to name one window.
  std::unordered_map<uint32_t, size_t> occurrences;
  for (const auto& entry : server)
    if (entry.windowID) ++occurrences[*entry.windowID];
  for (const auto& entry : server) {
    if (entry.pid != pid) continue;
    if (!entry.windowID || *entry.windowID == 0) continue;
    uint32_t number = *entry.windowID;
    if (occurrences[number] != 1) continue;
    if (known.count(number)) continue;
    if (!entry.title) continue;
    std::string title = Text::trimmedWhitespaceAndNewlines(*entry.title);
    if (title.empty()) continue;
    if (!entry.frame || !isValidRect(*entry.frame)) continue;
    out.emplace_back(&entry, std::move(title));
  }
  return out;
}

}  // namespace

bool mayHaveCandidates(int32_t pid, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                       const std::set<uint32_t>& known) {
  return pid >= 1 && server && !unknownWindows(pid, *server, known).empty();
}

std::vector<ColdWindowCandidate> discover(int32_t pid, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                          const std::set<uint32_t>& known, const SpaceIdSet& switchableSpaces,
                                          const CurrentSpacesFunction& current,
                                          const WindowSpacesFunction& membership) {
  if (pid < 1 || !server) return {};
  // Nothing to ask about: the shown Spaces need no reading either.
  auto unknown = unknownWindows(pid, *server, known);
  if (unknown.empty()) return {};
  auto before = current();
  if (!before || before->empty() || switchableSpaces.empty()) return {};

  std::vector<ColdWindowCandidate> candidates;
  for (auto& [entry, title] : unknown) {
    if (candidates.size() >= maximumCandidates) break;
    const uint32_t number = *entry->windowID;
    // Asked last: it is the one request to the window server.
    auto spaces = membership(number);
    if (!spaces || spaces->size() != 1) continue;
    uint64_t desktop = *spaces->begin();
    if (!switchableSpaces.count(desktop) || before->count(desktop)) continue;
    candidates.push_back(ColdWindowCandidate{number, std::move(title), *entry->frame, desktop});
  }

  auto after = current();
  if (!after || *after != *before) return {};
  return candidates;
}

}  // namespace velkor::ColdWindowCandidates
