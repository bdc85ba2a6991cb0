#include "panel/WindowListLayout.h"

#include <algorithm>

#include "panel/PanelParts.h"

namespace velkor::WindowListLayout {

double scrollOffset(int position, double documentHeight, double visibleHeight) {
  double y = documentHeight - rowPitch * position - (visibleHeight - rowPitch) / 2;
  y = std::min(y, documentHeight - visibleHeight);
  return std::max(y, 0.0);
}

PanelScene render(const PanelLayoutInput& input) {
  const std::vector<int> entries = PanelParts::shownRows(input);
  const Rect screen = PanelParts::screenRect(input);
  const bool sidebar = input.features.layouts && input.selectedLayout == "sidebar";
  const double w = std::min(sidebar ? 360.0 : 560.0, screen.width() - 40);
  const double n = static_cast<double>(entries.size());
  const double h = std::min(std::max(n * rowPitch + 44 + 16, 130.0), screen.height() - 40);

  PanelScene scene;
  scene.size = {w, h};
  scene.leftAligned = sidebar;
  PanelNode& glass = PanelParts::addGlassWithHeader(scene, input, 32);

  const double visible = h - 44;
  const double document = std::max(n * rowPitch, visible);
  const double rowWidth = w - 20;
  PanelNode list;
  list.kind = NodeKind::scroll;
  list.part = "list";
  list.frame = {{10, 8}, {rowWidth, visible}};
  list.documentSize = {rowWidth, document};
  list.verticalScroller = n * rowPitch > visible;

  for (size_t p = 0; p < entries.size(); ++p) {
    const int index = entries[p];
    const int i = static_cast<int>(p) + 1;
    const auto& item = input.items[static_cast<size_t>(index)];
    PanelNode row;
    row.kind = NodeKind::cell;
    row.part = "row";
    row.tag = index;
    row.frame = {{0, document - rowPitch * i}, {rowWidth, 51}};
    row.cornerRadius = 9;
    row.background = index == input.index ? Paint{ColorRole::foreground, 0.22} : Paint{};
    row.hoverBackground = {ColorRole::cellHover, 1};
    row.hoverEnabled = input.sessionPersistent;

    PanelNode icon;
    icon.kind = NodeKind::icon;
    icon.part = "icon";
    icon.frame = {{8, 7}, {38, 38}};
    icon.image = ImageRef{ImageKind::appIcon, item.pid(), std::nullopt, index, std::nullopt, false};
    row.children.push_back(std::move(icon));

    PanelNode title;
    title.kind = NodeKind::label;
    title.part = "title";
    title.frame = {{56, 26}, {w - 110, 19}};
    title.text = item.title;
    title.textStyle = {13, FontWeight::medium, {ColorRole::foreground, 1}, TextAlign::left, Truncation::middle};
    row.children.push_back(std::move(title));

    PanelNode detail;
    detail.kind = NodeKind::label;
    detail.part = "detail";
    detail.frame = {{56, 7}, {w - 110, 17}};
    detail.text = PanelParts::applicationName(item, "Application") + PanelParts::stateMark(item);
    detail.textStyle = {11, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::left, Truncation::tail};
    row.children.push_back(std::move(detail));

    if (auto badge = PanelParts::selectionBadge(input, i - 1)) {
      badge->frame.origin = {rowWidth - 26, 16};
      row.children.push_back(std::move(*badge));
    }
    if (input.sessionPersistent) {
      row.children.push_back(PanelParts::openButton(row.frame.size,
                                                    ButtonSpec{ButtonAction::clickWindow, index, input.sessionID, item,
                                                               std::nullopt, ContextMenuSpec{index, true}},
                                                    "Open " + item.title));
    }
    list.children.push_back(std::move(row));
  }

  const auto selected = PanelParts::offsetOf(entries, input.index);
  list.scrollOffset = {0, scrollOffset(selected ? *selected + 1 : 1, document, visible)};
  list.scrollAnchor = PanelParts::scrollAnchor(input, entries);
  glass.children.push_back(std::move(list));
  return scene;
}

}  // namespace velkor::WindowListLayout
