#include "panel/SelectionAccessibility.h"

#include "panel/PanelParts.h"

namespace velkor::SelectionAccessibility {

Naming name(const PanelLayoutInput& input) {
  Naming naming;
  int candidate = input.index;
  bool trayTabStep = true;
  if (input.searching) {
    if (!input.searchMatched) return naming;
    if (input.combinedSearchVisible) {
      const int selected = input.combinedSelected;
      if (selected < 0 || selected >= static_cast<int>(input.combinedRows.size())) return naming;
      const CombinedRow& row = input.combinedRows[static_cast<size_t>(selected)];
      if (const auto* tab = std::get_if<TabInfo>(&row)) {
        naming.label = "Selected tab: " + tab->title;
        return naming;
      }
      candidate = std::get<SwitcherSearchWindow>(row).index;
      trayTabStep = false;
    }
  }
  if (trayTabStep && input.selectedBrowserTab) {
    naming.identifier = "velkor-browser-tab";
    naming.label = "Selected browser tab";
    if (input.index >= 0 && input.index < static_cast<int>(input.items.size())) {
      for (const auto& tab : input.selectedProcessTabs)
        if (tab.result.selection == *input.selectedBrowserTab) {
          naming.label = "Selected tab: " + tab.title;
          break;
        }
    }
    return naming;
  }
  if (candidate < 0 || candidate >= static_cast<int>(input.items.size())) return naming;
  const WindowItem& item = input.items[static_cast<size_t>(candidate)];
  const std::string app = PanelParts::applicationName(item, "application");
  if (item.representsWindow()) {
    naming.label = "Selected window: " + item.title + ", " + app;
    if (item.serverWindowID && item.pid() > 0)
      naming.identifier = "velkor-window-" + std::to_string(item.pid()) + "-" + std::to_string(*item.serverWindowID);
  } else {
    naming.label = "Selected application: " + app;
  }
  return naming;
}

}  // namespace velkor::SelectionAccessibility
