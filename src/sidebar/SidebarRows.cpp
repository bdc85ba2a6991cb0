/*
 * Turns window snapshots into what a panel shows: cleaned rows, the share of one display, the
 * texts and menu entries, and the panel's size and place. The functions share no state and leave
 * the rows passed in unchanged. Normalizing makes ids unique, which reordering needs because it
 * looks rows up by id.
 */
#include "sidebar/SidebarRows.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <set>

namespace velkor {
namespace {

std::string trimmed(const std::string& text) {
  const char* space = " \t\n\r\f\v";
  const auto first = text.find_first_not_of(space);
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(space) - first + 1);
}

}  // namespace

// Rows are found by id, so an id given more than once is ambiguous and all its rows go: a, b, a
// leaves only b. Ids are compared untrimmed, so a leading space makes a different id.
std::vector<SidebarWindowSnapshot> SidebarSnapshotSet::normalized(const std::vector<SidebarWindowSnapshot>& rows) {
  std::map<std::string, int> counts;
  for (const auto& row : rows)
    if (!trimmed(row.id).empty()) ++counts[row.id];
  std::vector<SidebarWindowSnapshot> out;
  for (const auto& row : rows) {
    if (trimmed(row.id).empty() || counts[row.id] != 1) continue;
    SidebarWindowSnapshot kept = row;
    kept.application = trimmed(row.application);
    if (kept.application.empty()) kept.application = "Application";
    kept.title = trimmed(row.title);
    if (kept.title.empty()) kept.title = "Untitled window";
    kept.previewIsLast = row.previewIsLast && row.preview != nullptr;
    out.push_back(std::move(kept));
  }
  return out;
}

double SidebarPresentation::clampWidth(double width) {
  // NaN would pass through std::clamp; an infinite width also falls back to the default instead of
  // to a limit.
  if (!std::isfinite(width)) return defaultWidth;
  return std::clamp(width, 260.0, 420.0);
}

// Accepts only a full permutation: for rows a, b the ids b, a work, while a, a or a, c or a alone
// give nullopt and no partial result.
std::optional<std::vector<SidebarWindowSnapshot>> SidebarPresentation::reordered(
    const std::vector<SidebarWindowSnapshot>& rows, const std::vector<std::string>& ids) {
  if (ids.size() != rows.size()) return std::nullopt;
  const std::set<std::string> wanted(ids.begin(), ids.end());
  if (wanted.size() != ids.size()) return std::nullopt;
  std::map<std::string, const SidebarWindowSnapshot*> byID;
  for (const auto& row : rows) byID[row.id] = &row;
  std::vector<SidebarWindowSnapshot> out;
  for (const auto& id : ids) {
    auto found = byID.find(id);
    if (found == byID.end()) return std::nullopt;
    out.push_back(*found->second);
  }
  return out;
}

bool SidebarPresentation::usable(const Rect& rect) {
  return std::isfinite(rect.origin.x) && std::isfinite(rect.origin.y) && std::isfinite(rect.size.width) &&
         std::isfinite(rect.size.height) && rect.size.width > 0 && rect.size.height > 0;
}

SidebarRowSet SidebarPresentation::rowsFor(const std::vector<SidebarWindowSnapshot>& rows, int unknownCount,
                                           bool partition, const std::optional<Screen>& screen,
                                           const ScreenSpace& space) {
  if (!partition) return {rows, unknownCount};
  // Without a screen no row can be placed: three rows and a count of 1 give no rows and a count of
  // 4.
  if (!screen) return {{}, unknownCount + static_cast<int>(rows.size())};
  // The window frames are the window server's.
  const Rect display = space.toServer(screen->frame);
  SidebarRowSet out{{}, unknownCount};
  for (const auto& row : rows) {
    // A row that can't be placed is counted as unknown; one that lies on another display is left
    // out uncounted.
    if (!usable(display) || !row.windowFrame || !usable(*row.windowFrame)) {
      ++out.unknownCount;
      continue;
    }
    const Rect& w = *row.windowFrame;
    const double width = std::min(w.maxX(), display.maxX()) - std::max(w.minX(), display.minX());
    const double height = std::min(w.maxY(), display.maxY()) - std::max(w.minY(), display.minY());
    // Any overlap counts, so a window across two displays shows on both. On a display from 0 to
    // 1000, a window from 900 to 1200 overlaps by 100; one starting at 1000 gives 0 and is left
    // out.
    if (width > 0 && height > 0) out.rows.push_back(row);
  }
  return out;
}

std::string SidebarPresentation::header(int unknownCount) {
  if (unknownCount < 1) return "Windows";
  return "Windows · " + std::to_string(unknownCount) + " could not be checked";
}

std::string SidebarPresentation::subtitle(const SidebarWindowSnapshot& row) {
  std::string text = row.previewIsLast ? "Last preview · " : "";
  text += row.application;
  if (row.otherDesktop) return text + " · Another desktop";
  // Without a value the minimized state is unknown, but Hidden takes precedence over saying so.
  if (!row.minimized) return text + (row.hidden ? " · Hidden" : " · State unknown");
  if (*row.minimized) return text + " · Minimized";
  if (row.hidden) return text + " · Hidden";
  return text;
}

std::string SidebarPresentation::rowAccessibilityLabel(const SidebarWindowSnapshot& row) {
  std::string text = "Open " + row.title + " in " + row.application;
  if (row.previewIsLast) text += ", last available preview";
  return text;
}

std::vector<std::pair<std::string, WindowAction>> SidebarPresentation::menuItems(const SidebarWindowSnapshot& row,
                                                                                 bool closable, bool windowActions) {
  std::vector<std::pair<std::string, WindowAction>> items;
  if (closable) items.emplace_back("Close Window", WindowAction::close);
  if (windowActions) {
    items.emplace_back(row.minimized == std::optional<bool>(true) ? "Restore Window" : "Minimize Window",
                       WindowAction::toggleMinimized);
    items.emplace_back("Toggle Full Screen", WindowAction::toggleFullScreen);
    items.emplace_back("Zoom Window", WindowAction::zoom);
    items.emplace_back(row.hidden ? "Show Application" : "Hide Application", WindowAction::toggleHidden);
    items.emplace_back("Quit Application", WindowAction::quit);
    items.emplace_back("Reopen Application", WindowAction::reopen);
  }
  return items;
}

// Three small rows need 54 * 3 + 52 = 214. In a visible frame 800 high, twenty rows would need
// 1132 and are capped at 780; the scroll area is then 740 over a document of 1080, so the list
// scrolls.
SidebarPresentation::Metrics SidebarPresentation::metrics(const Rect& vf, size_t rows, bool largePreviews,
                                                          double preferredWidth, SidebarEdge edge) {
  Metrics m;
  m.rowHeight = largePreviews ? 92 : 54;
  const double n = static_cast<double>(rows);
  // The 20 taken off leaves a gap of 10 at each side; the floor of 1 keeps the limit positive in a
  // tiny frame.
  m.width = std::min(std::max(vf.size.width - 20, 1.0), preferredWidth);
  m.height = std::min(std::max(m.rowHeight * n + 40 + 12, 100.0), std::max(vf.size.height - 20, 1.0));
  m.scrollHeight = std::max(m.height - 40, 1.0);
  m.documentHeight = std::max(m.scrollHeight, m.rowHeight * n);
  const double x = edge == SidebarEdge::left ? vf.minX() + 10 : vf.maxX() - m.width - 10;
  const double y = vf.minY() + vf.size.height / 2 - m.height / 2;
  m.frame = Rect{{x, y}, {m.width, m.height}};
  return m;
}

}  // namespace velkor
