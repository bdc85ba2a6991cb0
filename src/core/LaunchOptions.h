#pragma once
// The launch options of the application and the accessibility probe that
// "--diagnostics" with "--probe-pid=" asks for.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace velkor {

struct LaunchOptions {
  bool settings = false;            // "--settings"
  bool showSwitcher = false;        // "--show-switcher"
  bool diagnostics = false;         // "--diagnostics"
  std::optional<int32_t> probePID;  // only with "--diagnostics", at least 1

  // The whole argument list, program path included; exact, case-sensitive.
  static LaunchOptions parse(const std::vector<std::string>& arguments);
};

// "Velkor probe: pid=P status=S windows=N\n" from one "AXWindows" read with a
// 0.3 s time-out.
std::string accessibilityProbeLine(Accessibility& accessibility, int32_t pid);

}  // namespace velkor
