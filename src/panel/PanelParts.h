#pragma once
// Pieces every layout shares: the screen fallback, the shown rows, state
// marks, number badges, open buttons, group controls and the list/grid
// header line.
#include <optional>
#include <string>
#include <vector>

#include "panel/PanelLayoutInput.h"
#include "panel/PanelScene.h"

namespace velkor::PanelParts {

// The visible frame of the switcher's screen, or 1200 x 800 at the origin.
Rect screenRect(const PanelLayoutInput& input);

// Searching with a query that is not blank (whitespace and line breaks trimmed).
bool activeQuery(const PanelLayoutInput& input);

// The search matches while a query is active, else every row in order.
std::vector<int> shownRows(const PanelLayoutInput& input);

// " · Another desktop", " · Minimized", " · Hidden" or nothing.
std::string stateMark(const WindowItem& item);

// Which capture the thumbnail of the row at `index` shows (0: none known).
uint64_t previewRevision(const PanelLayoutInput& input, int index);

// The application's localized name, else `fallback`.
std::string applicationName(const WindowItem& item, const std::string& fallback);

// numberBadge: 19 x 19 at (5, 5); "0" for ten.
std::string numberBadgeText(int number, const std::string& prefix);
PanelNode numberBadge(const std::string& text);
// selectionBadge(position) as a node, or none.
std::optional<PanelNode> selectionBadge(const PanelLayoutInput& input, int position);

// The thumbnail of the window in row `index` at `frame`: its last capture
// when `lastPreview`.
PanelNode windowThumbnail(const PanelLayoutInput& input, int index, const Rect& frame, bool lastPreview);

// The button a persistent session lays over the whole of a cell `size`
// large, which opens what the cell shows; `name` is what a screen reader says.
PanelNode openButton(const Size& size, ButtonSpec button, std::string name);

// The window-group buttons at the right end of a header line: added to
// `parent` when they apply; answers the width they take (155 or 0).
double addGroupControls(const PanelLayoutInput& input, PanelNode& parent, double width, double y);

// The header line of the list and grid layouts.
std::string headerText(const PanelLayoutInput& input);

// The glass background of a list or grid panel with its header line, whose
// baseline band starts `headerDrop` points below the top edge; the group
// controls share the header's line.
PanelNode& addGlassWithHeader(PanelScene& scene, const PanelLayoutInput& input, double headerDrop);

// Offset of a value in a list, or none.
std::optional<int> offsetOf(const std::vector<int>& list, int value);
std::optional<int> trayWindowPosition(const PanelLayoutInput& input, int row);
std::optional<int> trayTabPosition(const PanelLayoutInput& input, const BrowserBridgeSelection& tab);

// What a list or grid scrolled by the user stays scrolled for: the session,
// the selection and the rows shown. None when the session is held with the
// keyboard (every render goes to the selection then).
std::optional<uint64_t> scrollAnchor(const PanelLayoutInput& input, const std::vector<int>& entries);

// Clamp of a scroll offset to 0 ... max(content − visible, 0), lower bound last.
double clampScroll(double offset, double content, double visible);

}  // namespace velkor::PanelParts
