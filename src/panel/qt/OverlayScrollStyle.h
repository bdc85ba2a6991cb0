#pragma once
// The style of a panel scroll area's vertical bar: the bar lies over the
// document instead of taking its width from it, and shows only while it is
// used (scrolled, or under the pointer), so the cells in the last column keep
// their whole width and are drawn whole while it rests.
#include <QProxyStyle>

namespace velkor {

class OverlayScrollStyle final : public QProxyStyle {
  Q_OBJECT
 public:
  // Over the application's style, which it leaves alone.
  OverlayScrollStyle();

  int styleHint(StyleHint hint, const QStyleOption* option = nullptr, const QWidget* widget = nullptr,
                QStyleHintReturn* returned = nullptr) const override;
};

}  // namespace velkor
