#pragma once
// The scroll area of a scroll node. Its document has widgets only for the
// nodes in view and a margin around it: a list of hundreds of rows costs what
// the few on screen cost. Scrolling past the part that has widgets asks the
// renderer for the nodes there.
#include <QRect>
#include <QScrollArea>
#include <cstdint>
#include <functional>
#include <optional>

class QStyle;

namespace velkor {

class SceneScrollArea : public QScrollArea {
  Q_OBJECT
 public:
  // Makes the widgets of the nodes around `shown` (document pixels) and
  // answers the rectangle they cover.
  using Build = std::function<QRect(const QRect& shown)>;

  explicit SceneScrollArea(QWidget* parent = nullptr);

  // A vertical scroll bar when the document is taller than the area, lying
  // over the document and shown while used; else none.
  void setVerticalScroller(bool shown);
  // Whether the vertical bar is shown under `global` (screen pixels): the
  // cells beneath do not have the pointer there.
  bool barCovers(const QPoint& global) const;

  // The document rectangle at the scroll bars' values, as large as the area.
  QRect shownRect() const;
  // The rectangle of `shown` and the margin around it that gets widgets:
  // a quarter of the shown size on every side, inside the document.
  static QRect builtRectAround(const QRect& shown, const QSize& document);

  // What the last render made widgets for, and how to make more. Until the
  // next call, scrolls are not followed (the renderer sets the scroll bars).
  void suspend();
  void setBuilt(const QRect& built, Build build);
  const QRect& built() const { return built_; }
  // Whether scrolling can make more widgets (the last render's nodes are kept
  // for that).
  bool buildsMore() const { return static_cast<bool>(build_); }

  // The anchor of the scene the scroll bars were last set for (see
  // PanelNode::scrollAnchor).
  const std::optional<uint64_t>& scrollAnchor() const { return scrollAnchor_; }
  void setScrollAnchor(const std::optional<uint64_t>& anchor) { scrollAnchor_ = anchor; }

 protected:
  bool event(QEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void scrolled();
  void followPointer();

  QRect built_;
  Build build_;
  std::optional<uint64_t> scrollAnchor_;
  QStyle* overlay_ = nullptr;  // the vertical bar's, once it has one
  class OverlayScrollBar* bar_ = nullptr;
  bool building_ = false;
};

}  // namespace velkor
