#pragma once
// The vertical bar of a panel scroll area that scrolls down. It lies over the
// cells (the layouts leave it no width) and is drawn and takes the pointer
// only while it is shown: while the area scrolls, for a moment after the
// pointer comes into the area, while the pointer is on the outer edge of its
// strip (its grip) and while it is dragged. Hidden, its strip is the cells' own: they show hover and take
// clicks up to their right edge.
#include <QScrollBar>
#include <QTimer>
#include <functional>

namespace velkor {

class OverlayScrollBar final : public QScrollBar {
  Q_OBJECT
 public:
  explicit OverlayScrollBar(QWidget* parent = nullptr);

  // Shows the bar, which hides again a moment after it is left alone.
  void reveal();
  bool shown() const { return shown_; }
  // Told when the bar hides: the cells beneath have the pointer again.
  std::function<void()> onHidden;
  // Whether `local` lies on the outer part of the bar's strip, where the
  // pointer brings and keeps the bar; over the rest the cells keep it.
  bool onGrip(const QPoint& local) const;
  // Whether the shown bar lies under `global` (screen pixels).
  bool covers(const QPoint& global) const;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void enterEvent(QEnterEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;

 private:
  void setShown(bool shown);
  void settle();

  QTimer rest_;
  bool shown_ = false;
  QPoint lastHover_{-1, -1};
};

}  // namespace velkor
