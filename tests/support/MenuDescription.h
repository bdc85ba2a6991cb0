#pragma once
// A status-menu level as one line: titles joined by " | ", separators as "---",
// disabled entries marked " (off)", submenus in brackets; hidden entries left out.
#include <string>
#include <vector>

#include "core/StatusMenuModel.h"

namespace velkor::menutest {

inline std::string describe(const std::vector<MenuEntry>& list) {
  std::string out;
  for (const auto& e : list) {
    if (e.hidden) continue;
    if (!out.empty()) out += " | ";
    out += e.separator ? "---" : e.title;
    if (!e.enabled) out += " (off)";
    if (e.submenu && !e.submenu->empty()) out += " [" + describe(*e.submenu) + "]";
  }
  return out;
}

}  // namespace velkor::menutest
