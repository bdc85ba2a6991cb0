#pragma once
// The display list a layout produces and the Qt layer renders. Pure data: no
// Qt, no session. Every frame is in points, origin at the bottom left, y up,
// relative to the parent node (children of a scroll node are in document
// coordinates). The renderer flips once when it turns a scene into widgets.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/BrowserSearchResults.h"
#include "foundation/Geometry.h"
#include "foundation/Uuid.h"
#include "model/WindowItem.h"
#include "search/BrowserBridgeSelection.h"

namespace velkor {

enum class NodeKind {
  view,        // plain container
  cell,        // rounded cell with a hover background (row, tile, application cell)
  scroll,      // clipped, scrolled container: children live in the document
  icon,        // application icon (image.pid)
  thumbnail,   // window thumbnail or tab preview
  label,       // text
  badge,       // round number badge (19 x 19)
  countBadge,  // window-count pill on an application cell
  button,      // click target, or a visible button when it has a title
};

// Colours are named by role; the renderer resolves them for the theme.
enum class ColorRole {
  clear,
  foreground,      // black on the light theme, white on the dark one (text and highlights)
  cellHover,       // black 0.14 light, white 0.32 dark; the alpha field is ignored
  secondaryLabel,  // the system's secondary text colour
  white,
  black,
  accent,  // the system accent colour
};

struct Paint {
  ColorRole role = ColorRole::clear;
  double alpha = 1.0;
  friend bool operator==(const Paint&, const Paint&) = default;
};

enum class FontWeight { regular, medium, semibold, bold };
enum class TextAlign { left, center };
enum class Truncation { none, tail, middle, wrap };

struct TextStyle {
  double size = 12;
  FontWeight weight = FontWeight::regular;
  Paint color{ColorRole::foreground, 1.0};
  TextAlign align = TextAlign::left;
  Truncation truncation = Truncation::tail;
  friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

// What an image node shows; the renderer asks its image source for it.
enum class ImageKind {
  appIcon,               // icon of the running application with process `pid`
  windowThumbnail,       // thumbnail of the row `itemIndex` (pid and windowID for lookup)
  tabPreview,            // captured preview of `tab`
  browserWindowPreview,  // thumbnail of the browser window that shows `tab`
};

struct ImageRef {
  ImageKind kind = ImageKind::appIcon;
  int32_t pid = 0;
  std::optional<uint32_t> windowID;
  int itemIndex = -1;
  std::optional<BrowserBridgeSelection> tab;
  bool lastPreview = false;  // a remembered preview of a window that cannot be captured now
  uint64_t revision = 0;     // which capture a thumbnail shows: a newer one is drawn anew
  friend bool operator==(const ImageRef&, const ImageRef&) = default;
};

// What a click on a button does; the handlers check `session` first.
enum class ButtonAction {
  clickApp,
  clickWindow,
  clickCloseWindow,
  clickBrowserTray,
  clickCombinedSearch,
  saveGroup,
  restoreGroup,
};

struct ContextMenuSpec {
  int index = 0;
  bool includeWindow = false;
};

struct ButtonSpec {
  ButtonAction action = ButtonAction::clickWindow;
  int tag = -1;                                // row index into the session's items
  Uuid session;                                // session that drew the button
  std::optional<WindowItem> boundItem;         // SwitcherTargetButton.boundItem / SwitcherSearchButton.boundWindow
  std::optional<SwitcherSearchResult> result;  // SwitcherSearchButton.result
  std::optional<ContextMenuSpec> contextMenu;
  bool bordered = false;
};

// The hover-only action buttons of a window tile, added by the window-action
// code (not drawn by the layout itself).
struct ThumbnailActionsHook {
  int index = 0;
  bool includeClose = false;
};

// The tray's entrance: starts `rise` points higher and transparent, moves down
// into place while fading in.
struct EntranceAnimation {
  double duration = 0.16;
  double rise = 12;
};

struct PanelNode {
  NodeKind kind = NodeKind::view;
  std::string part;  // what the node is, for renderers and tests: "strip", "tray", "title", "header"…
  Rect frame;

  // Layer.
  Paint background;       // HoverCell.normalColor, or the plain layer colour
  Paint hoverBackground;  // HoverCell.hoverColor
  bool hoverEnabled = false;
  bool hoverOnly = false;  // one of the enclosing cell's hover controls
  double cornerRadius = 0;

  // Text (labels, badges, titled buttons).
  std::string text;
  TextStyle textStyle;

  std::optional<ImageRef> image;
  std::optional<ButtonSpec> button;
  std::optional<ThumbnailActionsHook> thumbnailActions;

  // Scroll nodes.
  Size documentSize;
  Point scrollOffset;  // visible rectangle's origin in the document
  bool verticalScroller = false;
  // Set where the user scrolls with the pointer: a later scene with the same
  // anchor (the same session, selection and rows) leaves the view where the
  // user put it; a new anchor goes to `scrollOffset`.
  std::optional<uint64_t> scrollAnchor;
  std::optional<EntranceAnimation> entrance;

  std::string accessibilityName;
  std::string accessibilityIdentifier;
  int tag = -1;  // row index, or tab offset for tab tiles

  std::vector<PanelNode> children;
};

// The applications layout's outline with its tray notch (the mask inputs).
struct TrayNotch {
  double trayHeight = 0;
  double trayLeft = 0;
  double trayRight = 0;
  friend bool operator==(const TrayNotch&, const TrayNotch&) = default;
};

struct PanelScene {
  Size size;
  // The glass background fills the panel; every other node is a descendant.
  PanelNode root;
  double cornerRadius = 20;  // ignored when `notch` is set (the mask draws the corners)
  std::optional<TrayNotch> notch;
  bool leftAligned = false;  // placement: only the sidebar form asks for it
  // The application whose tray this scene draws (applications layout only).
  std::optional<int32_t> renderedExpandedPID;
  // Set after the layouts: the selection's name for assistive technologies.
  std::string accessibilityName = "Window switcher";
  std::string accessibilityIdentifier = "velkor-switcher";
};

// Depth-first search helpers for renderers and tests.
const PanelNode* findNode(const PanelNode& root, const std::string& part);
std::vector<const PanelNode*> findNodes(const PanelNode& root, const std::string& part);

}  // namespace velkor
