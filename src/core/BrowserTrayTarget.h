#pragma once
// One navigation stop of the panel: a row, or a browser tab of the expanded
// application.
#include <variant>

#include "search/BrowserBridgeSelection.h"

namespace velkor {

struct TrayWindow {
  int index = 0;
  friend bool operator==(const TrayWindow&, const TrayWindow&) = default;
};
using BrowserTrayTarget = std::variant<TrayWindow, BrowserBridgeSelection>;

}  // namespace velkor
