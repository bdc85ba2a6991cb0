#include "panel/WindowGridLayout.h"

#include <algorithm>
#include <cmath>

#include "panel/PanelParts.h"

namespace velkor::WindowGridLayout {

GridSizing::Layout grid(int entries, Size screen, bool autoSize) {
  if (autoSize) return GridSizing::fit(entries, screen);
  int columns = 1;
  // As many columns as the panel (at most 40 narrower than the screen, with
  // 24 of margins) holds whole: a column that did not fit would be cut at
  // the right edge, narrower than the others.
  const double fitting = (screen.width - 64) / 190;
  // A width that is not finite cannot come from a real screen: one column.
  if (entries > 0 && std::isfinite(fitting)) {
    const double capped = std::min({std::trunc(fitting), 5.0, static_cast<double>(entries)});
    columns = std::max(1, static_cast<int>(capped));
  }
  return {columns, {190, 148}};
}

PanelScene render(const PanelLayoutInput& input) {
  const std::vector<int> entries = PanelParts::shownRows(input);
  const Rect screen = PanelParts::screenRect(input);
  const int n = static_cast<int>(entries.size());
  const auto layout = grid(n, screen.size, input.autoSizeGrid);
  const int C = layout.columns;
  const double tw = layout.tileSize.width, th = layout.tileSize.height;
  const bool permission = input.thumbnailsEnabled && input.screenCaptureAllowed;

  const double w = std::min(tw * C + 24, screen.width() - 40);
  const int R = std::max(1, (n + C - 1) / C);
  const double G = th * R;
  const double h = std::min(G + 42 + 16, screen.height() - 40);

  PanelScene scene;
  scene.size = {w, h};
  PanelNode& glass = PanelParts::addGlassWithHeader(scene, input, 30);

  const double visible = h - 42;
  const double document = std::max(G, visible);
  PanelNode area;
  area.kind = NodeKind::scroll;
  area.part = "grid";
  area.frame = {{12, 8}, {w - 24, visible}};
  area.documentSize = {w - 24, document};
  area.verticalScroller = G > visible;

  for (int i = 0; i < n; ++i) {
    const int index = entries[static_cast<size_t>(i)];
    const auto& item = input.items[static_cast<size_t>(index)];
    const int c = i % C, r = i / C;
    PanelNode tile;
    tile.kind = NodeKind::cell;
    tile.part = "tile";
    tile.tag = index;
    tile.frame = {{tw * c, document - th * (r + 1)}, {tw - 6, th - 6}};
    tile.cornerRadius = 10;
    tile.background = {ColorRole::foreground, index == input.index ? 0.23 : 0.07};
    tile.hoverBackground = {ColorRole::cellHover, 1};
    tile.hoverEnabled = input.sessionPersistent;

    std::optional<bool> preview;
    if (permission && index < static_cast<int>(input.windowPreviews.size()))
      preview = input.windowPreviews[static_cast<size_t>(index)];
    const bool lastPreview = preview.value_or(false);
    if (preview) {
      tile.children.push_back(PanelParts::windowThumbnail(input, index, {{8, 33}, {tw - 22, th - 48}}, lastPreview));
    } else {
      PanelNode message;
      message.kind = NodeKind::label;
      message.part = "message";
      message.frame = {{12, std::max(0.0, (th - 96) / 2) + 33}, {tw - 30, 48}};
      message.text = !input.thumbnailsEnabled      ? "Window thumbnails are turned off in Settings"
                     : !input.screenCaptureAllowed ? "Allow screen recording in Settings to see previews"
                                                   : "Preview unavailable";
      message.textStyle = {
          11, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::center, Truncation::wrap};
      tile.children.push_back(std::move(message));
    }

    PanelNode caption;
    caption.kind = NodeKind::label;
    caption.part = "caption";
    caption.frame = {{8, 7}, {tw - 22, 20}};
    caption.text = item.title + PanelParts::stateMark(item) + (lastPreview ? " \u00B7 Last preview" : "");
    caption.textStyle = {11, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::center, Truncation::middle};
    tile.children.push_back(std::move(caption));

    if (auto badge = PanelParts::selectionBadge(input, i)) {
      badge->frame.origin = {5, tile.frame.size.height - 24};
      tile.children.push_back(std::move(*badge));
    }
    if (input.sessionPersistent) {
      tile.children.push_back(
          PanelParts::openButton(tile.frame.size,
                                 ButtonSpec{ButtonAction::clickWindow, index, input.sessionID, item, std::nullopt,
                                            ContextMenuSpec{index, true}},
                                 "Open " + item.title + (lastPreview ? ", last available preview" : "")));
      tile.thumbnailActions = ThumbnailActionsHook{index, true};
    }
    area.children.push_back(std::move(tile));
  }

  const int p = PanelParts::offsetOf(entries, input.index).value_or(0);
  double y = document - th * (p / C + 1) - (visible - th) / 2;
  y = std::min(y, document - visible);
  area.scrollOffset = {0, std::max(y, 0.0)};
  area.scrollAnchor = PanelParts::scrollAnchor(input, entries);
  glass.children.push_back(std::move(area));
  return scene;
}

}  // namespace velkor::WindowGridLayout
