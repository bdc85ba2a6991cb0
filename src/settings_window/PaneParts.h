#pragma once
// The pieces every pane of the settings window is made of: a page of two
// columns under a section title, and its labels, notes and buttons. Qt's
// layouts place them; nothing here knows a coordinate.
#include <string>

class QFont;
class QGridLayout;
class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QWidget;

namespace velkor::PaneParts {

// A page: the section title over a left column and a right grid, both
// starting at the top; space left over goes below them.
struct TwoColumns {
  QWidget* page;
  QLabel* title;
  QVBoxLayout* left;
  QGridLayout* right;
};
// Widgets made before the page keep their place in the tab order: make them
// as children of `page` in that order, then put them in the columns.
TwoColumns twoColumns(const char* title);

QLabel* label(QWidget* parent, const std::string& text);
QLabel* sectionTitle(QWidget* parent, const char* text);
// A label that wraps within its column, its text at the top.
QLabel* wrapping(QWidget* parent, const std::string& text);
// Wrapping, smaller and in the secondary colour.
QLabel* smallNote(QWidget* parent, const std::string& text);
void secondaryColour(QLabel* label);
void smallFont(QWidget* widget, int pixelSize);
QPushButton* pushButton(QWidget* parent, const char* title);

// The page in a frameless scroll area: a window smaller than the page (on a
// small screen) scrolls it instead of cutting it off. A wheel over a value
// control the user has not focused scrolls too (UnfocusedWheelFilter).
QScrollArea* scrolling(QWidget* page, const char* identifier);

}  // namespace velkor::PaneParts
