#pragma once
// The line of key hints under the application strip.
#include <string>
#include <vector>

#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::HintLine {

inline constexpr const char* separator = "    \u00B7    ";

// The entries in display order; empty when nothing applies.
std::vector<std::string> entries(const PanelLayoutInput& input);

std::string joined(const std::vector<std::string>& entries);

// Adds the group controls and the hint label to `glass` (only when not
// searching and there is at least one entry). `trayBand` is 0 without a tray.
void draw(const PanelLayoutInput& input, const std::vector<std::string>& entries, PanelNode& glass, double panelWidth,
          double trayBand);

}  // namespace velkor::HintLine
