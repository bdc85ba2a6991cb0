#pragma once
// Decides for one session row whether it is shown, dropped, or dropped and
// counted as undecidable. Never guesses: a row whose window list, title, frame,
// visibility or Space could not be read is counted, never shown and never
// dropped silently.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/WindowItem.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/WindowServerIdentityIndex.h"

namespace velkor {

// The fields of the session's profile that the filter reads.
struct SessionFilterProfile {
  std::string windowFilter = "all";    // "all", "minimized", "visible", "onScreen", "currentSpace", "currentDisplay"
  std::set<std::string> excludedApps;  // bundle identifiers
};

// Everything one run of the session list hands to every row.
struct SessionWindowFilterInputs {
  SessionFilterProfile profile;
  std::unordered_map<uint32_t, int> windowNumberCounts;  // "currentDisplay" only
  const WindowServerIdentityIndex* index = nullptr;      // over the session's snapshot
  std::vector<std::string> excludedWindowTitles;
  std::vector<std::optional<ScreenWindowSnapshot>> matches;  // per row; "onScreen", "currentSpace"
  std::unordered_map<uint32_t, bool> spaceMembership;        // "currentSpace" only
  std::optional<Rect> filterDisplayFrame;                    // Accessibility coordinates
  const KernelProcessInfo* kernel = nullptr;                 // for process checks
  const Workspace* workspace = nullptr;
};

// What the run accumulates over its rows.
struct SessionWindowFilterTally {
  int unknownCount = 0;
  std::set<size_t> includedPositions;
};

// The kept row (its frame completed for "currentDisplay" where the window
// server knows it), or none when dropped.
std::optional<WindowItem> filteredSessionRow(size_t position, WindowItem row, const SessionWindowFilterInputs& inputs,
                                             SessionWindowFilterTally& tally);

// Whether any fragment occurs in the title, ignoring case and diacritics. An
// empty fragment matches nothing.
bool titleMatchesExcludedFragment(const std::string& title, const std::vector<std::string>& fragments);

}  // namespace velkor
