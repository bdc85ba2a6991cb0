#pragma once
// Which window-server window a row's Accessibility window is, proven against
// the element, the window-server list and the application's window list. The
// one identity test of the application: window groups, activation, Spaces,
// plugins and the window-command server all ask it. Any thread.
#include <cstdint>
#include <optional>
#include <vector>

#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

// What the proofs read. Every reference outlives the calls made with it.
struct WorkspaceProbe {
  Accessibility& accessibility;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
};

// The row's process is still its application's: with an identity, the identity
// still describes the application's live process; without one, the application
// has a number of at least 1 and has not terminated.
bool rowProcessIsCurrent(const WorkspaceProbe& probe, const WindowItem& row);

// The window-server id of the row's Accessibility window, or none when it
// cannot be proven.
std::optional<uint32_t> workspaceWindowID(const WorkspaceProbe& probe, const WindowItem& item,
                                          const std::optional<std::vector<ScreenWindowSnapshot>>& server);

}  // namespace velkor
