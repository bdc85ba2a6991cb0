#pragma once
// The displays as the toolkit places windows on them. The desktop reports
// monitors, work areas and the pointer in the server's pixels; the toolkit
// takes window positions and sizes in its own pixels, which are the server's
// divided by each screen's device pixel ratio (from Xft.dpi or
// QT_SCALE_FACTOR), measured from that screen's top left corner. Everything
// the panels place goes through here, once, so a scaled desktop gets its
// panels whole and centred.
#include <optional>
#include <vector>

#include "foundation/Geometry.h"
#include "platform/Screens.h"

namespace velkor {

class QtDisplayScale {
 public:
  // The displays as the desktop reports them (server pixels), scaled by the
  // toolkit's screen under each.
  explicit QtDisplayScale(std::vector<Screen> server);

  // Server rectangles (top-left, y-down) and the toolkit's, either way.
  static Rect toToolkit(const Rect& server);
  static Rect toServer(const Rect& toolkit);

  // The displays with frames in the toolkit's pixels, and their map.
  const std::vector<Screen>& screens() const { return scaled_; }
  ScreenSpace space() const { return space_; }
  Screen scaled(const Screen& server) const;
  // `screen` (one of `all`'s) in the toolkit's pixels, for the windows and
  // dialogs placed on it.
  static std::optional<Screen> scaled(const Screens& all, const std::optional<Screen>& screen);
  // Global points and frames (bottom-left, y-up) from the desktop's to the
  // panels', and frames back.
  Point toPanel(const Point& global) const;
  Rect toPanel(const Rect& global) const;
  Rect toDesktop(const Rect& panelGlobal) const;

 private:
  ScreenSpace serverSpace_;
  ScreenSpace space_;
  std::vector<Screen> scaled_;
};

}  // namespace velkor
