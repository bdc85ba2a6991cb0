#include "spaces/ColdWindowCandidates.h"

#include <unordered_map>

#include "foundation/Text.h"
#include "spaces/RectValidity.h"

namespace velkor::ColdWindowCandidates {

std::vector<ColdWindowCandidate> discover(int32_t pid, const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                          const std::set<uint32_t>& known, const SpaceIdSet& switchableSpaces,
                                          const CurrentSpacesFunction& current,
                                          const WindowSpacesFunction& membership) {
  if (pid < 1 || !server) return {};
  auto before = current();
  if (!before || before->empty() || switchableSpaces.empty()) return {};

  // A number listed twice (under any process) cannot be trusted to name one window.
  std::unordered_map<uint32_t, size_t> occurrences;
  for (const auto& entry : *server)
    if (entry.windowID) ++occurrences[*entry.windowID];

  std::vector<ColdWindowCandidate> candidates;
  for (const auto& entry : *server) {
    if (entry.pid != pid) continue;
    if (candidates.size() >= maximumCandidates) continue;
    if (!entry.windowID || *entry.windowID == 0) continue;
    uint32_t number = *entry.windowID;
    if (occurrences[number] != 1) continue;
    if (known.count(number)) continue;
    if (!entry.title) continue;
    std::string title = Text::trimmedWhitespaceAndNewlines(*entry.title);
    if (title.empty()) continue;
    if (!entry.frame || !isValidRect(*entry.frame)) continue;
    // Asked last: it is the one request to the window server.
    auto spaces = membership(number);
    if (!spaces || spaces->size() != 1) continue;
    uint64_t desktop = *spaces->begin();
    if (!switchableSpaces.count(desktop) || before->count(desktop)) continue;
    candidates.push_back(ColdWindowCandidate{number, std::move(title), *entry.frame, desktop});
  }

  auto after = current();
  if (!after || *after != *before) return {};
  return candidates;
}

}  // namespace velkor::ColdWindowCandidates
