#include "settings_window/UnfocusedWheelFilter.h"

#include <QAbstractScrollArea>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QEvent>
#include <QScrollBar>
#include <QWheelEvent>
#include <QWidget>

namespace velkor {

namespace {

constexpr const char* kCovered = "velkorUnfocusedWheel";

bool changesValueOnWheel(const QWidget* widget) {
  if (qobject_cast<const QScrollBar*>(widget)) return false;
  return qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget) ||
         qobject_cast<const QAbstractSlider*>(widget);
}

}  // namespace

void UnfocusedWheelFilter::apply(QWidget& root) {
  UnfocusedWheelFilter* filter = nullptr;
  for (QWidget* widget : root.findChildren<QWidget*>()) {
    if (!changesValueOnWheel(widget) || widget->property(kCovered).toBool()) continue;
    if (!filter) filter = new UnfocusedWheelFilter(&root);
    // Qt's default for these (wheel focus) would focus the control on the
    // very turn that is meant to go past it.
    widget->setFocusPolicy(Qt::StrongFocus);
    widget->installEventFilter(filter);
    widget->setProperty(kCovered, true);
  }
}

bool UnfocusedWheelFilter::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::Wheel) return false;
  const auto* widget = qobject_cast<const QWidget*>(watched);
  if (!widget || widget->hasFocus()) return false;
  // Not the control's: the scroll areas around it take it, innermost first,
  // until one can still scroll that way.
  const auto* wheel = static_cast<const QWheelEvent*>(event);
  for (QWidget* up = widget->parentWidget(); up; up = up->parentWidget()) {
    auto* area = qobject_cast<QAbstractScrollArea*>(up);
    if (!area) continue;
    QWidget* viewport = area->viewport();
    QWheelEvent passed(viewport->mapFromGlobal(wheel->globalPosition()), wheel->globalPosition(), wheel->pixelDelta(),
                       wheel->angleDelta(), wheel->buttons(), wheel->modifiers(), wheel->phase(), wheel->inverted(),
                       Qt::MouseEventNotSynthesized, wheel->pointingDevice());
    passed.setTimestamp(wheel->timestamp());
    passed.ignore();
    QCoreApplication::sendEvent(viewport, &passed);
    if (passed.isAccepted()) break;
  }
  return true;
}

}  // namespace velkor
