#include "panel/qt/SceneRenderer.h"

#include <algorithm>
#include <memory>

#include <QApplication>
#include <QCursor>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPathStroker>
#include <QParallelAnimationGroup>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QWindow>

#include "panel/SwitcherMask.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelButtons.h"
#include "panel/PanelInteraction.h"
#include "panel/qt/QtPanelGeometry.h"
#include "panel/qt/SceneScrollArea.h"

namespace velkor {

namespace {

QColor glassFill(const GlassStyle& style) {
  if (style.opaqueBackground) return qtpanel::color(*style.opaqueBackground);
  // No compositor blur to lean on: a tinted translucent fill stands in for it.
  return style.light ? QColor::fromRgbF(0.96, 0.96, 0.97, 0.9) : QColor::fromRgbF(0.11, 0.11, 0.13, 0.86);
}

bool paintsLeaf(NodeKind kind) {
  return kind == NodeKind::icon || kind == NodeKind::thumbnail || kind == NodeKind::label || kind == NodeKind::badge ||
         kind == NodeKind::countBadge;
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

// Whether the widgets of `node` react to the pointer: a click target, a
// cell that shows hover, or a thumbnail's hover buttons.
bool followsPointer(const PanelNode& node) {
  if (node.kind == NodeKind::button || (node.kind == NodeKind::cell && node.hoverEnabled) || node.thumbnailActions)
    return true;
  return std::any_of(node.children.begin(), node.children.end(),
                     [](const PanelNode& child) { return followsPointer(child); });
}

// While it lives, the toolkit sends no enter or leave events for widgets
// shown, and so does not ask the display server where the pointer is: a
// widget that has no window holds the toolkit's mouse grab, which takes
// nothing on the server. Only for panels where nothing follows the pointer;
// the next pointer motion enters the widget under it as always.
class QuietPointer {
 public:
  QuietPointer() {
    if (QWidget::mouseGrabber()) return;  // a real grab already keeps them quiet
    holder_ = std::make_unique<QWidget>();
    holder_->grabMouse();
  }
  ~QuietPointer() {
    if (holder_) holder_->releaseMouse();
  }
  QuietPointer(const QuietPointer&) = delete;
  QuietPointer& operator=(const QuietPointer&) = delete;

 private:
  std::unique_ptr<QWidget> holder_;
};

}  // namespace

// A render moves the cells of a shown panel under a pointer that rests: the
// strip and the tray scroll to the selection, the panel keeps its centre as
// it changes width. The toolkit sends enter and leave only at the pointer's
// next motion, so a cell that went from under it kept its hover beside the
// one now there. When cells show hover, the pointer is read once, each cell
// follows it, and the toolkit is told where it is, as a motion tells it, so
// that the next motion leaves the right cell.
void followRestingPointer(QWidget& glass) {
  QWidget* top = glass.window();
  if (!top || !top->isVisible() || QApplication::activePopupWidget()) return;
  const QPoint global = QCursor::pos();
  for (HoverCell* cell : glass.findChildren<HoverCell*>()) cell->followPointer(global);
  // A held button's own motion follows (a press is under way).
  QWindow* window = top->windowHandle();
  const QPoint local = top->mapFromGlobal(global);
  if (!window || !top->rect().contains(local) || QGuiApplication::mouseButtons() != Qt::NoButton) return;
  QMouseEvent motion(QEvent::MouseMove, QPointF(local), QPointF(local), QPointF(global), Qt::NoButton, Qt::NoButton,
                     QGuiApplication::keyboardModifiers());
  QCoreApplication::sendEvent(window, &motion);
}

namespace {

// Brings a view's widgets to a scene. A widget made by an earlier render is
// taken over by the node at its place when that node asks for the same kind
// of widget; only what is new is made, and only what changed is repainted.
class Builder {
 public:
  Builder(const SceneRenderOptions& options, std::shared_ptr<ShapeStamps> stamps, std::shared_ptr<SpareViews> spares,
          bool followsPointer)
      : o_(options), stamps_(std::move(stamps)), spares_(std::move(spares)), followsPointer_(followsPointer) {}

  // `view`'s painted items and node widgets for `node`'s children; `own` is
  // the view's own leaf content, painted first. With `within`, only the
  // children that reach into that rectangle of the view.
  void children(const PanelNode& node, SceneView* view, double height, HoverCell* cell, std::vector<PaintItem> own = {},
                const std::optional<QRectF>& within = std::nullopt) {
    Pass pass{view, std::move(view->sceneChildren), std::move(own)};
    view->sceneChildren.clear();
    for (const auto& child : node.children)
      if (!within || reaches(qtpanel::childRect(child.frame, height), *within))
        add(child, pass, QPointF(0, 0), height, cell);
    for (size_t i = pass.next; i < pass.old.size(); ++i) setAside(pass.old[i]);
    if (pass.made && pass.kept) restack(view);
    view->setPaintItems(std::move(pass.items));
  }

 private:
  struct Pass {
    SceneView* view;
    std::vector<SceneView::SceneChild> old;
    std::vector<PaintItem> items;
    size_t next = 0;
    bool made = false;  // a widget was made among kept ones: the stacking order is set again
    bool kept = false;
  };

  static bool reaches(const QRectF& rect, const QRectF& within) {
    return rect.right() >= within.left() && rect.left() <= within.right() && rect.bottom() >= within.top() &&
           rect.top() <= within.bottom();
  }

  // `offset` places paint items of flattened nodes inside the view.
  void add(const PanelNode& node, Pass& pass, QPointF offset, double parentHeight, HoverCell* cell) {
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
      pass.items.push_back(std::move(item));
      for (const auto& child : node.children) add(child, pass, rect.topLeft(), node.frame.height(), cell);
      return;
    }
    SceneView::SceneChild previous;
    if (pass.next < pass.old.size()) {
      SceneView::SceneChild& candidate = pass.old[pass.next++];
      if (fits(candidate.widget, node))
        previous = candidate;
      else
        setAside(candidate);
    }
    const bool fresh = !previous.widget;
    SceneView* view = pass.view;
    const QRect placed = rect.toAlignedRect();
    const bool moved = !fresh && previous.widget->geometry() != placed;
    SceneView::SceneChild child = widgetFor(node, view, placed, previous, cell);
    QWidget* widget = child.widget;
    if (widget->geometry() != placed) widget->setGeometry(placed);
    name(widget, node);
    const bool hoverControl = node.hoverOnly && cell;
    if (hoverControl) cell->hoverControls.emplace_back(widget);
    if (fresh) {
      if (hoverControl) widget->setVisible(false);
      if (node.entrance && o_.animate && node.entrance->duration > 0) animate(widget, *node.entrance);
      // A widget made inside a shown view shows only when told.
      if (view->isVisible() && !hoverControl) pendingShow_.emplace_back(widget);
      pass.made = true;
    } else {
      if (!hoverControl && widget->isHidden()) {
        if (view->isVisible())
          pendingShow_.emplace_back(widget);
        else
          widget->show();
      }
      if (auto* reusedCell = qobject_cast<HoverCell*>(widget)) {
        // The pointer is read again only when the cell moved under it.
        if (moved && view->isVisible())
          reusedCell->updateTrackingAreas();
        else
          reusedCell->syncHoverControls();
      }
      pass.kept = true;
    }
    view->sceneChildren.push_back(child);
  }

  // Whether `widget` can show `node`: the same kind of widget, and no
  // entrance (which starts afresh) on either.
  bool fits(QWidget* widget, const PanelNode& node) const {
    if (!widget || widget->graphicsEffect()) return false;  // still fading in
    if (node.entrance && o_.animate && node.entrance->duration > 0) return false;
    switch (node.kind) {
      case NodeKind::button: {
        const bool search = node.button && node.button->action == ButtonAction::clickCombinedSearch;
        return search ? qobject_cast<SwitcherSearchButton*>(widget) != nullptr
                      : qobject_cast<SwitcherTargetButton*>(widget) != nullptr;
      }
      case NodeKind::scroll: return qobject_cast<SceneScrollArea*>(widget) != nullptr;
      case NodeKind::cell: return qobject_cast<HoverCell*>(widget) != nullptr;
      default:
        return qobject_cast<SceneView*>(widget) && !qobject_cast<HoverCell*>(widget) &&
               !qobject_cast<GlassView*>(widget);
    }
  }

  // A plain view goes to the spares, anything else as `discard`.
  void setAside(SceneView::SceneChild& child) {
    if (spares_ && !child.under && spares_->keep(qobject_cast<SceneView*>(child.widget.data()))) return;
    discard(child);
  }

  static void discard(SceneView::SceneChild& child) {
    for (QWidget* widget : {static_cast<QWidget*>(child.under), child.widget.data()}) {
      if (!widget) continue;
      widget->hide();
      // Out of the tree at once (a search of the panel finds it no more),
      // deleted later: a click on it may be what asked for this render.
      widget->setParent(nullptr);
      widget->deleteLater();
    }
  }

  // Node order is stacking order: what was made after kept siblings goes
  // back to its place; a thumbnail's hover buttons stay on top.
  static void restack(SceneView* view) {
    for (auto& child : view->sceneChildren) {
      if (child.under) child.under->raise();
      if (child.widget) child.widget->raise();
    }
    if (auto* cell = qobject_cast<HoverCell*>(view))
      for (auto& button : cell->actionButtons)
        if (button) button->raise();
  }

  static void name(QWidget* widget, const PanelNode& node) {
    const QString accessible = QString::fromStdString(node.accessibilityName);
    if (widget->accessibleName() != accessible) widget->setAccessibleName(accessible);
    const QString identifier = QString::fromStdString(node.accessibilityIdentifier);
    if (widget->objectName() != identifier) widget->setObjectName(identifier);
    setProperty(widget, "accessibilityIdentifier", identifier.isEmpty() ? QVariant() : QVariant(identifier));
    setProperty(widget, "part", QString::fromStdString(node.part));
    setProperty(widget, "tag", node.tag >= 0 ? QVariant(node.tag) : QVariant());
  }

  // Dynamic properties are set only when they change (each change is an event).
  static void setProperty(QWidget* widget, const char* key, const QVariant& value) {
    if (widget->property(key) != value) widget->setProperty(key, value);
  }

  SceneView::SceneChild widgetFor(const PanelNode& node, SceneView* parent, const QRect& placed,
                                  const SceneView::SceneChild& previous, HoverCell* cell) {
    switch (node.kind) {
      case NodeKind::button: return button(node, parent, placed, previous);
      case NodeKind::scroll:
        return {scroll(node, parent, qobject_cast<SceneScrollArea*>(previous.widget), cell), nullptr};
      case NodeKind::cell: {
        auto* c = qobject_cast<HoverCell*>(previous.widget);
        if (!c) c = new HoverCell(parent);
        c->setImageSource(o_.images);
        c->shareStamps(stamps_);
        c->setBackground(QColor(0, 0, 0, 0), node.cornerRadius);
        c->setNormalColor(qtpanel::resolve(node.background, o_.light));
        c->setHoverColor(qtpanel::resolve(node.hoverBackground, o_.light));
        c->hoverEnabled = node.hoverEnabled;
        c->setAttribute(Qt::WA_Hover, node.hoverEnabled);
        c->hoverControls.clear();
        children(node, c, node.frame.height(), c, self(node));
        thumbnailActions(node, c);
        return {c, nullptr};
      }
      default: {
        auto* v = qobject_cast<SceneView*>(previous.widget);
        if (!v && spares_) {
          v = spares_->take(parent);
          // Shown with its parent, as a view made now.
          if (v && !parent->isVisible()) v->show();
        }
        if (!v) v = new SceneView(parent);
        v->setImageSource(o_.images);
        v->shareStamps(stamps_);
        v->setBackground(qtpanel::resolve(node.background, o_.light), node.cornerRadius);
        children(node, v, node.frame.height(), cell, self(node));
        return {v, nullptr};
      }
    }
  }

  // A leaf kind made a widget (it has a name or an animation): it paints itself.
  std::vector<PaintItem> self(const PanelNode& node) const {
    if (!paintsLeaf(node.kind)) return {};
    PaintItem item;
    item.kind = node.kind;
    item.rect = QRectF(0, 0, node.frame.width(), node.frame.height());
    if (node.children.empty()) item.text = node.text;
    item.textStyle = node.textStyle;
    item.textColor = qtpanel::resolve(node.textStyle.color, o_.light);
    item.image = node.image;
    return {std::move(item)};
  }

  SceneView::SceneChild button(const PanelNode& node, SceneView* parent, const QRect& placed,
                               const SceneView::SceneChild& previous) {
    ButtonSpec spec = node.button.value_or(ButtonSpec{});
    auto* button = qobject_cast<PanelButton*>(previous.widget);
    if (button)
      button->rebind(spec);
    else if (spec.action == ButtonAction::clickCombinedSearch)
      button = new SwitcherSearchButton(spec, o_.interaction, parent);
    else
      button = new SwitcherTargetButton(spec, o_.interaction, parent);
    button->setText(QString::fromStdString(node.text));
    button->setTitleStyle(node.textStyle, qtpanel::resolve(node.textStyle.color, o_.light),
                          qtpanel::resolve(node.background, o_.light), node.cornerRadius);
    SceneView::SceneChild out{button, previous.under};
    if (node.children.empty()) {
      if (out.under) {
        SceneView::SceneChild gone{nullptr, out.under};
        discard(gone);
        out.under = nullptr;
      }
      return out;
    }
    // Content drawn over the click target belongs under it, in a view.
    if (!out.under) {
      out.under = new SceneView(parent);
      out.under->setImageSource(o_.images);
      out.under->shareStamps(stamps_);
      out.under->setAttribute(Qt::WA_TransparentForMouseEvents, true);
      out.under->stackUnder(button);
      if (parent->isVisible()) pendingShow_.emplace_back(out.under);
    }
    if (out.under->geometry() != placed) out.under->setGeometry(placed);
    children(node, out.under, node.frame.height(), nullptr);
    return out;
  }

  // The hover-only action buttons of a window thumbnail, above the cell's
  // click target; the interaction decides which the row gets.
  void thumbnailActions(const PanelNode& node, HoverCell* cell) {
    std::vector<ThumbnailActionSpec> actions;
    if (node.thumbnailActions && o_.interaction)
      actions = o_.interaction->thumbnailActions(*node.thumbnailActions, node.frame.size);
    auto& buttons = cell->actionButtons;
    buttons.erase(std::remove_if(buttons.begin(), buttons.end(), [](const auto& b) { return b.isNull(); }),
                  buttons.end());
    for (size_t i = 0; i < actions.size(); ++i) {
      const ThumbnailActionSpec& action = actions[i];
      PanelButton* button = i < buttons.size() ? buttons[i].data() : nullptr;
      if (button) {
        button->rebind(action.button);
      } else {
        button = new SwitcherTargetButton(action.button, o_.interaction, cell);
        button->setVisible(false);
        buttons.emplace_back(button);
      }
      button->identifier = action.identifier;
      button->setText(QString::fromStdString(action.title));
      const TextStyle style{14, FontWeight::bold, {ColorRole::white, 1}, TextAlign::center, Truncation::none};
      button->setTitleStyle(style, qtpanel::resolve(style.color, o_.light),
                            qtpanel::resolve(Paint{ColorRole::black, 0.72}, o_.light), 11);
      const QRect placed = qtpanel::childRect(action.frame, node.frame.height()).toAlignedRect();
      if (button->geometry() != placed) button->setGeometry(placed);
      const QString accessible = QString::fromStdString(action.accessibilityLabel);
      if (button->accessibleName() != accessible) button->setAccessibleName(accessible);
      const QString identifier = QString::fromStdString(action.identifier);
      if (button->objectName() != identifier) button->setObjectName(identifier);
      setProperty(button, "part", QStringLiteral("thumbnailAction"));
      setProperty(button, "identifier", identifier);
      cell->hoverControls.emplace_back(button);
    }
    for (size_t i = actions.size(); i < buttons.size(); ++i) {
      SceneView::SceneChild gone{buttons[i].data(), nullptr};
      discard(gone);
    }
    if (buttons.size() > actions.size()) buttons.resize(actions.size());
  }

  // What a scroll area's document needs to make the widgets of nodes that
  // come into view later.
  struct ScrollContent {
    PanelNode node;
    SceneRenderOptions options;
    std::shared_ptr<ShapeStamps> stamps;
    std::shared_ptr<SpareViews> spares;
    QPointer<HoverCell> cell;
    double height = 0;
    bool followsPointer = true;
  };

  QScrollArea* scroll(const PanelNode& node, SceneView* parent, SceneScrollArea* area, HoverCell* cell) {
    SceneView* document = area ? qobject_cast<SceneView*>(area->widget()) : nullptr;
    const bool fresh = !area || !document;
    if (fresh) {
      if (area) {
        SceneView::SceneChild gone{area, nullptr};
        discard(gone);
      }
      area = new SceneScrollArea(parent);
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
      area->setWidgetResizable(false);
      document = new SceneView;
      document->setImageSource(o_.images);
      document->shareStamps(stamps_);
      document->setAutoFillBackground(false);
    }
    area->setVerticalScroller(node.verticalScroller);
    // The scroll bars are set below: what the last render left follows no scroll now.
    area->suspend();
    const Size doc = node.documentSize.width > 0 ? node.documentSize : node.frame.size;
    const QSize docPixels(static_cast<int>(std::lround(doc.width)), static_cast<int>(std::lround(doc.height)));
    if (document->size() != docPixels) document->resize(docPixels);
    const QSize framePixels(static_cast<int>(std::lround(node.frame.width())),
                            static_cast<int>(std::lround(node.frame.height())));
    // The document's origin is at its bottom left: a visible rectangle at y
    // leaves (doc height - y - visible height) above it.
    int top = std::max(0, static_cast<int>(std::lround(doc.height - node.scrollOffset.y - node.frame.height())));
    // Where the user scrolled stays while the selection and the rows do: a
    // refresh of the thumbnails does not pull the view back.
    if (!fresh && node.scrollAnchor && area->scrollAnchor() == node.scrollAnchor)
      top = std::clamp(area->verticalScrollBar()->value(), 0, std::max(0, docPixels.height() - framePixels.height()));
    area->setScrollAnchor(node.scrollAnchor);
    const int left = static_cast<int>(std::lround(node.scrollOffset.x));
    const QRect built = SceneScrollArea::builtRectAround(QRect(QPoint(left, top), framePixels), docPixels);
    children(node, document, doc.height, cell, {}, QRectF(built));
    if (fresh) {
      area->setWidget(document);
      document->setAutoFillBackground(false);  // setWidget turns it on
    }
    if (area->size() != framePixels) area->resize(framePixels);
    area->verticalScrollBar()->setValue(top);
    area->horizontalScrollBar()->setValue(left);
    const bool whole = std::all_of(node.children.begin(), node.children.end(), [&](const PanelNode& child) {
      return reaches(qtpanel::childRect(child.frame, doc.height), QRectF(built));
    });
    if (whole) {
      area->setBuilt(QRect(QPoint(0, 0), docPixels).united(built), nullptr);
      return area;
    }
    auto content = std::make_shared<const ScrollContent>(
        ScrollContent{node, o_, stamps_, spares_, cell, doc.height, followsPointer_});
    area->setBuilt(built, [area, content](const QRect& shown) {
      auto* view = qobject_cast<SceneView*>(area->widget());
      if (!view) return QRect();
      const QRect more = SceneScrollArea::builtRectAround(shown, view->size());
      Builder builder(content->options, content->stamps, content->spares, content->followsPointer);
      builder.children(content->node, view, content->height, content->cell, {}, QRectF(more));
      builder.showMade();
      return more;
    });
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
    // Once in, the widget paints directly again and later renders can take it over.
    QObject::connect(group, &QAbstractAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    group->start(QAbstractAnimation::DeleteWhenStopped);
  }

  const SceneRenderOptions& o_;
  std::shared_ptr<ShapeStamps> stamps_;
  std::shared_ptr<SpareViews> spares_;
  // Whether a node takes clicks or shows hover: enter and leave matter.
  bool followsPointer_;

 public:
  // Shows the widgets made inside shown views. While the pointer is over the
  // panel, the toolkit asks the display server where it is for each widget
  // shown or hidden, to send enter and leave events; that answer waits
  // behind whatever the server still has to do (a new outline). When nothing
  // follows the pointer each widget is shown without asking (the next motion
  // enters it); otherwise many are shown together by hiding their shown
  // common ancestor for the moment, which asks once.
  void showMade() {
    std::vector<QWidget*> made;
    for (auto& widget : pendingShow_)
      if (widget) made.push_back(widget);
    pendingShow_.clear();
    if (made.empty()) return;
    if (!followsPointer_) {
      QuietPointer quiet;
      for (QWidget* widget : made) widget->show();
      paintWithRender(made);
      return;
    }
    if (made.size() == 1) made.front()->show();
    if (made.size() < 2) {
      paintWithRender(made);
      return;
    }
    QWidget* common = made.front()->parentWidget();
    for (QWidget* widget : made)
      while (common && common != widget->parentWidget() && !common->isAncestorOf(widget))
        common = common->parentWidget();
    if (!common || common->isWindow()) {
      for (QWidget* widget : made) widget->show();
      paintWithRender(made);
      return;
    }
    common->hide();
    for (QWidget* widget : made) widget->show();
    common->show();
    paintWithRender({common});
  }

 private:
  // A widget shown posts its own repaint for a later turn: the render's paint
  // drew it already, and that repaint drew the whole of it again (on a panel
  // put away by then, too). Its area is marked now instead, for the render's
  // paint.
  static void paintWithRender(const std::vector<QWidget*>& shown) {
    for (QWidget* widget : shown) {
      if (!widget->isVisible()) continue;
      QCoreApplication::removePostedEvents(widget, QEvent::UpdateLater);
      for (QWidget* inner : widget->findChildren<QWidget*>())
        QCoreApplication::removePostedEvents(inner, QEvent::UpdateLater);
      widget->update();
    }
  }

 private:
  std::vector<QPointer<QWidget>> pendingShow_;
};

}  // namespace

GlassView::GlassView(QWidget* parent) : SceneView(parent) { cornerRadius_ = switcherBodyRadius; }

void GlassView::setStyle(const GlassStyle& style) {
  if (style_ == style) return;
  style_ = style;
  update();
}

void GlassView::setCornerRadius(double radius) {
  if (cornerRadius_ == radius) return;
  cornerRadius_ = radius;
  update();
}

void GlassView::setMaskPath(const std::optional<PanelPath>& path) {
  if (maskPath_ == path) return;
  maskPath_ = path;
  update();
}

void GlassView::paintEvent(QPaintEvent* event) {
  {
    QPainter p(this);
    glassTiles().paint(p, event->rect());
  }
  SceneView::paintEvent(event);
}

const GlassTiles& GlassView::glassTiles() {
  const QSize now = size();
  for (size_t i = 0; i < glassStamps_.size(); ++i) {
    const GlassStamp& stamp = glassStamps_[i];
    if (stamp.size != now || !(stamp.style == style_) || stamp.maskPath != maskPath_ ||
        stamp.cornerRadius != cornerRadius_)
      continue;
    if (i + 1 != glassStamps_.size()) std::swap(glassStamps_[i], glassStamps_.back());
    glassStamps_.back().painted = true;
    return glassStamps_.back().tiles;
  }
  QPainterPath outline;
  if (maskPath_) {
    outline = qtpanel::flippedPath(*maskPath_, height());
  } else {
    outline.addRoundedRect(QRectF(rect()), cornerRadius_, cornerRadius_);
  }
  const QColor fill = glassFill(style_);
  const QPen edge(style_.light ? QColor(0, 0, 0, 30) : QColor(255, 255, 255, 36), 1);
  // The edge as the stroke's outline, filled: the same pixels as stroking it.
  const QPainterPath edgeOutline = QPainterPathStroker(edge).createStroke(outline);
  if (glassStamps_.size() >= 2) glassStamps_.erase(glassStamps_.begin());
  ++madeGlass_;
  glassStamps_.push_back(
      GlassStamp{now, style_, maskPath_, cornerRadius_, GlassTiles(now, outline, fill, edgeOutline, edge.color())});
  return glassStamps_.back().tiles;
}

void GlassView::keepOnlyPaintedGlass() {
  std::erase_if(glassStamps_, [](const GlassStamp& stamp) { return !stamp.painted; });
  if (glassStamps_.empty()) std::vector<GlassStamp>().swap(glassStamps_);
  for (GlassStamp& stamp : glassStamps_) stamp.painted = false;
}

std::optional<PanelPath> sceneOutline(const PanelScene& scene) {
  if (!scene.notch) return std::nullopt;
  return switcherMask(scene.size, scene.notch->trayHeight, scene.notch->trayLeft, scene.notch->trayRight);
}

void updateScene(GlassView& glass, const PanelScene& scene, const SceneRenderOptions& options) {
  glass.setImageSource(options.images);
  glass.setStyle(options.glass);
  const QSize size(static_cast<int>(std::lround(scene.size.width)), static_cast<int>(std::lround(scene.size.height)));
  if (glass.size() != size) glass.resize(size);
  if (auto outline = sceneOutline(scene)) {
    glass.setCornerRadius(0);
    glass.setMaskPath(outline);
  } else {
    glass.setCornerRadius(scene.cornerRadius);
    glass.setMaskPath(std::nullopt);
  }
  const QString name = QString::fromStdString(scene.accessibilityName);
  if (glass.accessibleName() != name) glass.setAccessibleName(name);
  const QString identifier = QString::fromStdString(scene.accessibilityIdentifier);
  if (glass.objectName() != identifier) glass.setObjectName(identifier);
  const bool follows = followsPointer(scene.root);
  Builder builder(options, glass.stamps(), glass.spareViews(), follows);
  builder.children(scene.root, &glass, scene.size.height, nullptr);
  builder.showMade();
  if (follows) followRestingPointer(glass);
}

GlassView* renderScene(const PanelScene& scene, const SceneRenderOptions& options) {
  auto* glass = new GlassView;
  updateScene(*glass, scene, options);
  return glass;
}

}  // namespace velkor
