/*
 * Buttons that draw themselves as one label item and hand clicks, and right clicks that have a
 * menu, to the PanelInteraction. A button can outlive the render that made it: rebind gives it a
 * new spec, and the click handler reads the spec at the moment of the click, so it acts on the
 * latest row. The two subclasses keep copies of spec fields in public members, which their
 * constructors and rebind must fill alike.
 */
#include "panel/qt/PanelButtons.h"

#include <QMenu>
#include <QMouseEvent>
#include <QPainter>

#include "panel/PanelInteraction.h"
#include "panel/qt/QtPanelMenu.h"
#include "panel/qt/SceneView.h"

namespace velkor {

PanelButton::PanelButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent)
    : QAbstractButton(parent), spec_(std::move(spec)), interaction_(interaction) {
  setFocusPolicy(Qt::NoFocus);
  setCursor(Qt::ArrowCursor);
  connect(this, &QAbstractButton::clicked, this, [this] {
    if (!interaction_) return;
    // Read at click time, so the identifier may be set after construction.
    if (identifier)
      interaction_->thumbnailActionClicked(spec_, *identifier);
    else
      interaction_->buttonClicked(spec_);
  });
}

void PanelButton::setTitleStyle(const TextStyle& style, const QColor& color, const QColor& background, double radius) {
  if (style_ == style && color_ == color && background_ == background && radius_ == radius) return;
  // Only schedules a paint, which runs after the fields below are set.
  update();
  style_ = style;
  color_ = color;
  background_ = background;
  radius_ = radius;
}

void PanelButton::paintEvent(QPaintEvent*) {
  if (text().isEmpty() && background_.alpha() == 0) return;  // a click target over a row
  QPainter p(this);
  p.setRenderHint(QPainter::Antialiasing, true);
  PaintItem item;
  item.kind = NodeKind::label;
  item.rect = QRectF(rect());
  item.background = spec_.bordered ? QColor(127, 127, 127, 60) : background_;
  item.cornerRadius = spec_.bordered ? 5 : radius_;
  item.text = text().toStdString();
  item.textStyle = style_;
  item.textStyle.align = TextAlign::center;
  item.textColor = isDown() ? color_.darker(140) : color_;
  paintItem(p, item, nullptr);
}

void PanelButton::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::RightButton && spec_.contextMenu && interaction_) {
    if (auto model = interaction_->contextMenu(spec_)) {
      QMenu* menu = buildQtPanelMenu(std::move(*model), this);
      // popup returns while the menu is still open, so the menu has to delete itself on close.
      menu->setAttribute(Qt::WA_DeleteOnClose, true);
      menu->popup(event->globalPosition().toPoint());
      event->accept();
      return;
    }
  }
  // Without a menu a right click is an ordinary button press.
  QAbstractButton::mousePressEvent(event);
}

SwitcherTargetButton::SwitcherTargetButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent)
    : PanelButton(spec, interaction, parent), boundItem(spec.boundItem), boundSession(spec.session) {}

void PanelButton::rebind(ButtonSpec spec) {
  // The border is the only part of the spec that paintEvent reads; other changes need no repaint.
  if (spec.bordered != spec_.bordered) update();
  spec_ = std::move(spec);
}

void SwitcherTargetButton::rebind(ButtonSpec spec) {
  // Copied before the base takes the spec by move.
  boundItem = spec.boundItem;
  boundSession = spec.session;
  PanelButton::rebind(std::move(spec));
}

void SwitcherSearchButton::rebind(ButtonSpec spec) {
  result = spec.result;
  searchSession = spec.session;
  boundWindow = spec.boundItem;
  PanelButton::rebind(std::move(spec));
}

SwitcherSearchButton::SwitcherSearchButton(ButtonSpec spec, PanelInteraction* interaction, QWidget* parent)
    : PanelButton(spec, interaction, parent),
      result(spec.result),
      searchSession(spec.session),
      boundWindow(spec.boundItem) {}

}  // namespace velkor
