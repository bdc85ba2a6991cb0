#pragma once
// The scroll area of a scroll node. Its document has widgets only for the
// nodes in view and a margin around it: a list of hundreds of rows costs what
// the few on screen cost. Scrolling past the part that has widgets asks the
// renderer for the nodes there.
#include <QRect>
#include <QScrollArea>
#include <functional>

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

 private:
  void scrolled();

  QRect built_;
  Build build_;
  QStyle* overlay_ = nullptr;  // the vertical bar's, once it has one
  bool building_ = false;
};

}  // namespace velkor
