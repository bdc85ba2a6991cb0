#pragma once
// One switcher, notice, toast or preview window: frameless, above other
// windows, on every desktop, never activated and never given keyboard focus
// (the keyboard reaches the application through the input backend). On X11 it
// is mapped past the window manager (override-redirect), so it shows at once
// however busy the manager is. Frames are in global bottom-left points.
#include <QPainterPath>
#include <QWidget>

#include <optional>

#include "foundation/Geometry.h"
#include "panel/PanelNativeWindow.h"
#include "panel/PanelPath.h"
#include "platform/Screens.h"

namespace velkor {

class PanelWindow : public QWidget {
  Q_OBJECT
 public:
  explicit PanelWindow(PanelWindowConfiguration configuration, PanelNativeWindow native = {});

  // Restores the configuration (flags, attributes, properties) if something
  // changed it; a visible window stays visible.
  void applyConfiguration();
  const PanelWindowConfiguration& configuration() const { return configuration_; }

  // Replaces the content; the previous tree is deleted.
  void setContent(QWidget* content);
  QWidget* content() const { return content_; }

  // The content's size (frame()). The window keeps its height when the new
  // content is as wide and lower; setOutline then shapes it to the content.
  void setContentSize(Size size);
  void setFrameOrigin(Point origin, const ScreenSpace& space);
  Rect frame() const { return frame_; }
  // The frame where the server has it, read from `space`'s primary display:
  // frame() counts from the primary display the window was placed by, which
  // may since have gone.
  Rect frameIn(const ScreenSpace& space) const { return space.toGlobal(placedBy_.toServer(frame_)); }
  // The area (server coordinates) the switcher last placed the window in: a
  // visible panel keeps its place while it is drawn for the same area.
  void setPlacementArea(std::optional<Rect> serverArea) { placementArea_ = serverArea; }
  const std::optional<Rect>& placementArea() const { return placementArea_; }

  // The outline clicks are tested against (panel coordinates); none: the
  // rectangle. Also becomes the window's shape; without an outline the shape
  // is the content's rectangle with corners of `cornerRadius`, so the corners
  // are rounded also when no compositor honours the transparent pixels.
  void setOutline(const std::optional<PanelPath>& outline, double cornerRadius = 0);
  bool containsGlobal(Point point) const;

  // Once shown, the window stays shown to the toolkit where the window
  // system can map and unmap it (PanelNativeWindow::map): a hidden panel is
  // then an unmapped native window whose contents the toolkit keeps.
  void orderFront();
  void orderOut();
  // Makes the native window, unmapped, and gives it the hints: done while
  // idle, the first orderFront only shows it.
  void prepareNative();
  // Sizes the hidden window's backing store and touches all of it, while
  // idle: the first paint then finds its memory mapped in.
  void prepareBackingStore();
  // Paints the content of the hidden window into its backing store and
  // flushes nothing: what its paint makes and keeps (images, text) exists
  // afterwards, and nothing reaches the screen or the server. False when
  // there was nothing to paint into.
  bool paintUnseen();
  bool panelVisible() const { return isVisible() && !unmapped_; }

 private:
  // Sets the window's shape when it differs.
  void shape(const QRegion& region);
  // Moves the window to the toolkit's screen at `at` (global, the toolkit's
  // pixels) when it is on another.
  void followScreenAt(QPoint at);

  PanelWindowConfiguration configuration_;
  PanelNativeWindow native_;
  bool unmapped_ = false;       // shown to the toolkit, unmapped by native_.map
  uintptr_t hintedWindow_ = 0;  // the native window the hints were set on
  QWidget* content_ = nullptr;
  Rect frame_;
  ScreenSpace placedBy_;  // the map frame_ was set by
  std::optional<Rect> placementArea_;
  std::optional<QPainterPath> outline_;  // bottom-left panel coordinates
};

}  // namespace velkor
