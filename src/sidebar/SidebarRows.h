#pragma once
// One sidebar row as the panel draws it, and the pure rules of presenting
// rows: normalising, reordering, the rows of one display, the row texts and
// the panel's measures.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "model/WindowAction.h"
#include "platform/Screens.h"
#include "previews/PreviewIdentity.h"

namespace velkor {

enum class SidebarEdge { left, right };

struct SidebarWindowSnapshot {
  std::string id;
  std::string application;
  std::string title;
  PreviewImage icon;
  std::optional<bool> minimized;
  bool hidden = false;
  PreviewImage preview;
  bool previewIsLast = false;
  bool otherDesktop = false;
  // Global, top-left origin.
  std::optional<Rect> windowFrame;
  // The process whose application icon the row shows when it has no icon image.
  int32_t pid = 0;
};

// Rows and the count of windows that could not be checked.
struct SidebarRowSet {
  std::vector<SidebarWindowSnapshot> rows;
  int unknownCount = 0;
};

namespace SidebarSnapshotSet {
// Rows with an empty or repeated id dropped (every occurrence); texts trimmed
// with their fallbacks; `previewIsLast` only with a preview.
std::vector<SidebarWindowSnapshot> normalized(const std::vector<SidebarWindowSnapshot>& rows);
}  // namespace SidebarSnapshotSet

namespace SidebarPresentation {
inline constexpr double defaultWidth = 320;
// Not finite: 320; else clamped to 260 ... 420.
double clampWidth(double width);
// The rows of `ids` in that order when `ids` is a permutation of the rows' ids.
std::optional<std::vector<SidebarWindowSnapshot>> reordered(const std::vector<SidebarWindowSnapshot>& rows,
                                                            const std::vector<std::string>& ids);
// The rows whose frame (the window server's) overlaps the display, which
// `space` puts there (all rows without partition); rows without a usable
// frame are counted instead.
SidebarRowSet rowsFor(const std::vector<SidebarWindowSnapshot>& rows, int unknownCount, bool partition,
                      const std::optional<Screen>& screen, const ScreenSpace& space);
bool usable(const Rect& rect);
std::string header(int unknownCount);
std::string subtitle(const SidebarWindowSnapshot& row);
std::string rowAccessibilityLabel(const SidebarWindowSnapshot& row);
// The row-menu items as (title, action) pairs.
std::vector<std::pair<std::string, WindowAction>> menuItems(const SidebarWindowSnapshot& row, bool closable,
                                                            bool windowActions);

struct Metrics {
  double rowHeight = 54;
  double width = defaultWidth;
  double height = 100;
  double scrollHeight = 60;
  double documentHeight = 60;
  Rect frame;  // bottom-left, y-up
};
// The panel's size and place on a display's visible frame (bottom-left).
Metrics metrics(const Rect& visibleFrame, size_t rows, bool largePreviews, double preferredWidth, SidebarEdge edge);
}  // namespace SidebarPresentation

}  // namespace velkor
