#pragma once
// The Plugins pane's rows and figures, without widgets: how many rows the list
// has, how high its document is, the title of an action row, the status line,
// and where the list scrolls after a rebuild.
#include <optional>
#include <string>
#include <vector>

namespace velkor {

namespace PluginPaneModel {

// A row is a control 24 high and the gap above it; the document keeps a
// margin of one gap above its first row and 8 below its last.
inline constexpr double rowHeight = 30;
inline constexpr double rowGap = 6;
inline constexpr double bottomMargin = 8;
inline constexpr double listHeight = 240;

// Settings rows the application offers under these features, when loaded.
int settingsRows(const std::string& featureID);
// Loaded features, their settings rows and the action entries.
int rowCount(const std::vector<std::string>& featureIDs, int actionCount);
// max(30 × rows + 8, 240)
double documentHeight(int rows);

struct ActionTitleFacts {
  bool enabled = true;
  bool validLetter = true;                        // exactly one letter a–z
  std::optional<std::string> builtInActionTitle;  // a built-in action using the letter
  std::optional<std::string> boundFile;           // the plugin file the letter runs
};
std::string actionTitle(const std::string& fileName, const std::string& letter, const ActionTitleFacts& facts);
bool validShortcut(const std::string& letter);

struct StatusLine {
  std::string text;
  bool error = false;
};
// `othersActive`: some plugin is loaded, so errors do not stop them all.
StatusLine statusLine(const std::vector<std::string>& messages, bool othersActive = true);

// The list's scroll value (distance of the visible top below the document's
// top) after a rebuild: the remembered distance, at most the new range; the
// top without one.
double restoredScroll(std::optional<double> rememberedDistance, double documentHeight, double visibleHeight);

}  // namespace PluginPaneModel
}  // namespace velkor
