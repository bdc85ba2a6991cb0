#pragma once
// The accessibility label and identifier that name the current selection on
// the switcher panel and its mirrors.
#include <string>

#include "panel/PanelLayoutInput.h"

namespace velkor::SelectionAccessibility {

struct Naming {
  std::string label = "Window switcher";
  std::string identifier = "velkor-switcher";
  friend bool operator==(const Naming&, const Naming&) = default;
};

// Reads the search state, the combined rows and selection, the tray's chosen
// tab (against `selectedProcessTabs`) and the selected row.
Naming name(const PanelLayoutInput& input);

}  // namespace velkor::SelectionAccessibility
