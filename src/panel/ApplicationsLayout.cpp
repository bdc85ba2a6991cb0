/*
 * Lays out the switcher as a strip of application icons, with a search or hint line and a window
 * tray below it when they are in use. render reduces the shown rows to one cell per process
 * number, sizes the panel from the cell count and the bands, then adds the line, the scrolling
 * strip and the tray. Cells and buttons refer to rows by their number in input.items, not by their
 * place in the strip. largestSize gives the bound that render stays within for the same input.
 */
#include "panel/ApplicationsLayout.h"

#include <algorithm>
#include <cmath>
#include <unordered_set>

#include "core/SwitcherSelection.h"
#include "panel/HintLine.h"
#include "panel/PanelParts.h"
#include "panel/WindowTray.h"

namespace velkor::ApplicationsLayout {

// The user's default wins over the configured value, and both are ignored while appearance
// settings are off. The result lies between 72 and 160: 200 gives 160. The finite check has to
// come before the clamp, because NaN would pass through min and max unchanged.
double iconSize(bool appearanceEnabled, std::optional<double> userDefault, std::optional<double> configured) {
  double value = 114;
  if (appearanceEnabled) value = userDefault ? *userDefault : configured.value_or(114);
  if (!std::isfinite(value)) return 114;
  return std::max(std::min(value, 160.0), 72.0);
}

// Wider for each further digit: 9 windows give 24, 10 give 28, and 100 or more give 34.
double countBadgeWidth(int windows) { return windows <= 9 ? 24 : windows <= 99 ? 28 : 34; }

namespace {

// Measures that render works out once and every cell shares, so that cells and scroll position
// agree.
struct Strip {
  double pitch = 0;
  double height = 0;
  double icon = 0;
  bool labels = false;
};

PanelNode appCell(const PanelLayoutInput& input, const Strip& strip, int row, int position, int32_t selectedPID,
                  const std::vector<int32_t>& pids, const std::vector<bool>& windows,
                  const std::vector<bool>& unknown) {
  const auto& item = input.items[static_cast<size_t>(row)];
  const int32_t pid = item.pid();
  // Leaves a gap of 6 between cells. With an icon of 114 the pitch is 138 and the cell 132 wide,
  // which is the icon with 9 on either side.
  const double cellWidth = strip.pitch - 6;

  PanelNode cell;
  cell.kind = NodeKind::cell;
  cell.part = "appCell";
  cell.tag = row;
  cell.frame = {{strip.pitch * position, 0}, {cellWidth, strip.height}};
  cell.cornerRadius = 14;
  cell.hoverBackground = {ColorRole::cellHover, 1};
  cell.hoverEnabled = input.sessionPersistent;
  // Compared by process, not by row: the selected row may be another window of the same
  // application than the one this cell stands for.
  cell.background = pid == selectedPID ? Paint{ColorRole::foreground, 0.2} : Paint{};

  PanelNode icon;
  icon.kind = NodeKind::icon;
  icon.part = "icon";
  // y grows upwards, so the icon moves up to 24 to leave room for the name at 4.
  icon.frame = {{9, strip.labels ? 24.0 : 4.0}, {strip.icon, strip.icon}};
  icon.image = ImageRef{ImageKind::appIcon, pid, std::nullopt, row, std::nullopt, false};
  cell.children.push_back(std::move(icon));

  if (strip.labels) {
    PanelNode name;
    name.kind = NodeKind::label;
    name.part = "name";
    name.frame = {{5, 4}, {strip.pitch - 16, 18}};
    name.text = PanelParts::applicationName(item, "App");
    name.textStyle = {11, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::center, Truncation::tail};
    cell.children.push_back(std::move(name));
  }

  // Counts over all items rather than the shown rows, so a search that hides some windows does not
  // lower the number. Rows that stand for no window are left out.
  int count = 0;
  for (size_t i = 0; i < pids.size(); ++i)
    if (pids[i] == pid && windows[i]) ++count;
  if (count > 1 && !input.appsOnlyLayout) {
    const double w = countBadgeWidth(count);
    PanelNode badge;
    badge.kind = NodeKind::countBadge;
    badge.part = "count";
    badge.frame = {{cellWidth - w - 5, strip.height - 29}, {w, 24}};
    badge.cornerRadius = 12;
    badge.background = {ColorRole::accent, 1};
    PanelNode label;
    label.kind = NodeKind::label;
    label.part = "countLabel";
    label.frame = {{0, 3}, {w, 18}};
    label.text = std::to_string(count);
    label.textStyle = {12, FontWeight::semibold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
    label.accessibilityName = std::to_string(count) + " open windows";
    label.accessibilityIdentifier = "velkor-window-count-" + std::to_string(pid);
    badge.children.push_back(std::move(label));
    cell.children.push_back(std::move(badge));
  }

  // While searching, the number is the row's place among the matches; otherwise it comes from the
  // tray's numbering. Without a position the cell gets no selection badge.
  auto navigation =
      input.searching ? PanelParts::offsetOf(input.visibleIndices, row) : PanelParts::trayWindowPosition(input, row);
  if (navigation) {
    if (auto badge = PanelParts::selectionBadge(input, *navigation)) {
      // On the icon's lower corner, as without names: lower down it would
      // cover the start of a long name.
      if (strip.labels) badge->frame.origin.y += 20;
      cell.children.push_back(std::move(*badge));
    }
  }

  if (input.sessionPersistent) {
    // When the application has a single window, the context menu points at that window's row;
    // otherwise it points at the cell's own row and is marked as having no window.
    auto single = SwitcherSelection::singleWindowIndex(pid, pids, windows, unknown);
    const bool withWindow = single.has_value() && !input.appsOnlyLayout;
    cell.children.push_back(
        PanelParts::openButton(cell.frame.size,
                               ButtonSpec{ButtonAction::clickApp, row, input.sessionID, item, std::nullopt,
                                          ContextMenuSpec{single.value_or(row), withWindow}},
                               "Open " + PanelParts::applicationName(item, "application")));

    // A single window in a partly filtered list need not be the application's only one, so the
    // close button waits until the windows are loaded.
    const bool complete = !input.partialFilteredVisible || input.windowsLoaded;
    if (withWindow && complete) {
      const auto& only = input.items[static_cast<size_t>(*single)];
      PanelNode close;
      close.kind = NodeKind::button;
      close.part = "close";
      close.frame = {{cellWidth - 29, strip.height - 29}, {22, 22}};
      close.text = "\u00D7";
      close.textStyle = {16, FontWeight::bold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
      close.background = {ColorRole::black, 0.65};
      close.cornerRadius = 11;
      // Targets the window's own row and item, which can differ from the row the cell was made
      // for.
      close.button =
          ButtonSpec{ButtonAction::clickCloseWindow, *single, input.sessionID, only, std::nullopt, std::nullopt};
      close.accessibilityName = "Close " + only.title;
      cell.children.push_back(std::move(close));
    }
  }
  return cell;
}

// The bands under and over the strip.
constexpr double searchLineBand = 28;
constexpr double hintLineBand = 23;
// The strip's height beyond the icon, 32 with names or 11 without, plus a margin of 10 below and
// 10 above it. Changing the strip height in render means changing these sums too.
double labelBandFor(bool labels) { return labels ? 52 : 31; }
double trayBandFor(Size thumb) { return thumb.height + 56; }
// Leaves 40 of the screen's width free, but does not go under 220 even on a narrower screen.
double widest(const Rect& screen) { return std::max(screen.width() - 40, 220.0); }

}  // namespace

Size largestSize(const PanelLayoutInput& input) {
  // Assumes the tray is drawn and takes the taller of the two line bands, so the bound holds
  // whether or not the user is searching.
  const double bottomBand = std::max(searchLineBand, hintLineBand);
  return {widest(PanelParts::screenRect(input)),
          trayBandFor(input.trayPreviewSize) + input.iconSize + labelBandFor(input.showAppLabels) + bottomBand};
}

std::optional<PanelScene> render(const PanelLayoutInput& input) {
  const int count = static_cast<int>(input.items.size());
  // The selected index is used unchecked further down, so an empty list or an index outside it
  // gives no scene.
  if (count == 0 || input.index < 0 || input.index >= count) return std::nullopt;

  const std::vector<int> shown = PanelParts::shownRows(input);
  std::vector<int> appRows;
  {
    // The first shown row of each process stands for its application, and the cells keep the order
    // of those rows. Applications without a real process number stay apart only through their
    // distinct placeholder numbers.
    std::unordered_set<int32_t> seen;
    for (int row : shown)
      if (seen.insert(input.items[static_cast<size_t>(row)].pid()).second) appRows.push_back(row);
  }
  const int32_t selectedPID = input.items[static_cast<size_t>(input.index)].pid();
  const WindowTray::Content tray = WindowTray::content(input, shown, selectedPID);

  const Rect screen = PanelParts::screenRect(input);
  Strip strip;
  strip.icon = input.iconSize;
  strip.labels = input.showAppLabels;
  strip.pitch = strip.icon + 24;
  strip.height = strip.icon + (strip.labels ? 32 : 11);
  const double stripContent = strip.pitch * static_cast<double>(appRows.size());
  const Size thumb = input.trayPreviewSize;
  const double minimumWidth = tray.drawn() ? std::max(thumb.width + 40, 220.0) : 220.0;
  // Three applications with icons of 114 take 3 * 138 + 24 = 438. Eleven would take 1542, so on a
  // screen 1440 wide the panel stops at 1400 and the strip scrolls.
  const double width = std::min(std::max(stripContent + 24, minimumWidth), widest(screen));

  const std::vector<std::string> hints = HintLine::entries(input);
  // The search line replaces the hints, and its band is reserved even before any text is typed.
  // The same value lifts the strip below, so the two must agree.
  const double bottomBand = input.searching ? searchLineBand : !hints.empty() ? hintLineBand : 0;
  const double trayBand = tray.drawn() ? trayBandFor(thumb) : 0;
  const double height = trayBand + strip.icon + labelBandFor(strip.labels) + bottomBand;

  PanelScene scene;
  scene.size = {width, height};
  scene.cornerRadius = 20;
  PanelNode& glass = scene.root;
  glass.kind = NodeKind::view;
  glass.part = "glass";
  glass.frame = {{0, 0}, scene.size};
  glass.cornerRadius = 20;

  if (input.searching) {
    PanelNode line;
    line.kind = NodeKind::label;
    line.part = "searchLine";
    line.frame = {{20, trayBand + 5}, {width - 40, 20}};
    line.text = "Search: " + input.searchText + (input.searchMatched ? "" : "  \u2014 no matches");
    line.textStyle = {12, FontWeight::regular, {ColorRole::foreground, 1}, TextAlign::left, Truncation::tail};
    glass.children.push_back(std::move(line));
  } else {
    HintLine::draw(input, hints, glass, width, trayBand);
  }

  // Built over all items, not just the shown ones, because appCell looks up entries by row number
  // and counts windows across the whole list.
  std::vector<int32_t> pids;
  std::vector<bool> windows, unknown;
  for (const auto& item : input.items) {
    pids.push_back(item.pid());
    windows.push_back(item.representsWindow());
    unknown.push_back(item.enumerationUnknown);
  }

  PanelNode stripNode;
  stripNode.kind = NodeKind::scroll;
  stripNode.part = "strip";
  const double stripWidth = width - 24;
  stripNode.frame = {{12, bottomBand + trayBand + 10}, {stripWidth, strip.height}};
  stripNode.documentSize = {stripContent, strip.height};
  // Cells are large: made in place, never moved again as the strip grows.
  stripNode.children.reserve(appRows.size());
  for (size_t p = 0; p < appRows.size(); ++p)
    stripNode.children.push_back(
        appCell(input, strip, appRows[p], static_cast<int>(p), selectedPID, pids, windows, unknown));

  // Stays at the first cell when a search has hidden every row of the selected application.
  int selectedCell = 0;
  for (size_t p = 0; p < appRows.size(); ++p)
    if (input.items[static_cast<size_t>(appRows[p])].pid() == selectedPID) {
      selectedCell = static_cast<int>(p);
      break;
    }
  // Puts the middle of the selected cell in the middle of the visible strip. With 1376 visible and
  // a pitch of 138, cell 5 gives 69 + 690 - 688 = 71 before clamping.
  const double stripOffset =
      PanelParts::clampScroll(strip.pitch / 2 + strip.pitch * selectedCell - stripWidth / 2, stripContent, stripWidth);
  stripNode.scrollOffset = {stripOffset, 0};
  glass.children.push_back(std::move(stripNode));

  // Comes after the strip because the tray is built from the selected cell and the final scroll
  // offset. The notch is handed to build first and copied to the scene only afterwards.
  if (tray.drawn()) {
    TrayNotch notch;
    glass.children.push_back(WindowTray::build(input, tray, selectedPID, strip.pitch, selectedCell, stripOffset,
                                               stripWidth, width, trayBand, notch));
    scene.notch = notch;
    glass.cornerRadius = 0;
    scene.renderedExpandedPID = selectedPID;
  }
  return scene;
}

}  // namespace velkor::ApplicationsLayout
