#pragma once
// A container of the panel: its own background, and the small leaf nodes
// (labels, icons, thumbnails, badges) painted directly instead of as widgets,
// so a render of a hundred tiles stays cheap.
#include <QColor>
#include <QImage>
#include <QRectF>
#include <QPointer>
#include <QWidget>
#include <optional>
#include <string>
#include <vector>

#include "panel/PanelScene.h"

namespace velkor {

class PanelImageSource;

struct PaintItem {
  NodeKind kind = NodeKind::label;
  QRectF rect;             // in the owning view, Qt coordinates
  QColor background{0, 0, 0, 0};  // transparent: none
  double cornerRadius = 0;
  std::string text;        // drawn only by leaves
  TextStyle textStyle;
  QColor textColor;
  std::optional<ImageRef> image;
  bool hoverOnly = false;  // drawn only while the enclosing cell shows hover
  friend bool operator==(const PaintItem&, const PaintItem&) = default;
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

 private:
  QColor background_{0, 0, 0, 0};
  std::vector<PaintItem> items_;
  const PanelImageSource* images_ = nullptr;
};

// Draws one leaf item; shared with the buttons.
void paintItem(class QPainter& painter, const PaintItem& item, const PanelImageSource* images);

}  // namespace velkor
