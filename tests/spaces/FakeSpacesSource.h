#pragma once
// A scripted Spaces source and a builder for Space layouts that tests can bend
// out of shape before handing them over.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/SpacesSource.h"
#include "spaces/ActiveSpaceMembership.h"

namespace velkor::testing {

// One display entry: its own keys, and its Spaces kept apart so a test can edit
// a single Space. `spacesValue` replaces the whole "Spaces" value when set.
struct DisplaySpec {
  LooseDictionary fields;
  std::vector<LooseDictionary> spaces;
  std::optional<LooseValue> spacesValue;
  bool omitSpaces = false;
};

struct LayoutSpec {
  std::vector<DisplaySpec> displays;
  // Replaces the whole answer when set (an outer none means "no answer").
  std::optional<std::optional<LooseValue>> wholeAnswer;

  std::optional<LooseValue> build() const;
};

LooseDictionary spaceEntry(int64_t type, uint64_t id64, std::optional<std::string> uuid = std::nullopt);

// Display "Main" shows desktop 1 and holds desktop 1, full-screen Space 5 and
// desktop 2; display "Side" shows and holds desktop 3.
LayoutSpec standardLayout();

class FakeSpacesSource : public SpacesSource {
 public:
  int32_t connection = 7;
  bool layoutAvailable = true;
  bool membershipAvailable = true;
  std::optional<LooseValue> layout;
  // Answer per window number; a missing entry answers none.
  std::map<uint32_t, std::optional<LooseValue>> windowSpaces;

  mutable int layoutCalls = 0;
  mutable std::vector<std::pair<int32_t, std::vector<uint32_t>>> membershipCalls;

  int32_t connectionId() const override { return connection; }
  bool managedDisplaySpacesAvailable() const override { return layoutAvailable; }
  std::optional<LooseValue> managedDisplaySpaces() const override;
  bool spacesForWindowsAvailable() const override { return membershipAvailable; }
  std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> windowNumbers) const override;
  bool moveWindowsAvailable() const override { return false; }
  bool moveWindowsToSpace(std::span<const uint32_t>, uint64_t) override { return false; }
  bool switchSpaceAvailable() const override { return false; }
  bool switchToSpace(uint64_t) override { return false; }
};

// The shown Spaces, answered from a script: call n gets answers[n] (the last
// answer repeats). Counts its calls.
struct ScriptedCurrent {
  ScriptedCurrent() = default;
  explicit ScriptedCurrent(std::vector<std::optional<SpaceIdSet>> a) : answers(std::move(a)) {}
  std::vector<std::optional<SpaceIdSet>> answers;
  int calls = 0;
  CurrentSpacesFunction function();
};

// The Spaces of each window from a table (missing: none). Records the numbers asked.
struct ScriptedLookup {
  ScriptedLookup() = default;
  explicit ScriptedLookup(std::map<uint32_t, std::optional<SpaceIdSet>> a) : answers(std::move(a)) {}
  std::map<uint32_t, std::optional<SpaceIdSet>> answers;
  std::vector<uint32_t> asked;
  WindowSpacesFunction function();
};

}  // namespace velkor::testing
