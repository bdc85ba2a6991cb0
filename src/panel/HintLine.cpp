#include "panel/HintLine.h"

#include <algorithm>

#include "foundation/Text.h"
#include "panel/PanelParts.h"

namespace velkor::HintLine {
namespace {

// Last path component without its extension.
std::string baseName(const std::string& path) {
  auto slash = path.find_last_of('/');
  std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  auto dot = name.find_last_of('.');
  if (dot != std::string::npos && dot > 0) name.erase(dot);
  return name;
}

}  // namespace

std::vector<std::string> entries(const PanelLayoutInput& input) {
  if (input.partialFilteredVisible && !input.windowsLoaded) return {"Loading more windows\u2026"};

  const auto& f = input.features;
  const bool typeMode = f.search && input.typeToSearch;
  const std::string prefix = typeMode ? "/ " : "";
  std::vector<std::string> out;
  if (input.filterUnknownCount > 0)
    out.push_back(std::to_string(input.filterUnknownCount) + " windows could not be checked");
  if (f.search) {
    if (typeMode)
      out.push_back(input.actionShortcutPending ? "Choose a shortcut \u00B7 Esc Cancel"
                                                : "Type to search \u00B7 / Shortcuts");
    else
      out.push_back("/ Search");
  }
  if (f.navigation) out.push_back(prefix + "1\u20130 Open");
  if (f.gestures) out.push_back("Scroll Switch");
  if (f.quicklook) out.push_back("Space Preview");
  if (input.index >= 0 && input.index < static_cast<int>(input.items.size()) &&
      input.items[static_cast<size_t>(input.index)].representsWindow())
    out.push_back("\u232B Close window");
  if (f.windowActions)
    out.push_back(prefix + "M Minimize/restore \u00B7 " + prefix + "H Hide/show \u00B7 " + prefix + "Q Quit \u00B7 " +
                  prefix + "F Full screen \u00B7 " + prefix + "Z Zoom");
  if (f.groups) out.push_back(prefix + "G Save group \u00B7 " + prefix + "R Restore");
  if (f.shortcuts) {
    auto actions = input.pluginActions;
    std::stable_sort(actions.begin(), actions.end(),
                     [](const PluginActionBinding& a, const PluginActionBinding& b) { return a.letter < b.letter; });
    for (const auto& action : actions) {
      if (!action.enabled) continue;
      out.push_back(prefix + Text::asciiUppercase(std::string(1, action.letter)) + "  " + baseName(action.fileName));
    }
  }
  return out;
}

std::string joined(const std::vector<std::string>& entries) {
  std::string text;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (i) text += separator;
    text += entries[i];
  }
  return text;
}

void draw(const PanelLayoutInput& input, const std::vector<std::string>& entries, PanelNode& glass, double panelWidth,
          double trayBand) {
  if (input.searching || entries.empty()) return;
  const double groups = PanelParts::addGroupControls(input, glass, panelWidth, trayBand + 2);
  PanelNode label;
  label.kind = NodeKind::label;
  label.part = "hint";
  label.frame = {{15, trayBand + 4}, {std::max(panelWidth - 30 - groups, 0.0), 16}};
  label.text = joined(entries);
  label.textStyle = {10, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::center, Truncation::tail};
  glass.children.push_back(std::move(label));
}

}  // namespace velkor::HintLine
