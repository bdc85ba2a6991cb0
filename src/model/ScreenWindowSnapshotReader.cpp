/*
 * Turns the window server's list into typed records. A list the server already offers in typed
 * form is taken as it is; otherwise each dictionary is converted, with owner and layer deciding
 * whether it is kept and the remaining fields filled in only where readable.
 */
#include "model/ScreenWindowSnapshotReader.h"

namespace velkor {
namespace {

const LooseValue* member(const WindowListEntry& entry, const char* key) {
  auto it = entry.find(key);
  return it == entry.end() ? nullptr : &it->second;
}

}  // namespace

std::optional<ScreenWindowSnapshot> screenWindowRecord(const WindowListEntry& entry) {
  auto owner = member(entry, windowkey::ownerPid);
  if (!owner || !owner->isNumber()) return std::nullopt;
  auto pid = owner->int32();
  if (!pid || *pid < 1) return std::nullopt;

  auto layer = member(entry, windowkey::layer);
  if (!layer || !layer->isNumber()) return std::nullopt;
  auto layerValue = layer->number();
  // A layer that can't be read drops the entry just as a nonzero one does.
  if (!layerValue || *layerValue != 0) return std::nullopt;

  ScreenWindowSnapshot record;
  record.pid = *pid;
  if (auto bounds = member(entry, windowkey::bounds)) record.frame = rectFromDictionary(*bounds);
  if (auto onScreen = member(entry, windowkey::isOnscreen); onScreen && onScreen->isNumber()) {
    // An unreadable flag stays absent, which readers can tell apart from false.
    if (auto value = onScreen->number()) record.onScreen = *value != 0;
  }
  if (auto number = member(entry, windowkey::number); number && number->isNumber()) {
    record.windowID = number->uint32();
  }
  if (auto name = member(entry, windowkey::name); name && name->string()) record.title = *name->string();
  return record;
}

std::optional<std::vector<ScreenWindowSnapshot>> screenWindowSnapshot(const WindowServer& server) {
  if (auto typed = server.screenWindows()) return std::move(typed->windows);
  // Read in place: the list can hold hundreds of dictionaries, so no copy.
  auto value = server.windowListValue();
  if (!value) return std::nullopt;
  auto list = value->array();
  if (!list) return std::nullopt;
  // All entries are checked before any is converted: one that is no dictionary voids the whole
  // list, while a dictionary without a usable owner is merely skipped below.
  for (const auto& entry : *list) {
    if (!entry.isDictionary()) return std::nullopt;
  }
  std::vector<ScreenWindowSnapshot> records;
  records.reserve(list->size());
  for (const auto& entry : *list) {
    if (auto record = screenWindowRecord(*entry.dictionary())) records.push_back(std::move(*record));
  }
  return records;
}

}  // namespace velkor
