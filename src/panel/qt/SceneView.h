#pragma once
// A container of the panel: its own background, and the small leaf nodes
// (labels, icons, thumbnails, badges) painted directly instead of as widgets,
// so a render of a hundred tiles stays cheap.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "panel/PanelScene.h"

namespace velkor {

class PanelImageSource;

struct PaintItem {
  NodeKind kind = NodeKind::label;
  QRectF rect;                    // in the owning view, Qt coordinates
  QColor background{0, 0, 0, 0};  // transparent: none
  double cornerRadius = 0;
  std::string text;  // drawn only by leaves
  TextStyle textStyle;
  QColor textColor;
  std::optional<ImageRef> image;
  bool hoverOnly = false;  // drawn only while the enclosing cell shows hover
  friend bool operator==(const PaintItem&, const PaintItem&) = default;
};

// Shapes painted once into an image and copied from it afterwards. Qt splits
// the fill of a shape more than a few dozen lines high across its worker
// threads and waits for them, which costs far more than the fill itself; a
// copy of an image of the screen's format at whole pixels stays on this
// thread. A few recent shapes are kept.
class ShapeStamps {
 public:
  // A filled rounded rectangle of that size, radius and colour.
  const QImage& rounded(QSize size, double radius, const QColor& color);
  // Any shape: `paint` draws it (antialiased) into an empty image of `size`;
  // `key` tells shapes apart.
  const QImage& shape(QSize size, const QString& key, const std::function<void(QPainter&)>& paint);
  // A new image of `size` with what `paint` draws (antialiased).
  static QImage render(QSize size, const std::function<void(QPainter&)>& paint);
  // Lets go of every kept shape; the next paint makes what it needs again.
  void clear() { std::vector<Stamp>().swap(stamps_); }
  // Lets go of the shapes not painted from since the last call; those kept
  // count as not painted from again. Between sessions this keeps the last
  // session's shapes and no others.
  void keepOnlyPainted();
  size_t count() const { return stamps_.size(); }
  // Bands painted over a whole shape to make the kept ones (tests).
  int paintPasses() const { return paintPasses_; }

 private:
  struct Stamp {
    QSize size;
    QString key;
    QImage image;
    bool painted = true;  // since the last keepOnlyPainted
  };
  const QImage* find(QSize size, const QString& key);
  const QImage& keep(QSize size, const QString& key, QImage image);
  std::vector<Stamp> stamps_;  // most recent last
  int paintPasses_ = 0;
};

// Plain views a render took out of the panel, kept hidden and without a
// parent for a later render to take back with their own inner views: a
// session's first rows drop the window counts its completed rows bring back,
// and making and showing those views again cost more than their paint.
class SpareViews {
 public:
  SpareViews() = default;
  SpareViews(const SpareViews&) = delete;
  SpareViews& operator=(const SpareViews&) = delete;
  ~SpareViews() { clear(); }
  // Whether `view` was kept: a plain view, not fading in, while there is room.
  bool keep(class SceneView* view);
  // A kept view, now a hidden child of `parent`; null when none is left.
  class SceneView* take(QWidget* parent);
  void clear();
  size_t count() const { return views_.size(); }

 private:
  static constexpr size_t most = 96;
  std::vector<QPointer<class SceneView>> views_;
};

class SceneView : public QWidget {
  Q_OBJECT
 public:
  explicit SceneView(QWidget* parent = nullptr);

  void setBackground(const QColor& color, double cornerRadius);
  void addPaintItem(PaintItem item) { items_.push_back(std::move(item)); }
  // Replaces the painted items; only the rectangles of items that changed are
  // repainted.
  void setPaintItems(std::vector<PaintItem> items);
  const std::vector<PaintItem>& paintItems() const { return items_; }
  void setImageSource(const PanelImageSource* source) { images_ = source; }
  // The shapes this view paints from; views of one panel share them.
  const std::shared_ptr<ShapeStamps>& stamps() const { return stamps_; }
  void shareStamps(std::shared_ptr<ShapeStamps> stamps) {
    if (stamps) stamps_ = std::move(stamps);
  }

  // The widgets the renderer made for this view's scene nodes, in node order,
  // kept so that the next render updates them in place.
  struct SceneChild {
    QPointer<QWidget> widget;
    QPointer<class SceneView> under;  // a button's content, drawn below it
  };
  std::vector<SceneChild> sceneChildren;

 protected:
  void paintEvent(QPaintEvent* event) override;
  // Whether hover-only items are drawn now.
  virtual bool showsHoverItems() const;
  virtual QColor currentBackground() const { return background_; }
  double cornerRadius_ = 0;
  std::shared_ptr<ShapeStamps> stamps_ = std::make_shared<ShapeStamps>();

 private:
  QColor background_{0, 0, 0, 0};
  std::vector<PaintItem> items_;
  const PanelImageSource* images_ = nullptr;
};

// Draws one leaf item; shared with the buttons. With `stamps`, backgrounds
// are copied from images kept there.
void paintItem(class QPainter& painter, const PaintItem& item, const PanelImageSource* images,
               ShapeStamps* stamps = nullptr);

}  // namespace velkor
