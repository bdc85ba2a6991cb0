#pragma once
// A row or tile with a hover background and controls that show only while
// the pointer is over it.
#include <QColor>
#include <QPointer>
#include <vector>

#include "panel/HoverCellState.h"
#include "panel/qt/SceneView.h"

namespace velkor {

class HoverCell : public SceneView {
  Q_OBJECT
 public:
  explicit HoverCell(QWidget* parent = nullptr);

  QColor normalColor() const { return normalColor_; }
  QColor hoverColor() const { return hoverColor_; }
  void setNormalColor(const QColor& color);
  void setHoverColor(const QColor& color);
  // Plain stored properties: they take effect at the next tracking update or
  // pointer event.
  bool hoverEnabled = false;
  std::vector<QPointer<QWidget>> hoverControls;
  // The thumbnail's hover-only action buttons (also among hoverControls).
  std::vector<QPointer<class PanelButton>> actionButtons;
  // Shows or hides the hover controls for the current hover state, without
  // reading the pointer (after the renderer updated the cell in place).
  void syncHoverControls();

  bool hovering() const { return hovering_; }
  // Tracking state: whether a tracking area is installed and its options.
  bool tracking() const { return tracking_; }
  unsigned trackingOptions() const { return trackingOptions_; }

  // Re-reads the pointer and (re)installs tracking when hover is enabled.
  void updateTrackingAreas();
  // The pointer lies inside the cell's visible part of a visible window.
  bool pointerIsInside() const;
  bool pointerIsInside(const QPoint& global) const;
  // A tracked cell's hover with the pointer at `global` (read once for all
  // the cells of a render); repaints only when it changes.
  void followPointer(const QPoint& global);

  void mouseEntered();
  void mouseExited();

 protected:
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool showsHoverItems() const override { return hoverEnabled && hovering_; }
  QColor currentBackground() const override;

 private:
  void refreshAppearance();

  QColor normalColor_{0, 0, 0, 0};
  QColor hoverColor_ = QColor::fromRgbF(1, 1, 1, 0.32);
  bool hovering_ = false;
  bool tracking_ = false;
  unsigned trackingOptions_ = 0;
};

}  // namespace velkor
