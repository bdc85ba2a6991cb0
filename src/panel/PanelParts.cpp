/*
 * Shared building blocks from which the layouts assemble their scenes: row selection, texts,
 * badges, buttons and the glass header. The functions read the layout input and hold no state;
 * they return values, except the two that add nodes to a parent or scene passed in.
 * addGlassWithHeader ties several together, since the width addGroupControls reports decides how
 * much room headerText gets.
 */
#include "panel/PanelParts.h"

#include <algorithm>

#include "model/HashCombine.h"

namespace velkor::PanelParts {

Rect screenRect(const PanelLayoutInput& input) { return input.screen.value_or(Rect{{0, 0}, {1200, 800}}); }

bool activeQuery(const PanelLayoutInput& input) {
  // An open search with only blanks typed is not a query, so shownRows goes on listing every row.
  if (!input.searching) return false;
  return input.searchText.find_first_not_of(" \t\n\r\v\f") != std::string::npos;
}

std::vector<int> shownRows(const PanelLayoutInput& input) {
  std::vector<int> rows;
  const int count = static_cast<int>(input.items.size());
  if (activeQuery(input)) {
    // Matches outside the rows cannot be drawn; skipping them keeps the rest.
    for (int i : input.searchMatches)
      if (i >= 0 && i < count) rows.push_back(i);
  } else {
    for (int i = 0; i < count; ++i) rows.push_back(i);
  }
  return rows;
}

std::string stateMark(const WindowItem& item) {
  // The first state that holds wins: a minimized window on another desktop is marked only with the
  // desktop.
  if (item.onAnotherDesktop()) return " \u00B7 Another desktop";
  if (item.minimized.value_or(false)) return " \u00B7 Minimized";
  if (item.app && item.app->isHidden()) return " \u00B7 Hidden";
  return "";
}

uint64_t previewRevision(const PanelLayoutInput& input, int index) {
  if (index < 0 || static_cast<size_t>(index) >= input.windowPreviewRevisions.size()) return 0;
  return input.windowPreviewRevisions[static_cast<size_t>(index)];
}

std::string applicationName(const WindowItem& item, const std::string& fallback) {
  if (item.app) {
    if (auto name = item.app->localizedName()) return *name;
  }
  return fallback;
}

std::string numberBadgeText(int number, const std::string& prefix) {
  // Only ten is shortened: 9 with prefix "x" gives "x9", 10 gives "x0", and 11 would give "x11".
  return prefix + (number == 10 ? std::string("0") : std::to_string(number));
}

PanelNode numberBadge(const std::string& text) {
  PanelNode badge;
  badge.kind = NodeKind::badge;
  badge.part = "badge";
  badge.frame = {{5, 5}, {19, 19}};
  // Half of the 19 point side, which makes the square a circle.
  badge.cornerRadius = 9.5;
  badge.background = {ColorRole::black, 0.75};
  badge.text = text;
  PanelNode label;
  label.kind = NodeKind::label;
  label.part = "badgeLabel";
  label.frame = {{0, 2}, {19, 15}};
  label.text = text;
  // The digit alone is one character; a prefix makes the text longer.
  label.textStyle = {
      text.size() <= 1 ? 10.0 : 9.0, FontWeight::semibold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
  badge.textStyle = label.textStyle;
  badge.children.push_back(std::move(label));
  return badge;
}

std::optional<PanelNode> selectionBadge(const PanelLayoutInput& input, int position) {
  if (position < 0 || position >= static_cast<int>(input.badges.size())) return std::nullopt;
  const auto& text = input.badges[static_cast<size_t>(position)];
  if (!text) return std::nullopt;
  return numberBadge(*text);
}

PanelNode windowThumbnail(const PanelLayoutInput& input, int index, const Rect& frame, bool lastPreview) {
  // The caller must pass a valid row, because the index is not checked here. The revision lookup
  // below does tolerate a list shorter than the items.
  const WindowItem& item = input.items[static_cast<size_t>(index)];
  PanelNode image;
  image.kind = NodeKind::thumbnail;
  image.part = "thumbnail";
  image.frame = frame;
  image.image = ImageRef{ImageKind::windowThumbnail, item.pid(), item.serverWindowID, index, std::nullopt, lastPreview};
  image.image->revision = previewRevision(input, index);
  return image;
}

PanelNode openButton(const Size& size, ButtonSpec button, std::string name) {
  PanelNode open;
  open.kind = NodeKind::button;
  open.part = "open";
  open.frame = {{0, 0}, size};
  open.button = std::move(button);
  open.accessibilityName = std::move(name);
  return open;
}

double addGroupControls(const PanelLayoutInput& input, PanelNode& parent, double width, double y) {
  // Partial rows count as loading only until the windows are loaded; headerText uses the same test
  // for its loading line.
  const bool loading = input.partialFilteredVisible && !input.windowsLoaded;
  if (!input.sessionPersistent || input.searching || loading || !input.features.groups) return 0;
  auto button = [&](const char* title, const char* name, ButtonAction action, double x, double w) {
    PanelNode node;
    node.kind = NodeKind::button;
    node.part = action == ButtonAction::saveGroup ? "saveGroup" : "restoreGroup";
    node.frame = {{x, y}, {w, 20}};
    node.text = title;
    node.textStyle = {10, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::center, Truncation::none};
    // Tag -1 because the button belongs to no row; the session ID is what ties a click to the
    // session that drew it.
    node.button = ButtonSpec{action, -1, input.sessionID, std::nullopt, std::nullopt, std::nullopt, false};
    node.accessibilityName = name;
    parent.children.push_back(std::move(node));
  };
  // The buttons touch and leave 14 points at the right. At width 600, Save covers 436 to 514 and
  // Restore 514 to 586.
  button("Save group", "Save window group", ButtonAction::saveGroup, width - 164, 78);
  button("Restore", "Restore window group", ButtonAction::restoreGroup, width - 86, 72);
  // Room the header gives up. At width 600 its label runs from 18 to 600 - 18 - 155 = 427, which
  // leaves 9 points before Save at 436.
  return 155;
}

std::string headerText(const PanelLayoutInput& input) {
  const std::string sep = "  \u00B7  ";
  std::string hint;
  if (input.features.search && input.typeToSearch)
    hint = input.actionShortcutPending ? "Choose a shortcut \u00B7 Esc Cancel" : "Type to search \u00B7 / Shortcuts";
  else
    hint = "/ Search";
  std::string unknown;
  if (input.filterUnknownCount >= 1) unknown = sep + std::to_string(input.filterUnknownCount) + " could not be checked";
  std::string searchLine = "Search: " + input.searchText + (input.searchMatched ? "" : "  \u2014 no matches");
  std::string windowLine = "Windows" + sep + hint + sep + "\u232B Close" + unknown;
  // Searching is tested before loading, so the typed text stays visible while more windows arrive.
  if (input.searching) return searchLine;
  if (input.partialFilteredVisible && !input.windowsLoaded) return "Loading more windows\u2026";
  return windowLine;
}

std::optional<int> offsetOf(const std::vector<int>& list, int value) {
  auto it = std::find(list.begin(), list.end(), value);
  if (it == list.end()) return std::nullopt;
  return static_cast<int>(it - list.begin());
}

// The position counts windows and tabs together, as trayNavigation mixes both: a window after two
// tabs is at 2.
std::optional<int> trayWindowPosition(const PanelLayoutInput& input, int row) {
  for (size_t i = 0; i < input.trayNavigation.size(); ++i) {
    const auto* w = std::get_if<TrayWindow>(&input.trayNavigation[i]);
    if (w && w->index == row) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<int> trayTabPosition(const PanelLayoutInput& input, const BrowserBridgeSelection& tab) {
  for (size_t i = 0; i < input.trayNavigation.size(); ++i) {
    const auto* t = std::get_if<BrowserBridgeSelection>(&input.trayNavigation[i]);
    if (t && *t == tab) return static_cast<int>(i);
  }
  return std::nullopt;
}

std::optional<uint64_t> scrollAnchor(const PanelLayoutInput& input, const std::vector<int>& entries) {
  if (!input.sessionPersistent) return std::nullopt;
  size_t seed = 0;
  // Session, selection, row order and window identity all enter the hash. Another window taking
  // over the same row index therefore normally changes the anchor, and the view goes back to the
  // scene's own offset.
  for (uint8_t byte : input.sessionID.bytes()) hashCombine(seed, byte);
  hashCombine(seed, input.index);
  for (int index : entries) {
    hashCombine(seed, index);
    // A row outside the items adds only its number, since there is no window to read.
    if (index < 0 || index >= static_cast<int>(input.items.size())) continue;
    const auto& item = input.items[static_cast<size_t>(index)];
    hashCombine(seed, item.pid());
    hashCombine(seed, item.serverWindowID.value_or(0));
  }
  return static_cast<uint64_t>(seed);
}

double clampScroll(double offset, double content, double visible) {
  // With content 900 and visible 500, an offset of 600 becomes 400 and -20 becomes 0. Content
  // shorter than the view always gives 0.
  return std::max(std::min(offset, std::max(content - visible, 0.0)), 0.0);
}

// The scene's size must be set before the call, as every frame here derives from it. The returned
// reference is the scene's own root, so it is valid only while that scene object lives.
PanelNode& addGlassWithHeader(PanelScene& scene, const PanelLayoutInput& input, double headerDrop) {
  const double w = scene.size.width, h = scene.size.height;
  scene.cornerRadius = 18;
  PanelNode& glass = scene.root;
  glass.part = "glass";
  glass.frame = {{0, 0}, scene.size};
  glass.cornerRadius = 18;

  // Runs before the header is laid out because its result narrows the label.
  const double groups = addGroupControls(input, glass, w, h - headerDrop - 1);
  PanelNode header;
  header.kind = NodeKind::label;
  header.part = "header";
  // Keeps the width from going negative on a panel narrower than the margins and buttons.
  header.frame = {{18, h - headerDrop}, {std::max(0.0, w - 36 - groups), 20}};
  header.text = headerText(input);
  header.textStyle = {12, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::left, Truncation::tail};
  glass.children.push_back(std::move(header));
  return glass;
}

}  // namespace velkor::PanelParts
