#pragma once
// A wheel turned over a combo box, spin box or slider of a scrolling pane
// scrolls the pane unless the user has focused the control (a click or Tab):
// scrolling past a control must not change, and save, its value.
#include <QObject>

class QEvent;
class QWidget;

namespace velkor {

class UnfocusedWheelFilter final : public QObject {
 public:
  // Every such control under `root` (a pane's scroll bars aside) from now on;
  // a control already covered is left as it is.
  static void apply(QWidget& root);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  explicit UnfocusedWheelFilter(QObject* parent) : QObject(parent) {}
};

}  // namespace velkor
