/*
 * Keeps a cell's hover state and turns it into a background colour and the visibility of its
 * controls. The state comes from enter and leave events or from reading the pointer's position,
 * and a change from either ends in refreshAppearance(). Events and followPointer() are ignored
 * until updateTrackingAreas() has run with hover enabled.
 */
#include "panel/qt/HoverCell.h"

#include <QCursor>
#include <QEnterEvent>

#include "panel/qt/SceneScrollArea.h"

namespace velkor {

HoverCell::HoverCell(QWidget* parent) : SceneView(parent) {}

void HoverCell::setNormalColor(const QColor& color) {
  if (normalColor_ == color) return;
  normalColor_ = color;
  refreshAppearance();
}

void HoverCell::setHoverColor(const QColor& color) {
  if (hoverColor_ == color) return;
  hoverColor_ = color;
  refreshAppearance();
}

// isVisibleTo(this) leaves out whether the cell itself is showing, so the comparison also holds in
// a hidden cell.
void HoverCell::syncHoverControls() {
  const bool show = hoverEnabled && hovering_;
  for (auto& control : hoverControls)
    if (control && control->isVisibleTo(this) != show) control->setVisible(show);
}

// hoverEnabled can be cleared while hovering_ is still true, so both are tested.
QColor HoverCell::currentBackground() const { return hoverEnabled && hovering_ ? hoverColor_ : normalColor_; }

void HoverCell::refreshAppearance() {
  const bool show = hoverEnabled && hovering_;
  for (auto& control : hoverControls)
    if (control) control->setVisible(show);
  update();
}

bool HoverCell::pointerIsInside() const {
  const QWidget* top = window();
  if (!top || !top->isVisible() || !isVisible()) return false;
  return pointerIsInside(QCursor::pos());
}

bool HoverCell::pointerIsInside(const QPoint& global) const {
  const QWidget* top = window();
  if (!top || !top->isVisible() || !isVisible()) return false;
  const QPoint local = mapFromGlobal(global);
  // visibleRegion() leaves out what ancestors clip: a row scrolled half out of view is hovered
  // only over the half still showing.
  if (!rect().contains(local) || !visibleRegion().contains(local)) return false;
  // A scroll bar shown over the cell has the pointer there.
  for (const QWidget* w = parentWidget(); w; w = w->parentWidget())
    if (auto* area = qobject_cast<const SceneScrollArea*>(w)) return !area->barCovers(global);
  // Reached only without a scroll area among the ancestors; otherwise the nearest one decides.
  return true;
}

void HoverCell::followPointer(const QPoint& global) {
  if (!tracking_) return;
  const bool inside = pointerIsInside(global);
  if (inside == hovering_) return;
  hovering_ = inside;
  trackingOptions_ = HoverCellState::trackingOptions(inside);
  refreshAppearance();
}

void HoverCell::updateTrackingAreas() {
  // Off until the end, so an enter or leave event arriving while controls are shown or hidden here
  // cannot change hovering_.
  tracking_ = false;
  if (!hoverEnabled) {
    hovering_ = false;
    trackingOptions_ = 0;
    refreshAppearance();
    return;
  }
  hovering_ = pointerIsInside();
  refreshAppearance();
  trackingOptions_ = HoverCellState::trackingOptions(hovering_);
  tracking_ = true;
}

void HoverCell::mouseEntered() {
  hovering_ = true;
  refreshAppearance();
}

void HoverCell::mouseExited() {
  hovering_ = false;
  refreshAppearance();
}

void HoverCell::enterEvent(QEnterEvent* event) {
  SceneView::enterEvent(event);
  if (tracking_) mouseEntered();
}

void HoverCell::leaveEvent(QEvent* event) {
  SceneView::leaveEvent(event);
  if (tracking_) mouseExited();
}

void HoverCell::showEvent(QShowEvent* event) {
  SceneView::showEvent(event);
  // In a hidden window pointerIsInside() is false wherever the pointer is.
  if (window() && window()->isVisible()) updateTrackingAreas();
}

}  // namespace velkor
