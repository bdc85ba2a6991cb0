#include "panel/CombinedSearchLayout.h"

#include <algorithm>

#include "panel/PanelParts.h"

namespace velkor::CombinedSearchLayout {

Size panelSize(const Rect& screen, int rows) {
  const double width = std::min(std::max(screen.width() - 40, 220.0), 600.0);
  const int shown = std::clamp(rows, 1, 8);
  const double height = std::min(std::max(screen.height() - 40, 100.0), rowPitch * shown + 50);
  return {width, height};
}

double scrollOffset(int selected, double documentHeight, double visibleHeight) {
  double y = documentHeight - rowPitch * (selected + 1) - (visibleHeight - rowPitch) / 2;
  y = std::min(y, documentHeight - visibleHeight);
  return std::max(y, 0.0);
}

PanelScene render(const PanelLayoutInput& input) {
  const Rect screen = PanelParts::screenRect(input);
  const int count = static_cast<int>(input.combinedRows.size());
  const Size size = panelSize(screen, count);

  PanelScene scene;
  scene.size = size;
  scene.cornerRadius = 20;
  PanelNode& glass = scene.root;
  glass.part = "glass";
  glass.frame = {{0, 0}, size};
  glass.cornerRadius = 20;

  PanelNode header;
  header.kind = NodeKind::label;
  header.part = "header";
  header.frame = {{20, size.height - 29}, {size.width - 40, 20}};
  header.text = "Search: " + input.searchText + (input.searchMatched ? "" : "  \u2014 no matches");
  header.textStyle = {12, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::left, Truncation::tail};
  glass.children.push_back(std::move(header));

  const double visible = size.height - 46;
  const double cellWidth = size.width - 20;
  const double document = std::max(rowPitch * count, visible);
  PanelNode list;
  list.kind = NodeKind::scroll;
  list.part = "list";
  list.frame = {{10, 8}, {cellWidth, visible}};
  list.documentSize = {cellWidth, document};

  const int items = static_cast<int>(input.items.size());
  for (int i = 0; i < count; ++i) {
    const CombinedRow& row = input.combinedRows[static_cast<size_t>(i)];
    PanelNode cell;
    cell.kind = NodeKind::cell;
    cell.part = "row";
    cell.tag = i;
    cell.frame = {{0, document - rowPitch * (i + 1)}, {cellWidth, 46}};
    cell.cornerRadius = 9;
    cell.background = i == input.combinedSelected ? Paint{ColorRole::foreground, 0.2} : Paint{};
    cell.hoverBackground = {ColorRole::cellHover, 1};
    cell.hoverEnabled = input.sessionPersistent;

    ImageRef icon;
    std::string title, subtitle;
    std::optional<WindowItem> bound;
    SwitcherSearchResult result;
    if (const auto* window = std::get_if<SwitcherSearchWindow>(&row)) {
      // A row that no longer points into the items leaves its slot empty.
      if (window->index < 0 || window->index >= items) continue;
      const auto& item = input.items[static_cast<size_t>(window->index)];
      icon = ImageRef{ImageKind::appIcon, item.pid(), std::nullopt, window->index, std::nullopt, false};
      title = item.title;
      subtitle = PanelParts::applicationName(item, "Window");
      bound = item;
      result = *window;
    } else {
      const auto& tab = std::get<TabInfo>(row);
      const auto& selection = tab.result.selection;
      icon = ImageRef{ImageKind::appIcon, selection.browser.processID, std::nullopt, -1, selection, false};
      title = tab.title.empty() ? tab.url : tab.title;
      subtitle = tab.appName + " \u00B7 " + tab.url;
      result = tab.result;
    }

    PanelNode iconNode;
    iconNode.kind = NodeKind::icon;
    iconNode.part = "icon";
    iconNode.frame = {{8, 6}, {34, 34}};
    iconNode.image = icon;
    cell.children.push_back(std::move(iconNode));

    PanelNode titleNode;
    titleNode.kind = NodeKind::label;
    titleNode.part = "title";
    titleNode.frame = {{51, 24}, {cellWidth - 90, 18}};
    titleNode.text = title;
    titleNode.textStyle = {12, FontWeight::medium, {ColorRole::foreground, 1}, TextAlign::left, Truncation::tail};
    cell.children.push_back(std::move(titleNode));

    PanelNode subtitleNode;
    subtitleNode.kind = NodeKind::label;
    subtitleNode.part = "subtitle";
    subtitleNode.frame = {{51, 6}, {cellWidth - 90, 16}};
    subtitleNode.text = subtitle;
    subtitleNode.textStyle = {
        10, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::left, Truncation::middle};
    cell.children.push_back(std::move(subtitleNode));

    if (auto badge = PanelParts::selectionBadge(input, i)) {
      badge->frame.origin = {cellWidth - 26, 13};
      cell.children.push_back(std::move(*badge));
    }
    if (input.sessionPersistent) {
      cell.children.push_back(PanelParts::openButton(
          cell.frame.size,
          ButtonSpec{ButtonAction::clickCombinedSearch, i, input.sessionID, bound, result, std::nullopt},
          "Open " + title));
    }
    list.children.push_back(std::move(cell));
  }

  list.scrollOffset = {0, scrollOffset(input.combinedSelected, document, visible)};
  glass.children.push_back(std::move(list));
  return scene;
}

}  // namespace velkor::CombinedSearchLayout
