#include "panel/qt/SceneRenderer.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>

#include "panel/SwitcherMask.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelButtons.h"
#include "panel/qt/PanelInteraction.h"
#include "panel/qt/QtPanelGeometry.h"

namespace velkor {

namespace {

QColor glassFill(const GlassStyle& style) {
  if (style.opaqueBackground) return qtpanel::color(*style.opaqueBackground);
  // No compositor blur to lean on: a tinted translucent fill stands in for it.
  return style.light ? QColor::fromRgbF(0.96, 0.96, 0.97, 0.9) : QColor::fromRgbF(0.11, 0.11, 0.13, 0.86);
}

bool paintsLeaf(NodeKind kind) {
  return kind == NodeKind::icon || kind == NodeKind::thumbnail || kind == NodeKind::label ||
         kind == NodeKind::badge || kind == NodeKind::countBadge;
}

// A node its container can paint: a leaf kind with no identity of its own for
// assistive technologies, no animation and no hover role, and children that
// qualify too.
bool paintable(const PanelNode& node) {
  if (!paintsLeaf(node.kind) || node.hoverOnly || node.entrance || !node.accessibilityName.empty() ||
      !node.accessibilityIdentifier.empty())
    return false;
  for (const auto& child : node.children)
    if (!paintable(child)) return false;
  return true;
}

class Builder {
 public:
  explicit Builder(const SceneRenderOptions& options) : o_(options) {}

  void children(const PanelNode& node, SceneView* view, double height, HoverCell* cell) {
    for (const auto& child : node.children) add(child, view, QPointF(0, 0), height, cell);
  }

 private:
  // `offset` places paint items of flattened nodes inside `view`.
  void add(const PanelNode& node, SceneView* view, QPointF offset, double parentHeight, HoverCell* cell) {
    const QRectF rect = qtpanel::childRect(node.frame, parentHeight).translated(offset);
    if (paintable(node)) {
      PaintItem item;
      item.kind = node.kind;
      item.rect = rect;
      item.background = qtpanel::resolve(node.background, o_.light);
      item.cornerRadius = node.cornerRadius;
      if (node.children.empty()) item.text = node.text;  // otherwise a child label draws it
      item.textStyle = node.textStyle;
      item.textColor = qtpanel::resolve(node.textStyle.color, o_.light);
      item.image = node.image;
      view->addPaintItem(std::move(item));
      for (const auto& child : node.children) add(child, view, rect.topLeft(), node.frame.height(), cell);
      return;
    }
    QWidget* widget = makeWidget(node, view, cell);
    widget->setGeometry(rect.toAlignedRect());
    if (!node.accessibilityName.empty()) widget->setAccessibleName(QString::fromStdString(node.accessibilityName));
    if (!node.accessibilityIdentifier.empty()) {
      widget->setObjectName(QString::fromStdString(node.accessibilityIdentifier));
      widget->setProperty("accessibilityIdentifier", QString::fromStdString(node.accessibilityIdentifier));
    }
    widget->setProperty("part", QString::fromStdString(node.part));
    if (node.tag >= 0) widget->setProperty("tag", node.tag);
    if (node.hoverOnly && cell) {
      cell->hoverControls.emplace_back(widget);
      widget->setVisible(false);
    }
    if (node.entrance && o_.animate && node.entrance->duration > 0) animate(widget, *node.entrance);
  }

  QWidget* makeWidget(const PanelNode& node, SceneView* parent, HoverCell* cell) {
    switch (node.kind) {
      case NodeKind::button: return makeButton(node, parent);
      case NodeKind::scroll: return makeScroll(node, parent, cell);
      case NodeKind::cell: {
        auto* c = new HoverCell(parent);
        c->setImageSource(o_.images);
        c->setBackground(QColor(0, 0, 0, 0), node.cornerRadius);
        c->setNormalColor(qtpanel::resolve(node.background, o_.light));
        c->setHoverColor(qtpanel::resolve(node.hoverBackground, o_.light));
        c->hoverEnabled = node.hoverEnabled;
        c->setAttribute(Qt::WA_Hover, node.hoverEnabled);
        self(node, c);
        children(node, c, node.frame.height(), c);
        if (node.thumbnailActions) thumbnailActions(*node.thumbnailActions, node.frame.size, c);
        return c;
      }
      default: {
        auto* v = new SceneView(parent);
        v->setImageSource(o_.images);
        v->setBackground(qtpanel::resolve(node.background, o_.light), node.cornerRadius);
        self(node, v);
        children(node, v, node.frame.height(), cell);
        return v;
      }
    }
  }

  // A leaf kind made a widget (it has a name or an animation): it paints itself.
  void self(const PanelNode& node, SceneView* view) {
    if (!paintsLeaf(node.kind)) return;
    PaintItem item;
    item.kind = node.kind;
    item.rect = QRectF(0, 0, node.frame.width(), node.frame.height());
    if (node.children.empty()) item.text = node.text;
    item.textStyle = node.textStyle;
    item.textColor = qtpanel::resolve(node.textStyle.color, o_.light);
    item.image = node.image;
    view->addPaintItem(std::move(item));
  }

  QWidget* makeButton(const PanelNode& node, SceneView* parent) {
    ButtonSpec spec = node.button.value_or(ButtonSpec{});
    PanelButton* button = spec.action == ButtonAction::clickCombinedSearch
                              ? static_cast<PanelButton*>(new SwitcherSearchButton(spec, o_.interaction, parent))
                              : static_cast<PanelButton*>(new SwitcherTargetButton(spec, o_.interaction, parent));
    button->setText(QString::fromStdString(node.text));
    button->setTitleStyle(node.textStyle, qtpanel::resolve(node.textStyle.color, o_.light),
                          qtpanel::resolve(node.background, o_.light), node.cornerRadius);
    if (!node.children.empty()) {
      // Content drawn over the click target belongs under it, in a view.
      auto* under = new SceneView(parent);
      under->setImageSource(o_.images);
      under->setGeometry(qtpanel::childRect(node.frame, parent->height()).toAlignedRect());
      under->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      children(node, under, node.frame.height(), nullptr);
      under->stackUnder(button);
    }
    return button;
  }

  // The hover-only action buttons of a window thumbnail, above the cell's
  // click target; the interaction decides which the row gets.
  void thumbnailActions(const ThumbnailActionsHook& hook, const Size& size, HoverCell* cell) {
    if (!o_.interaction) return;
    for (auto& action : o_.interaction->thumbnailActions(hook, size)) {
      auto* button = new SwitcherTargetButton(action.button, o_.interaction, cell);
      button->identifier = action.identifier;
      button->setText(QString::fromStdString(action.title));
      const TextStyle style{14, FontWeight::bold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
      button->setTitleStyle(style, qtpanel::resolve(style.color, o_.light),
                            qtpanel::resolve(Paint{ColorRole::black, 0.72}, o_.light), 11);
      button->setGeometry(qtpanel::childRect(action.frame, size.height).toAlignedRect());
      button->setAccessibleName(QString::fromStdString(action.accessibilityLabel));
      button->setObjectName(QString::fromStdString(action.identifier));
      button->setProperty("part", QStringLiteral("thumbnailAction"));
      button->setProperty("identifier", QString::fromStdString(action.identifier));
      button->setVisible(false);
      cell->hoverControls.emplace_back(button);
    }
  }

  QWidget* makeScroll(const PanelNode& node, SceneView* parent, HoverCell* cell) {
    auto* area = new QScrollArea(parent);
    area->setFrameShape(QFrame::NoFrame);
    area->setFocusPolicy(Qt::NoFocus);
    // Nothing of the area paints a background: the glass below shows through.
    // (A style-sheet background or a filled viewport would be painted with the
    // window's transparent colour on X11 and punch a hole in the glass.)
    area->setAutoFillBackground(false);
    area->setAttribute(Qt::WA_NoSystemBackground, true);
    area->viewport()->setAutoFillBackground(false);
    area->viewport()->setAttribute(Qt::WA_NoSystemBackground, true);
    area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    area->setVerticalScrollBarPolicy(node.verticalScroller ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    area->setWidgetResizable(false);
    auto* document = new SceneView;
    document->setImageSource(o_.images);
    document->setAutoFillBackground(false);
    const Size doc = node.documentSize.width > 0 ? node.documentSize : node.frame.size;
    document->resize(static_cast<int>(std::lround(doc.width)), static_cast<int>(std::lround(doc.height)));
    children(node, document, doc.height, cell);
    area->setWidget(document);
    document->setAutoFillBackground(false);  // setWidget turns it on
    area->resize(static_cast<int>(std::lround(node.frame.width())), static_cast<int>(std::lround(node.frame.height())));
    // The document's origin is at its bottom left: a visible rectangle at y
    // leaves (doc height - y - visible height) above it.
    const int top = static_cast<int>(std::lround(doc.height - node.scrollOffset.y - node.frame.height()));
    area->verticalScrollBar()->setValue(std::max(0, top));
    area->horizontalScrollBar()->setValue(static_cast<int>(std::lround(node.scrollOffset.x)));
    return area;
  }

  void animate(QWidget* widget, const EntranceAnimation& entrance) {
    auto* fade = new QGraphicsOpacityEffect(widget);
    fade->setOpacity(0);
    widget->setGraphicsEffect(fade);
    const QPoint end = widget->pos();
    const int ms = static_cast<int>(std::lround(entrance.duration * 1000));
    auto* group = new QParallelAnimationGroup(widget);
    auto* move = new QPropertyAnimation(widget, "pos", group);
    move->setDuration(ms);
    move->setStartValue(end - QPoint(0, static_cast<int>(std::lround(entrance.rise))));
    move->setEndValue(end);
    move->setEasingCurve(QEasingCurve::OutCubic);
    auto* opacity = new QPropertyAnimation(fade, "opacity", group);
    opacity->setDuration(ms);
    opacity->setStartValue(0.0);
    opacity->setEndValue(1.0);
    group->start(QAbstractAnimation::DeleteWhenStopped);
  }

  const SceneRenderOptions& o_;
};

}  // namespace

GlassView::GlassView(QWidget* parent) : SceneView(parent) { cornerRadius_ = switcherBodyRadius; }

void GlassView::setMaskPath(const std::optional<PanelPath>& path) {
  maskPath_ = path;
  update();
}

void GlassView::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath outline;
    if (maskPath_) {
      outline = qtpanel::flippedPath(*maskPath_, height());
    } else {
      outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
    }
    p.fillPath(outline, glassFill(style_));
    p.setPen(QPen(style_.light ? QColor(0, 0, 0, 30) : QColor(255, 255, 255, 36), 1));
    p.drawPath(outline);
  }
  // The painted leaves of the root (the background is the outline above).
  SceneView::paintEvent(event);
}

std::optional<PanelPath> sceneOutline(const PanelScene& scene) {
  if (!scene.notch) return std::nullopt;
  return switcherMask(scene.size, scene.notch->trayHeight, scene.notch->trayLeft, scene.notch->trayRight);
}

GlassView* renderScene(const PanelScene& scene, const SceneRenderOptions& options) {
  auto* glass = new GlassView;
  glass->setImageSource(options.images);
  glass->setStyle(options.glass);
  glass->resize(static_cast<int>(std::lround(scene.size.width)), static_cast<int>(std::lround(scene.size.height)));
  if (auto outline = sceneOutline(scene)) {
    glass->setCornerRadius(0);
    glass->setMaskPath(outline);
  } else {
    glass->setCornerRadius(scene.cornerRadius);
  }
  glass->setAccessibleName(QString::fromStdString(scene.accessibilityName));
  glass->setObjectName(QString::fromStdString(scene.accessibilityIdentifier));
  Builder(options).children(scene.root, glass, scene.size.height, nullptr);
  return glass;
}

}  // namespace velkor
