// The program's sidebar panel drawn off screen: with more rows than fit, each
// row's close mark lies beside the scroll bar, not under it, and a click on
// the mark closes that row's window; rows that come in later leave the rows
// already drawn standing.
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sidebar/qt/QtSidebarSurface.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

class SidebarSurfaceUiTest : public ::testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::qtApplication();
  }
};

TEST_P(SidebarSurfaceUiTest, CloseMarksStayClearOfTheScrollBar) {
  const int count = GetParam();
  std::vector<std::string> closed;
  SidebarGestures gestures;
  gestures.close = [&closed](const std::string& id) { closed.push_back(id); };
  QtSidebarSurface surface(gestures, {});
  SidebarScene scene;
  scene.closable = true;
  for (int i = 0; i < count; ++i) {
    SidebarWindowSnapshot row;
    row.id = "row" + std::to_string(i);
    row.application = "Editor";
    row.title = "Window " + std::to_string(i);
    row.minimized = false;
    scene.rows.push_back(row);
  }
  Screen screen;
  screen.frame = Rect{{0, 0}, {1280, 800}};
  screen.visibleFrame = screen.frame;
  screen.bounds = screen.frame;
  surface.render(scene, screen);
  surface.orderFront();
  QApplication::processEvents();

  auto* scroll = surface.findChild<QScrollArea*>();
  ASSERT_NE(scroll, nullptr);
  const bool overflows = scroll->verticalScrollBar()->isVisible();
  EXPECT_EQ(overflows, count == 40) << "rows: " << count;
  const QRect viewport(scroll->viewport()->mapTo(&surface, QPoint(0, 0)), scroll->viewport()->size());
  // The first row's mark, where the user sees it: 7 points in from the row's
  // right end, half its height down.
  QWidget* document = scroll->widget();
  ASSERT_NE(document, nullptr);
  QWidget* first = nullptr;
  for (QWidget* w : document->findChildren<QWidget*>())
    if (w->accessibleName().startsWith("Open Window 0 ")) first = w;
  ASSERT_NE(first, nullptr);
  const QRect row(first->mapTo(&surface, QPoint(0, 0)), first->size());
  EXPECT_TRUE(viewport.contains(row)) << "row " << row.x() << "+" << row.width() << " beyond the viewport "
                                      << viewport.x() << "+" << viewport.width();
  const QPoint mark = row.topLeft() + QPoint(row.width() - 18, row.height() / 2);
  QWidget* hit = surface.childAt(mark);
  ASSERT_NE(hit, nullptr);
  EXPECT_EQ(hit, first) << "the mark is under " << hit->metaObject()->className();
  const QPointF local = hit->mapFrom(&surface, mark);
  QMouseEvent press(QEvent::MouseButtonPress, local, hit->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
  QApplication::sendEvent(hit, &press);
  EXPECT_EQ(closed, std::vector<std::string>{"row0"});
  surface.orderOut();
}

// Fewer rows than fit, and more.
INSTANTIATE_TEST_SUITE_P(Rows, SidebarSurfaceUiTest, ::testing::Values(3, 40));

// Rows come in application by application, each at its application's rank:
// a row that shows the same keeps its widget where another application's rows
// come in above it, moved down, and one whose text changed is drawn anew.
TEST(SidebarSurfaceRowsUiTest, ARowThatShowsTheSameKeepsItsWidgetWhenRowsComeInAboveIt) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  test::qtApplication();
  QtSidebarSurface surface({}, {});
  auto row = [](const std::string& id, const std::string& application, const std::string& title) {
    SidebarWindowSnapshot made;
    made.id = id;
    made.application = application;
    made.title = title;
    made.minimized = false;
    return made;
  };
  Screen screen;
  screen.frame = Rect{{0, 0}, {1280, 800}};
  screen.visibleFrame = screen.frame;
  screen.bounds = screen.frame;
  auto widgetOf = [&surface](const QString& title) -> QWidget* {
    for (QWidget* w : surface.findChild<QScrollArea*>()->widget()->findChildren<QWidget*>())
      if (w->isVisible() && w->accessibleName().startsWith("Open " + title + " ")) return w;
    return nullptr;
  };
  SidebarScene scene;
  scene.rows = {row("m1", "Mail", "Inbox"), row("m2", "Mail", "Sent")};
  surface.render(scene, screen);
  surface.orderFront();
  QApplication::processEvents();
  QPointer<QWidget> inbox = widgetOf("Inbox");
  QPointer<QWidget> sent = widgetOf("Sent");
  ASSERT_TRUE(inbox && sent);
  const int step = sent->y() - inbox->y();
  ASSERT_GT(step, 0);

  scene.rows = {row("e1", "Editor", "Notes"), row("m1", "Mail", "Inbox"), row("m2", "Mail", "Sent (2)")};
  surface.render(scene, screen);
  QApplication::processEvents();
  EXPECT_EQ(widgetOf("Inbox"), inbox.data());
  ASSERT_TRUE(inbox);
  EXPECT_EQ(inbox->y(), step);
  ASSERT_NE(widgetOf("Notes"), nullptr);
  EXPECT_EQ(widgetOf("Notes")->y(), 0);
  ASSERT_NE(widgetOf("Sent (2)"), nullptr);
  EXPECT_NE(widgetOf("Sent (2)"), sent.data());
  EXPECT_EQ(widgetOf("Sent (2)")->y(), 2 * step);
  EXPECT_EQ(surface.drawnTitles(), (std::vector<std::string>{"Notes", "Inbox", "Sent (2)"}));
  surface.orderOut();
}

}  // namespace
}  // namespace velkor
