#include "spaces/FakeSpacesSource.h"

#include <algorithm>

namespace velkor::testing {

std::optional<LooseValue> LayoutSpec::build() const {
  if (wholeAnswer) return *wholeAnswer;
  LooseArray displayValues;
  for (const auto& display : displays) {
    LooseDictionary d = display.fields;
    if (display.spacesValue) {
      d[spacekey::spaces] = *display.spacesValue;
    } else if (!display.omitSpaces) {
      LooseArray spaces;
      for (const auto& s : display.spaces) spaces.emplace_back(s);
      d[spacekey::spaces] = LooseValue(std::move(spaces));
    }
    displayValues.emplace_back(std::move(d));
  }
  return LooseValue(std::move(displayValues));
}

LooseDictionary spaceEntry(int64_t type, uint64_t id64, std::optional<std::string> uuid) {
  LooseDictionary s{{spacekey::type, LooseValue(type)}, {spacekey::id64, LooseValue(static_cast<int64_t>(id64))}};
  if (uuid) s[spacekey::uuid] = LooseValue(*uuid);
  return s;
}

LayoutSpec standardLayout() {
  LayoutSpec layout;
  DisplaySpec main;
  main.fields = {{spacekey::displayIdentifier, LooseValue("Main")},
                 {spacekey::currentSpace, LooseValue(LooseDictionary{{spacekey::managedSpaceId, LooseValue(1)}})}};
  main.spaces = {spaceEntry(0, 1, "11111111-1111-4111-8111-111111111111"),
                 spaceEntry(4, 5, "55555555-5555-4555-8555-555555555555"),
                 spaceEntry(0, 2, "22222222-2222-4222-8222-222222222222")};
  DisplaySpec side;
  side.fields = {{spacekey::displayIdentifier, LooseValue("Side")},
                 {spacekey::currentSpace, LooseValue(LooseDictionary{{spacekey::managedSpaceId, LooseValue(3)}})}};
  side.spaces = {spaceEntry(0, 3, "33333333-3333-4333-8333-333333333333")};
  layout.displays = {main, side};
  return layout;
}

std::optional<LooseValue> FakeSpacesSource::managedDisplaySpaces() const {
  ++layoutCalls;
  if (!layoutAvailable) return std::nullopt;
  return layout;
}

std::optional<LooseValue> FakeSpacesSource::spacesForWindows(int32_t mask,
                                                             std::span<const uint32_t> windowNumbers) const {
  membershipCalls.emplace_back(mask, std::vector<uint32_t>(windowNumbers.begin(), windowNumbers.end()));
  if (!membershipAvailable || windowNumbers.size() != 1) return std::nullopt;
  auto it = windowSpaces.find(windowNumbers[0]);
  return it == windowSpaces.end() ? std::nullopt : it->second;
}

CurrentSpacesFunction ScriptedCurrent::function() {
  return [this]() -> std::optional<SpaceIdSet> {
    int n = calls++;
    if (answers.empty()) return std::nullopt;
    return answers[std::min<size_t>(n, answers.size() - 1)];
  };
}

WindowSpacesFunction ScriptedLookup::function() {
  return [this](uint32_t windowID) -> std::optional<SpaceIdSet> {
    asked.push_back(windowID);
    auto it = answers.find(windowID);
    return it == answers.end() ? std::nullopt : it->second;
  };
}

}  // namespace velkor::testing
