// The stored window groups as the program reads them: a settings file's text
// through the preferences decoder, then the "savedWindowGroups" value through
// the all-or-nothing group reader, and every record through what a restore
// reads of it (frame numbers, document URL, desktop uuid) and the planner.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/linux/PreferencesFileText.h"
#include "window_groups/WindowGroupStore.h"
#include "window_groups/WindowGroups.h"
#include "window_groups/WorkspaceRestorePlan.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(WindowGroupStore) {
  using namespace velkor;
  auto values = PreferencesFileText::decode(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!values) return 0;
  auto found = values->find(WindowGroupStore::key);
  if (found == values->end()) return 0;
  auto stored = WindowGroupStore::decode(found->second);
  const auto* groups = std::get_if<WindowGroupsMap>(&stored);
  if (!groups) return 0;
  // What is read is what is written back.
  if (WindowGroupStore::decode(WindowGroupStore::encode(*groups)) != WindowGroupStore::Stored(*groups))
    __builtin_trap();
  const std::vector<Rect> screens{{{0, 0}, {1440, 900}}};
  for (const auto& [name, records] : *groups) {
    std::vector<WorkspaceWindow> windows;
    for (const auto& record : records) {
      if (auto frame = WindowGroups::savedWorkspaceFrame(record, screens, screens.front()))
        if (!(frame->size.width > 0 && frame->size.height > 0)) __builtin_trap();
      WorkspaceWindow window;
      if (auto b = record.find("bundle"); b != record.end()) window.bundle = b->second;
      if (auto t = record.find("title"); t != record.end()) window.title = t->second;
      if (auto d = record.find("document"); d != record.end()) window.document = d->second;
      if (auto s = record.find("spaceUUID"); s != record.end()) (void)Uuid::parse(s->second);
      windows.push_back(std::move(window));
    }
    WorkspaceRestorePlanner planner{[](const std::string&) { return true; }, {}};
    if (planner.plan(windows, {}).size() != windows.size()) __builtin_trap();
  }
  return 0;
}
