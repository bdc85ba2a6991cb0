/*
 * Reads three values from the Dock's preferences and flattens its tile lists into bundle
 * identifiers. One result list and one set of seen identifiers pass through both lists, so an
 * application keeps its earliest place.
 */
#include "model/DockAppOrder.h"

#include <unordered_set>

namespace velkor::DockAppOrder {
namespace {

void append(const std::optional<PreferenceValue>& value, std::vector<std::string>& result,
            std::unordered_set<std::string>& seen) {
  if (!value) return;
  auto tiles = value->getIf<PreferenceValue::Array>();
  if (!tiles) return;
  // The whole list is checked before anything is added: one item that is no dictionary drops the
  // entire list.
  for (const auto& tile : *tiles) {
    if (!tile.getIf<PreferenceValue::Dictionary>()) return;
  }
  for (const auto& tile : *tiles) {
    const auto& fields = *tile.getIf<PreferenceValue::Dictionary>();
    auto data = fields.find("tile-data");
    // A dictionary tile that lacks a usable identifier is skipped alone, and the tiles after it
    // still count.
    if (data == fields.end()) continue;
    auto dataFields = data->second.getIf<PreferenceValue::Dictionary>();
    if (!dataFields) continue;
    auto bundle = dataFields->find("bundle-identifier");
    if (bundle == dataFields->end()) continue;
    auto identifier = bundle->second.getIf<std::string>();
    if (!identifier || identifier->empty()) continue;
    if (seen.insert(*identifier).second) result.push_back(*identifier);
  }
}

}  // namespace

std::vector<std::string> identifiers(const std::optional<PreferenceValue>& persistent,
                                     const std::optional<PreferenceValue>& recent, bool includeRecent) {
  std::vector<std::string> result{finderBundle};
  // Seeded as well, so a tile for the file manager does not add it again.
  std::unordered_set<std::string> seen{finderBundle};
  append(persistent, result, seen);
  if (includeRecent) append(recent, result, seen);
  return result;
}

std::vector<std::string> current(const Preferences* dock) {
  std::optional<PreferenceValue> persistent, recent, showRecents;
  if (dock) {
    persistent = dock->get("persistent-apps");
    recent = dock->get("recent-apps");
    showRecents = dock->get("show-recents");
  }
  // Recent tiles count unless the preference holds a boolean false; a missing value or one of
  // another type leaves them in.
  bool includeRecent = true;
  if (showRecents) {
    if (auto flag = showRecents->getIf<bool>()) includeRecent = *flag;
  }
  return identifiers(persistent, recent, includeRecent);
}

}  // namespace velkor::DockAppOrder
