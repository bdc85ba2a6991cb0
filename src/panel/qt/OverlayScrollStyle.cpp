/*
 * Proxies the application's style and answers yes to the transient scroll bar hint.
 */
#include "panel/qt/OverlayScrollStyle.h"

#include <QApplication>

namespace velkor {

// Made from the name: given the pointer, the proxy would take over the application's own style
// object.
OverlayScrollStyle::OverlayScrollStyle() : QProxyStyle(QApplication::style()->name()) {}

int OverlayScrollStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                  QStyleHintReturn* returned) const {
  if (hint == SH_ScrollBar_Transient) return 1;
  return QProxyStyle::styleHint(hint, option, widget, returned);
}

}  // namespace velkor
