#include "settings_window/PaneParts.h"

#include <algorithm>

#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QWidget>

#include "settings_window/UnfocusedWheelFilter.h"

namespace velkor::PaneParts {

namespace {

// Asks for the whole page: Qt's scroll area caps its wish at a few dozen
// lines, which would make the window smaller than it need be.
class PageScrollArea final : public QScrollArea {
 public:
  QSize sizeHint() const override {
    if (!widget()) return QScrollArea::sizeHint();
    const int frame = 2 * frameWidth();
    QSize hint = widget()->sizeHint().expandedTo(widget()->minimumSizeHint());
    // Wrapped text is as high as it needs at the page's width.
    if (widget()->hasHeightForWidth()) hint.setHeight(std::max(hint.height(), widget()->heightForWidth(hint.width())));
    return hint + QSize(frame, frame);
  }
};

// A column that starts at the top and is as high as its contents need at the
// width it gets. Qt's own top alignment gives a column the height it asks at
// its preferred width, so wrapped text in a narrower column (a small screen,
// a larger font) lost its last lines under the next widget.
template <class Layout>
class TopColumn final : public Layout {
 public:
  QSize maximumSize() const override { return {Layout::maximumSize().width(), QLAYOUTSIZE_MAX}; }
  void setGeometry(const QRect& r) override {
    const int needed = Layout::hasHeightForWidth() ? Layout::heightForWidth(r.width()) : Layout::sizeHint().height();
    Layout::setGeometry(QRect(r.topLeft(), QSize(r.width(), std::min(r.height(), needed))));
  }
};

}  // namespace

TwoColumns twoColumns(const char* title) {
  auto* page = new QWidget();
  auto* rows = new QVBoxLayout(page);
  rows->setContentsMargins(20, 16, 20, 16);
  rows->setSpacing(12);
  QLabel* heading = sectionTitle(page, title);
  rows->addWidget(heading);
  auto* columns = new QHBoxLayout();
  columns->setSpacing(24);
  auto* left = new TopColumn<QVBoxLayout>();
  left->setSpacing(10);
  auto* right = new TopColumn<QGridLayout>();
  right->setVerticalSpacing(10);
  columns->addLayout(left, 1);
  columns->addLayout(right, 1);
  rows->addLayout(columns);
  rows->addStretch(1);
  return {page, heading, left, right};
}

QLabel* label(QWidget* parent, const std::string& text) { return new QLabel(QString::fromStdString(text), parent); }

QLabel* sectionTitle(QWidget* parent, const char* text) {
  auto* l = label(parent, text);
  QFont font = l->font();
  font.setBold(true);
  font.setPixelSize(16);
  l->setFont(font);
  return l;
}

QLabel* wrapping(QWidget* parent, const std::string& text) {
  auto* l = label(parent, text);
  l->setWordWrap(true);
  l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  return l;
}

void secondaryColour(QLabel* l) {
  QPalette palette = l->palette();
  palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
  l->setPalette(palette);
}

void smallFont(QWidget* widget, int pixelSize) {
  QFont font = widget->font();
  font.setPixelSize(pixelSize);
  widget->setFont(font);
}

QLabel* smallNote(QWidget* parent, const std::string& text) {
  auto* l = wrapping(parent, text);
  smallFont(l, 11);
  secondaryColour(l);
  return l;
}

QPushButton* pushButton(QWidget* parent, const char* title) { return new QPushButton(title, parent); }

QScrollArea* scrolling(QWidget* page, const char* identifier) {
  auto* area = new PageScrollArea();
  area->setObjectName(identifier);
  area->setFrameShape(QFrame::NoFrame);
  area->setWidgetResizable(true);
  area->setWidget(page);
  UnfocusedWheelFilter::apply(*page);
  return area;
}

}  // namespace velkor::PaneParts
