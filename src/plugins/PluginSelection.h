#pragma once
// The description of the selected switcher row that a plugin run sends to the
// runner (its "selection" member and the script's `selection` global): all
// eight members always present, null where the row has no value.
#include <optional>

#include "foundation/Json.h"
#include "model/WindowItem.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"

namespace velkor::PluginSelection {

// Texts are cut to this many Unicode scalar values (8,192 UTF-8 bytes at most).
inline constexpr std::size_t maxTextScalars = 2048;

// JSON null when there is no row. Reads the kernel and the workspace to tell
// whether the row's process is still its application's.
Json describe(const std::optional<WindowItem>& row, const KernelProcessInfo& kernel, const Workspace& workspace);

}  // namespace velkor::PluginSelection
