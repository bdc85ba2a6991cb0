#pragma once
// The tray of the expanded application's windows and browser tabs that hangs
// under the applications strip.
#include <cstdint>
#include <vector>

#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::WindowTray {

struct Content {
  std::vector<int> windows;  // row indices, in shown-row order
  std::vector<TabInfo> tabs;
  bool permission = false;  // thumbnails on and screen recording allowed
  bool drawn() const { return !windows.empty() || !tabs.empty(); }
};

// What the tray holds for the selected process (before the panel is sized).
Content content(const PanelLayoutInput& input, const std::vector<int>& shownRows, int32_t selectedPID);

// Tray x: centred under the selected cell, kept 12 points inside both edges
// (the right edge wins when both cannot hold).
double trayX(double cellPitch, int cellPosition, double stripOffset, double panelWidth, double trayWidth);

// The mask notch: flush with an edge when the tray nearly reaches it.
TrayNotch notch(double trayX, double trayWidth, double panelWidth, double trayBand);

// The scroll node of the tray, placed in the glass view; sets `notchOut`.
PanelNode build(const PanelLayoutInput& input, const Content& content, int32_t selectedPID, double cellPitch,
                int cellPosition, double stripOffset, double stripWidth, double panelWidth, double trayBand,
                TrayNotch& notchOut);

}  // namespace velkor::WindowTray
