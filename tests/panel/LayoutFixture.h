#pragma once
// Rows for layout tests: applications and windows without a desktop behind them.
#include <memory>
#include <optional>
#include <string>

#include "model/WindowItem.h"
#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::test {

RunningApplicationRef fakeApp(int32_t pid, std::optional<std::string> name, bool hidden = false);
AXElementRef fakeWindow(int32_t pid, int serial);

// A window row with an Accessibility element.
WindowItem windowRow(const RunningApplicationRef& app, const std::string& title,
                     std::optional<uint32_t> serverID = std::nullopt);
// An application row (no window).
WindowItem appRow(const RunningApplicationRef& app);
// A window on another Space.
WindowItem coldRow(const RunningApplicationRef& app, const std::string& title, uint32_t id);

// The first direct child with that part, or null.
const PanelNode* child(const PanelNode& node, const std::string& part);

}  // namespace velkor::test
