#include "window_groups/WindowGroupStore.h"

namespace velkor::WindowGroupStore {

Stored decode(const std::optional<PreferenceValue>& value) {
  if (!value) return Absent{};
  const auto* dictionary = value->getIf<PreferenceValue::Dictionary>();
  if (!dictionary) return Unreadable{};
  WindowGroupsMap groups;
  for (const auto& [name, list] : *dictionary) {
    const auto* array = list.getIf<PreferenceValue::Array>();
    if (!array) return Unreadable{};
    WindowGroupRecords records;
    records.reserve(array->size());
    for (const auto& item : *array) {
      const auto* fields = item.getIf<PreferenceValue::Dictionary>();
      if (!fields) return Unreadable{};
      WindowGroupRecord record;
      for (const auto& [field, text] : *fields) {
        const auto* string = text.getIf<std::string>();
        if (!string) return Unreadable{};
        record.emplace(field, *string);
      }
      records.push_back(std::move(record));
    }
    groups.emplace(name, std::move(records));
  }
  return groups;
}

PreferenceValue encode(const WindowGroupsMap& groups) {
  PreferenceValue::Dictionary dictionary;
  for (const auto& [name, records] : groups) {
    PreferenceValue::Array array;
    array.reserve(records.size());
    for (const auto& record : records) {
      PreferenceValue::Dictionary fields;
      for (const auto& [field, text] : record) fields.emplace(field, PreferenceValue(text));
      array.emplace_back(std::move(fields));
    }
    dictionary.emplace(name, PreferenceValue(std::move(array)));
  }
  return PreferenceValue(std::move(dictionary));
}

Stored read(const Preferences& preferences) {
  // A value the settings layer itself could not read is unreadable too, not absent.
  if (preferences.unreadable(key)) return Unreadable{};
  return decode(preferences.get(key));
}

WindowGroupsMap savedWindowGroups(const Preferences& preferences) {
  auto stored = read(preferences);
  if (auto* groups = std::get_if<WindowGroupsMap>(&stored)) return std::move(*groups);
  return {};
}

bool equal(const WindowGroupRecords& a, const WindowGroupRecords& b) { return a == b; }

PreferencesWrite writeAll(Preferences& preferences, const WindowGroupsMap& groups) {
  return preferences.set(key, encode(groups));
}

}  // namespace velkor::WindowGroupStore
