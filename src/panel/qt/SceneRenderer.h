#pragma once
// Turns any PanelScene into a widget tree: the glass background as the root,
// containers and cells as widgets, buttons as click targets, and leaf nodes
// painted by their container. Coordinates are flipped here once. A later
// scene updates the same tree in place.
#include <QWidget>
#include <optional>

#include "panel/PanelAppearance.h"
#include "panel/PanelPath.h"
#include "panel/PanelScene.h"
#include "panel/qt/GlassTiles.h"
#include "panel/qt/SceneView.h"

namespace velkor {

class PanelImageSource;
class PanelInteraction;

// The glass background: a translucent fill clipped to the panel's outline.
class GlassView : public SceneView {
  Q_OBJECT
 public:
  explicit GlassView(QWidget* parent = nullptr);
  void setStyle(const GlassStyle& style);
  const GlassStyle& style() const { return style_; }
  // Rounded rectangle of this radius, or the mask path when one is set.
  void setCornerRadius(double radius);
  double cornerRadius() const { return cornerRadius_; }
  void setMaskPath(const std::optional<PanelPath>& path);
  const std::optional<PanelPath>& maskPath() const { return maskPath_; }
  // The glass of the current size, outline and style; made when not kept.
  const GlassTiles& glassTiles();
  // Lets go of the kept glass; the next paint makes it again.
  void releaseGlass() { std::vector<GlassStamp>().swap(glassStamps_); }
  // Lets go of the glass not painted since the last call; what is kept
  // counts as not painted again.
  void keepOnlyPaintedGlass();
  size_t keptGlass() const { return glassStamps_.size(); }
  // Glass made so far (tests).
  int madeGlass() const { return madeGlass_; }
  // The plain views renders of this panel took out, for later ones.
  const std::shared_ptr<SpareViews>& spareViews() const { return spares_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  GlassStyle style_;
  std::optional<PanelPath> maskPath_;
  // The glass of recent shapes (a session's panel takes two).
  struct GlassStamp {
    QSize size;
    GlassStyle style;
    std::optional<PanelPath> maskPath;
    double cornerRadius = 0;
    GlassTiles tiles;
    bool painted = true;  // since the last keepOnlyPaintedGlass
  };
  std::vector<GlassStamp> glassStamps_;  // most recent last
  int madeGlass_ = 0;
  std::shared_ptr<SpareViews> spares_ = std::make_shared<SpareViews>();
};

struct SceneRenderOptions {
  bool light = false;
  GlassStyle glass;
  const PanelImageSource* images = nullptr;
  PanelInteraction* interaction = nullptr;
  bool animate = true;  // the tray's entrance animation
};

// The outline of a scene: the tray mask when it has a notch, else none (the
// rounded rectangle).
std::optional<PanelPath> sceneOutline(const PanelScene& scene);

// A new content tree for the scene; the caller owns it.
GlassView* renderScene(const PanelScene& scene, const SceneRenderOptions& options);
// Brings a content tree made by renderScene (or any glass) to the scene in
// place: widgets of nodes that are still there are kept and updated, new
// ones made, the rest deleted; only what changed is repainted. A scroll
// node's document has widgets only for the nodes near its view; the others
// are made when scrolled to.
void updateScene(GlassView& glass, const PanelScene& scene, const SceneRenderOptions& options);

// The cells in `widget`'s window take hover as the resting pointer now lies
// (after their view moved under it), and the toolkit is told where it is.
void followRestingPointer(QWidget& widget);

}  // namespace velkor
