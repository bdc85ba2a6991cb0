/*
 * Works out the Plugins pane's row figures and texts from the arguments alone, keeping no state.
 * Settings rows add up in rowCount, a row total gives documentHeight, and a document height limits
 * restoredScroll.
 */
#include "settings_window/PluginPaneModel.h"

#include <algorithm>
#include <cmath>

#include "foundation/Text.h"
#include "settings/FeatureIds.h"
#include "settings_window/SettingsWindowTexts.h"

namespace velkor::PluginPaneModel {

int settingsRows(const std::string& featureID) {
  if (featureID == FeatureId::appearance) return 6;
  if (featureID == FeatureId::display) return 1;
  if (featureID == FeatureId::hotkeys) return 1;
  if (featureID == FeatureId::windowActions) return 5;
  if (featureID == FeatureId::fastSearch) return 3;
  return 0;
}

int rowCount(const std::vector<std::string>& featureIDs, int actionCount) {
  int rows = actionCount;
  // Each feature takes one row plus its settings: appearance and display with 2 actions give 2 + 7
  // + 2 = 11.
  for (const auto& id : featureIDs) rows += 1 + settingsRows(id);
  return rows;
}

// Seven rows need 218 and are raised to 240; eight need 248 and exceed the visible list.
double documentHeight(int rows) { return std::max(rowHeight * rows + 8, listHeight); }

bool validShortcut(const std::string& letter) { return letter.size() == 1 && letter[0] >= 'a' && letter[0] <= 'z'; }

std::string actionTitle(const std::string& fileName, const std::string& letter, const ActionTitleFacts& facts) {
  std::string stem = fileName;
  // Only the last extension goes, and a leading dot is kept: "a.b.js" becomes "a.b", while ".js"
  // stays whole.
  if (auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.erase(dot);
  std::string upper = letter;
  for (auto& c : upper)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string title = stem + SettingsWindowTexts::separator + upper;
  // The first matching case decides, so a disabled action shows no shortcut problem.
  if (!facts.enabled) return title;
  if (!facts.validLetter) return title + SettingsWindowTexts::separator + SettingsWindowTexts::chooseALetter;
  if (facts.builtInActionTitle)
    return title + SettingsWindowTexts::separator + SettingsWindowTexts::usedBy + *facts.builtInActionTitle;
  // An empty boundFile never equals the name, so it also reads as in use.
  if (facts.boundFile == fileName) return title;
  return title + SettingsWindowTexts::separator + SettingsWindowTexts::shortcutInUse;
}

StatusLine statusLine(const std::vector<std::string>& messages, bool othersActive) {
  const std::string joined = Text::joinedMessages(messages);
  if (joined.empty()) return {SettingsWindowTexts::pluginsReload, false};
  // The line goes on with its own full stop; with no plugin loaded there are no others to remain active.
  return {SettingsWindowTexts::pluginErrorPrefix + std::string(Text::withoutClosingFullStop(joined)) +
              (othersActive ? SettingsWindowTexts::pluginErrorSuffix : SettingsWindowTexts::pluginErrorEnd),
          true};
}

double restoredScroll(std::optional<double> rememberedDistance, double documentHeight, double visibleHeight) {
  // A document 338 high in a view of 240 scrolls at most 98, so a remembered 150 becomes 98.
  const double range = std::max(documentHeight - visibleHeight, 0.0);
  if (!rememberedDistance || !std::isfinite(*rememberedDistance) || *rememberedDistance <= 0) return 0;
  return std::min(*rememberedDistance, range);
}

}  // namespace velkor::PluginPaneModel
