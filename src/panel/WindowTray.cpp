#include "panel/WindowTray.h"

#include <algorithm>

#include "panel/PanelParts.h"

namespace velkor::WindowTray {
namespace {

constexpr const char* thumbnailsOff = "Window thumbnails are turned off in Settings";
constexpr const char* previewUnavailable = "Preview unavailable";
constexpr const char* allowRecording = "Allow screen recording in Settings to see previews";

PanelNode tile(const PanelLayoutInput& input, double pitch, double height, int q, bool selected) {
  PanelNode cell;
  cell.kind = NodeKind::cell;
  cell.part = "trayTile";
  cell.frame = {{pitch * q, 0}, {pitch - 6, height}};
  cell.cornerRadius = 9;
  cell.hoverBackground = {ColorRole::cellHover, 1};
  cell.hoverEnabled = input.sessionPersistent;
  cell.background = {ColorRole::foreground, selected ? 0.23 : 0.08};
  return cell;
}

PanelNode titleLabel(double pitch, const std::string& text) {
  PanelNode label;
  label.kind = NodeKind::label;
  label.part = "title";
  label.frame = {{10, 10}, {pitch - 26, 18}};
  label.text = text;
  label.textStyle = {12, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::center, Truncation::middle};
  return label;
}

void addBadge(const PanelLayoutInput& input, PanelNode& cell, std::optional<int> position) {
  if (!position) return;
  if (auto badge = PanelParts::selectionBadge(input, *position)) {
    badge->frame.origin = {5, cell.frame.size.height - 24};
    cell.children.push_back(std::move(*badge));
  }
}

}  // namespace

Content content(const PanelLayoutInput& input, const std::vector<int>& shownRows, int32_t selectedPID) {
  Content out;
  const bool expanded = input.expandedPID && *input.expandedPID == selectedPID;
  std::vector<int> candidates;
  if (expanded) {
    for (int row : shownRows) {
      const auto& item = input.items[static_cast<size_t>(row)];
      if (item.pid() == selectedPID && item.representsWindow()) candidates.push_back(row);
    }
  }
  if (candidates.size() >= 2) {
    out.windows = candidates;
  } else if (candidates.size() == 1 && PanelParts::activeQuery(input)) {
    // One match of an application that has more windows still shows its tray.
    int windows = 0;
    for (const auto& item : input.items)
      if (item.pid() == selectedPID && item.representsWindow()) ++windows;
    if (windows > 1) out.windows = candidates;
  }
  if (!input.searching && expanded && input.selectedProcessTabs.size() >= 2) out.tabs = input.selectedProcessTabs;
  out.permission = out.drawn() && input.thumbnailsEnabled && input.screenCaptureAllowed;
  return out;
}

double trayX(double cellPitch, int cellPosition, double stripOffset, double panelWidth, double trayWidth) {
  const double centre = cellPitch / 2 + cellPitch * cellPosition + 12 - stripOffset;
  return std::min(std::max(centre - trayWidth / 2, 12.0), panelWidth - 12 - trayWidth);
}

TrayNotch notch(double x, double trayWidth, double panelWidth, double trayBand) {
  TrayNotch n;
  n.trayHeight = trayBand;
  n.trayLeft = x > 12.5 ? x - 8 : 0;
  n.trayRight = x + trayWidth < panelWidth - 12.5 ? x + trayWidth + 8 : panelWidth;
  return n;
}

PanelNode build(const PanelLayoutInput& input, const Content& content, int32_t selectedPID, double cellPitch,
                int cellPosition, double stripOffset, double stripWidth, double panelWidth, double trayBand,
                TrayNotch& notchOut) {
  const double W = input.trayPreviewSize.width;
  const double H = input.trayPreviewSize.height;
  const double pitch = W + 16;
  const double tileHeight = H + 38;
  const int windowCount = static_cast<int>(content.windows.size());
  const double contentWidth = pitch * (windowCount + static_cast<int>(content.tabs.size()));
  const double width = std::min(contentWidth, stripWidth);
  const double x = trayX(cellPitch, cellPosition, stripOffset, panelWidth, width);
  notchOut = notch(x, width, panelWidth, trayBand);
  const bool complete = !input.partialFilteredVisible || input.windowsLoaded;

  PanelNode tray;
  tray.kind = NodeKind::scroll;
  tray.part = "tray";
  tray.frame = {{x, 9}, {width, tileHeight}};
  tray.documentSize = {contentWidth, tileHeight};

  for (int q = 0; q < windowCount; ++q) {
    const int w = content.windows[static_cast<size_t>(q)];
    const auto& item = input.items[static_cast<size_t>(w)];
    PanelNode cell = tile(input, pitch, tileHeight, q, w == input.index && !input.selectedBrowserTab);
    cell.tag = w;

    std::optional<bool> preview;
    if (content.permission && w < static_cast<int>(input.windowPreviews.size()))
      preview = input.windowPreviews[static_cast<size_t>(w)];
    const bool lastPreview = preview.value_or(false);
    if (preview) {
      cell.children.push_back(PanelParts::windowThumbnail(input, w, {{8, 30}, {pitch - 22, H}}, lastPreview));
    } else {
      PanelNode message;
      message.kind = NodeKind::label;
      message.part = "message";
      message.frame = {{12, (H - 45) / 2 + 30}, {pitch - 30, 45}};
      message.text = !input.thumbnailsEnabled ? thumbnailsOff
                     : content.permission     ? previewUnavailable
                                              : allowRecording;
      message.textStyle = {
          11, FontWeight::regular, {ColorRole::secondaryLabel, 1}, TextAlign::center, Truncation::wrap};
      cell.children.push_back(std::move(message));
    }
    cell.children.push_back(
        titleLabel(pitch, item.title + PanelParts::stateMark(item) + (lastPreview ? " \u00B7 Last preview" : "")));

    addBadge(
        input, cell,
        input.searching ? PanelParts::offsetOf(input.visibleIndices, w) : PanelParts::trayWindowPosition(input, w));

    if (input.sessionPersistent) {
      cell.children.push_back(PanelParts::openButton(
          cell.frame.size,
          ButtonSpec{ButtonAction::clickWindow, w, input.sessionID, item, std::nullopt, ContextMenuSpec{w, true}},
          "Open " + item.title + (lastPreview ? ", last available preview" : "")));
      if (complete) {
        PanelNode close;
        close.kind = NodeKind::button;
        close.part = "close";
        close.frame = {{cell.frame.size.width - 28, tileHeight - 28}, {22, 22}};
        close.text = "\u00D7";
        close.textStyle = {16, FontWeight::bold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
        close.background = {ColorRole::black, 0.65};
        close.cornerRadius = 11;
        close.button = ButtonSpec{ButtonAction::clickCloseWindow, w, input.sessionID, item, std::nullopt, std::nullopt};
        close.accessibilityName = "Close " + item.title;
        cell.children.push_back(std::move(close));
        cell.thumbnailActions = ThumbnailActionsHook{w, false};
      }
    }
    tray.children.push_back(std::move(cell));
  }

  for (size_t o = 0; o < content.tabs.size(); ++o) {
    const TabInfo& t = content.tabs[o];
    const auto& selection = t.result.selection;
    const int q = windowCount + static_cast<int>(o);
    PanelNode cell =
        tile(input, pitch, tileHeight, q, input.selectedBrowserTab && *input.selectedBrowserTab == selection);
    cell.part = "tabTile";
    cell.tag = static_cast<int>(o);

    if (t.preview == TabPreviewSource::none) {
      const double d = std::min(H - 8, 56.0);
      PanelNode icon;
      icon.kind = NodeKind::icon;
      icon.part = "icon";
      icon.frame = {{(cell.frame.size.width - d) / 2, (H - d) / 2 + 35}, {d, d}};
      icon.image = ImageRef{ImageKind::appIcon, selection.browser.processID, std::nullopt, -1, selection, false};
      cell.children.push_back(std::move(icon));
    } else {
      const bool window = t.preview == TabPreviewSource::windowThumbnail;
      PanelNode image;
      image.kind = NodeKind::thumbnail;
      image.part = "thumbnail";
      image.frame = {{8, 30}, {pitch - 22, H}};
      image.image = ImageRef{window ? ImageKind::browserWindowPreview : ImageKind::tabPreview,
                             selection.browser.processID,
                             std::nullopt,
                             -1,
                             selection,
                             false};
      cell.children.push_back(std::move(image));
      PanelNode caption;
      caption.kind = NodeKind::label;
      caption.part = "caption";
      caption.frame = {{8, 32}, {pitch - 22, 14}};
      caption.text = window                                         ? "Window preview"
                     : t.preview == TabPreviewSource::recentCapture ? "Recent snapshot"
                                                                    : "Tab preview";
      caption.textStyle = {9, FontWeight::medium, {ColorRole::white, 1}, TextAlign::center, Truncation::tail};
      caption.background = {ColorRole::black, 0.65};
      cell.children.push_back(std::move(caption));
    }
    const std::string title = t.title.empty() ? t.url : t.title;
    cell.children.push_back(titleLabel(pitch, title));
    addBadge(input, cell, PanelParts::trayTabPosition(input, selection));

    if (input.sessionPersistent) {
      cell.children.push_back(
          PanelParts::openButton(cell.frame.size,
                                 ButtonSpec{ButtonAction::clickBrowserTray, -1, input.sessionID, std::nullopt,
                                            SwitcherSearchResult{t.result}, std::nullopt},
                                 "Open browser tab " + title));
    }
    tray.children.push_back(std::move(cell));
  }

  // Scroll the selected tile (tab first, then window) towards the middle.
  int position = 0;
  bool found = false;
  if (input.selectedBrowserTab) {
    for (size_t o = 0; o < content.tabs.size(); ++o)
      if (content.tabs[o].result.selection == *input.selectedBrowserTab) {
        position = windowCount + static_cast<int>(o);
        found = true;
        break;
      }
  }
  if (!found) {
    if (auto offset = PanelParts::offsetOf(content.windows, input.index)) position = *offset;
  }
  tray.scrollOffset = {PanelParts::clampScroll(pitch / 2 + pitch * position - width / 2, contentWidth, width), 0};

  if ((!input.renderedExpandedPID || *input.renderedExpandedPID != selectedPID) && input.animationDuration > 0)
    tray.entrance = EntranceAnimation{input.animationDuration, 12};
  return tray;
}

}  // namespace velkor::WindowTray
