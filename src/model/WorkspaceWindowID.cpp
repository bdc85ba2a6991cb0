/*
 * Proves a window's number by a chain of checks, any of which can end in none: the element's own
 * number, the row's recorded one, the window-server list, then the application's current window
 * list. The process is checked at the start and again after that last list is read.
 */
#include "model/WorkspaceWindowID.h"

#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"
#include "model/RememberedWindow.h"

namespace velkor {

bool rowProcessIsCurrent(const WorkspaceProbe& probe, const WindowItem& row) {
  if (!row.app) return false;
  if (row.processIdentity)
    return applicationIdentityIsCurrent(probe.kernel, *row.processIdentity, *row.app, probe.workspace);
  return row.app->processIdentifier() >= 1 && !row.app->isTerminated();
}

std::optional<uint32_t> workspaceWindowID(const WorkspaceProbe& probe, const WindowItem& item,
                                          const std::optional<std::vector<ScreenWindowSnapshot>>& server) {
  if (!item.window || !rowProcessIsCurrent(probe, item)) return std::nullopt;
  if (!probe.accessibility.windowNumberFunctionAvailable()) return std::nullopt;
  auto number = probe.accessibility.windowNumber(item.window);
  if (!number.ok() || *number == 0) return std::nullopt;
  const uint32_t id = *number;
  // A row without a recorded number passes here; a recorded one that differs ends the proof.
  if (item.serverWindowID && *item.serverWindowID != id) return std::nullopt;
  if (!server) return std::nullopt;
  auto elementPID = item.window->pid();
  if (!elementPID.ok() || *elementPID != item.pid()) return std::nullopt;

  const ScreenWindowSnapshot* first = nullptr;
  int carriers = 0;
  for (const auto& entry : *server) {
    if (entry.windowID != id) continue;
    if (!first) first = &entry;
    ++carriers;
  }
  // The count is tested first, since exactly one carrier means that first is set. The server must
  // also name the same process as the element.
  if (carriers != 1 || first->pid != *elementPID) return std::nullopt;

  auto read = readAccessibleWindows(probe.accessibility, *elementPID, windowListTimeout);
  if (read.error != AXError::success || !read.windows) return std::nullopt;
  // The process may have ended while its windows were being read.
  if (!rowProcessIsCurrent(probe, item)) return std::nullopt;

  int equal = 0;
  for (const auto& window : *read.windows)
    if (axEqual(window, item.window)) ++equal;
  if (equal == 1) return id;
  if (equal > 1) return std::nullopt;
  // Not listed: a window the cache still proves (one on a hidden desktop).
  if (!item.processIdentity || item.serverWindowID != id) return std::nullopt;
  // Only a row with an identity and a recorded number equal to id gets here, as an absent number
  // also compares unequal. The callback lets the validation ask again whether the process is
  // current.
  std::vector<RememberedWindow> offered{RememberedWindow{*item.processIdentity, id, item.window}};
  auto kept = validatedRememberedWindows(probe.accessibility, probe.kernel, offered, *elementPID, item.processIdentity,
                                         {}, server, nullptr, [&] { return rowProcessIsCurrent(probe, item); });
  if (kept.empty()) return std::nullopt;
  return id;
}

}  // namespace velkor
