/*
 * Reads and writes the user's profile list in the preferences. Loading sorts the stored entries
 * into parsed profiles and leftovers; saving appends those leftovers to the new definitions and
 * runs the whole through the parser before anything is written.
 */
#include "settings/SwitcherProfileStore.h"

#include <algorithm>

#include "platform/PreferenceReaders.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// All or nothing: a single element that is no dictionary makes the whole list absent. An empty
// list is still a list and gives an empty vector, not nullopt.
std::optional<std::vector<SwitcherProfileDefinition>> storedDefinitions(const Preferences& preferences) {
  auto list = readArray(preferences.get(SettingsKey::switcherProfiles));
  if (!list) return std::nullopt;
  std::vector<SwitcherProfileDefinition> out;
  out.reserve(list->size());
  for (const auto& entry : *list) {
    auto dictionary = entry.getIf<PreferenceValue::Dictionary>();
    if (!dictionary) return std::nullopt;
    out.push_back(*dictionary);
  }
  return out;
}

}  // namespace

std::optional<StoredSwitcherProfiles> SwitcherProfileStore::load() const {
  auto stored = storedDefinitions(preferences_);
  if (!stored) return std::nullopt;
  auto detail = SwitcherProfiles::parseDetailed(*stored);
  StoredSwitcherProfiles out{std::move(detail.result), {}};
  for (std::size_t i = 0; i < stored->size(); ++i) {
    // `accepted` runs parallel to the definitions passed in, so index i means the same entry in
    // both.
    if (!detail.accepted[i]) out.unparsed.push_back((*stored)[i]);
  }
  return out;
}

Result<void, std::vector<std::string>> SwitcherProfileStore::save(
    const std::vector<SwitcherProfileDefinition>& definitions) {
  std::vector<SwitcherProfileDefinition> combined = definitions;
  if (auto current = load()) {
    combined.insert(combined.end(), current->unparsed.begin(), current->unparsed.end());
  }
  // A kept entry may claim the id or shortcut of a new definition; then both
  // would vanish on the next refresh, so the save is refused instead.
  auto detail = SwitcherProfiles::parseDetailed(combined);
  // The new definitions come first in `combined`, so with two of them only flags 0 and 1 are
  // checked. Kept entries may go on failing without blocking the save, though on a refusal their
  // messages are returned too.
  bool allKept = std::all_of(detail.accepted.begin(), detail.accepted.begin() + definitions.size(),
                             [](bool accepted) { return accepted; });
  if (!allKept) return fail(std::move(detail.result.errors));

  PreferenceValue::Array list;
  list.reserve(combined.size());
  for (auto& definition : combined) list.emplace_back(std::move(definition));
  preferences_.set(SettingsKey::switcherProfiles, PreferenceValue(std::move(list)));
  return {};
}

void SwitcherProfileStore::reset() { preferences_.remove(SettingsKey::switcherProfiles); }

}  // namespace velkor
