#pragma once
// What the panel's buttons report. The click and menu handlers live with the
// controller's actions; every operation defaults to doing nothing.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "panel/PanelMenu.h"
#include "panel/PanelScene.h"

namespace velkor {

// One hover-only action button of a window thumbnail cell, in the cell's own
// bottom-left coordinates.
struct ThumbnailActionSpec {
  std::string title;
  std::string identifier;  // the action key its click reports
  std::string accessibilityLabel;
  Rect frame;
  ButtonSpec button;  // the row and session the button was drawn for
};

class PanelInteraction {
 public:
  virtual ~PanelInteraction() = default;
  virtual void buttonClicked(const ButtonSpec&) {}
  // The row's context menu, made when it is asked for; none: no menu.
  virtual std::optional<PanelMenu> contextMenu(const ButtonSpec&) { return std::nullopt; }
  // The hover buttons of a thumbnail cell of this size; empty: none.
  virtual std::vector<ThumbnailActionSpec> thumbnailActions(const ThumbnailActionsHook&, const Size& /*cell*/) {
    return {};
  }
  // A click on a thumbnail's hover button.
  virtual void thumbnailActionClicked(const ButtonSpec&, const std::string& /*identifier*/) {}
};

}  // namespace velkor
