// A render updates the panel's widget tree in place: whatever changed between
// two scenes (rows gone, titles, the selection, a new session, another
// layout), the updated tree is the tree a fresh render of the second scene
// makes, its buttons report the new rows and session, and a cell under the
// pointer keeps its hover. The panel's window keeps its height for lower
// content and shows only the content.
#include <QApplication>
#include <QCursor>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "LayoutFixture.h"
#include "panel/PanelLayouts.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelButtons.h"
#include "panel/PanelInteraction.h"
#include "panel/qt/PanelWindow.h"
#include "panel/qt/SceneRenderer.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Checks that updating a widget tree in place ends in the same state as rendering the new scene
// from nothing. Both trees are flattened to text, widget by widget and paint item by paint item,
// and the texts are compared. Layout inputs come from one session builder; after a test edits the
// rows, the lists that run parallel to them must be rebuilt before a scene is made. Further tests
// hold on to widgets across an update to check that they are reused, report the new rows and keep
// their hover state. The last test works on the panel window alone, without a scene.
class ReuseInteraction : public PanelInteraction {
 public:
  void buttonClicked(const ButtonSpec& spec) override { clicks.push_back(spec); }
  // Offers one action per tile, so a tile that asked has a single hover control, placed 6 from its
  // top and right edges.
  std::vector<ThumbnailActionSpec> thumbnailActions(const ThumbnailActionsHook& hook, const Size& cell) override {
    ButtonSpec button;
    button.tag = hook.index;
    button.session = session;
    return {{"\u00D7", "w", "Close row " + std::to_string(hook.index),
             Rect{{cell.width - 28, cell.height - 28}, {22, 22}}, button}};
  }
  Uuid session;
  std::vector<ButtonSpec> clicks;
};

// Counts the paint events of one window's widgets while it lives.
class PaintCounter : public QObject {
 public:
  // The filter sits on the application object because that sees the events of each widget,
  // including ones created later. The window comparison then picks out a single panel.
  explicit PaintCounter(QWidget* window) : window_(window) { qApp->installEventFilter(this); }
  // Removing the filter ends the count with the scope, so painting of trees made afterwards is not
  // included.
  ~PaintCounter() override { qApp->removeEventFilter(this); }
  bool eventFilter(QObject* object, QEvent* event) override {
    if (event->type() == QEvent::Paint && object->isWidgetType() && static_cast<QWidget*>(object)->window() == window_)
      ++paints;
    // Returning false passes each event on, so counting does not change what is painted.
    return false;
  }
  int paints = 0;

 private:
  QWidget* window_;
};

// The ARGB form keeps the alpha, so two colours that differ just in opacity give different text.
std::string colourText(const QColor& c) { return c.name(QColor::HexArgb).toStdString(); }

// Everything a render decides about a widget tree, in stacking order.
void describeTree(const QWidget* widget, std::ostringstream& out, int depth) {
  const QRect g = widget->geometry();
  // Indenting by depth makes nesting part of the text: the same widgets under different parents do
  // not compare equal.
  out << std::string(static_cast<size_t>(depth) * 2, ' ') << widget->metaObject()->className()
      << " part=" << widget->property("part").toString().toStdString()
      << " tag=" << widget->property("tag").toString().toStdString() << " id=" << widget->objectName().toStdString()
      << " name=" << widget->accessibleName().toStdString() << " at " << g.x() << "," << g.y() << " " << g.width()
      << "x" << g.height() << (widget->isHidden() ? " hidden" : "");
  if (auto* cell = qobject_cast<const HoverCell*>(widget))
    out << " normal=" << colourText(cell->normalColor()) << " hover=" << colourText(cell->hoverColor())
        << " hoverEnabled=" << cell->hoverEnabled << " controls=" << cell->hoverControls.size();
  if (auto* button = qobject_cast<const PanelButton*>(widget)) {
    out << " text=" << button->text().toStdString() << " action=" << static_cast<int>(button->spec().action)
        << " specTag=" << button->spec().tag << " session=" << button->spec().session.text()
        << " identifier=" << button->identifier.value_or("");
    // An unset binding prints as "-", so a button that lost its row or session in an update
    // differs from a bound one.
    if (auto* target = qobject_cast<const SwitcherTargetButton*>(widget))
      out << " bound=" << (target->boundItem ? target->boundItem->title : "-")
          << " boundSession=" << (target->boundSession ? target->boundSession->text() : "-");
  }
  if (auto* view = qobject_cast<const SceneView*>(widget))
    for (const PaintItem& item : view->paintItems())
      out << "\n"
          << std::string(static_cast<size_t>(depth) * 2 + 2, ' ') << "item " << static_cast<int>(item.kind) << " "
          << item.rect.x() << "," << item.rect.y() << " " << item.rect.width() << "x" << item.rect.height() << " '"
          << item.text << "' " << colourText(item.textColor) << " " << colourText(item.background)
          << " image=" << (item.image ? item.image->pid : 0);
  out << "\n";
  if (auto* area = qobject_cast<const QScrollArea*>(widget)) {
    // The scroll position is written out, so an update that leaves the panel scrolled differently
    // from a fresh render is caught.
    out << std::string(static_cast<size_t>(depth) * 2 + 2, ' ') << "scrolled " << area->verticalScrollBar()->value()
        << "," << area->horizontalScrollBar()->value() << "\n";
    if (area->widget()) describeTree(area->widget(), out, depth + 1);
    // Stops before the general walk, which would add Qt's own viewport and scroll bars and
    // describe the content a second time.
    return;
  }
  // Qt keeps child widgets in stacking order in this list, so a widget left above or below its
  // neighbours changes the text. Children that are not widgets are skipped by the cast.
  for (QObject* child : widget->children())
    if (auto* w = qobject_cast<QWidget*>(child)) describeTree(w, out, depth + 1);
}

// Starts the recursion at depth 0 and returns the whole text, so a failed comparison shows both
// trees in full.
std::string describeTree(const QWidget* root) {
  std::ostringstream out;
  describeTree(root, out, 0);
  return out.str();
}

class QtPanelReuseUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { test::qtApplication(); }

  // Three applications; the second has three windows.
  PanelLayoutInput session(bool persistent = false) {
    // Gives five rows: 0 "Files 1", 1 to 3 "Editor 1" to "Editor 3", 4 "Terminal 1". The selection
    // starts on row 1.
    PanelLayoutInput in;
    in.screen = Rect{{0, 0}, {1440, 875}};
    in.sessionID = interaction.session;
    in.sessionPersistent = persistent;
    const char* names[] = {"Files", "Editor", "Terminal"};
    for (int a = 0; a < 3; ++a) {
      auto app = test::fakeApp(101 + a, names[a]);
      const int windows = a == 1 ? 3 : 1;
      for (int w = 0; w < windows; ++w)
        in.items.push_back(test::windowRow(app, std::string(names[a]) + " " + std::to_string(w + 1),
                                           static_cast<uint32_t>((101 + a) * 10 + w)));
    }
    in.index = 1;
    finish(in);
    return in;
  }

  // Call this after any change to the items. With one of five rows erased, a stale visible list
  // would still name index 4 in a list of four, and the previews would have one entry too many. It
  // clears the indices first, so it can be called repeatedly.
  static void finish(PanelLayoutInput& in) {
    in.visibleIndices.clear();
    for (int i = 0; i < static_cast<int>(in.items.size()); ++i) in.visibleIndices.push_back(i);
    in.windowPreviews.assign(in.items.size(), std::nullopt);
    in.features.layouts = true;
    in.features.navigation = true;
  }

  // Each render and update gets the same settings and the same recorder, so two trees can differ
  // through their scenes alone.
  SceneRenderOptions options() {
    SceneRenderOptions o;
    o.interaction = &interaction;
    o.animate = false;
    return o;
  }

  static PanelScene sceneOf(const PanelLayoutInput& in) {
    auto scene = PanelLayouts::render(in);
    EXPECT_TRUE(scene);
    // On failure the test is marked as failed and goes on with an empty scene, so no empty
    // optional is dereferenced.
    return scene.value_or(PanelScene{});
  }

  // The second scene drawn over the first, and drawn afresh. The update is
  // painted once, by the paint that follows it at once (as a shown panel's
  // render asks for it): nothing of it is painted again later.
  void expectUpdateEqualsFresh(const PanelLayoutInput& first, const PanelLayoutInput& second, const std::string& what) {
    std::unique_ptr<GlassView> updated(renderScene(sceneOf(first), options()));
    // The first tree is shown and painted before the update, so that the update meets a live
    // window with nothing pending.
    updated->show();
    QApplication::processEvents();
    updateScene(*updated, sceneOf(second), options());
    // Delivers the repaint request queued for this window and nothing else. Any paint that the
    // update causes beyond it is still waiting when the counter starts.
    QCoreApplication::sendPostedEvents(updated.get(), QEvent::UpdateRequest);
    {
      // Created after the repaint above, so it sees only what comes later. One paint here means
      // the update was drawn in more than one pass.
      PaintCounter later(updated.get());
      QApplication::processEvents();
      EXPECT_EQ(later.paints, 0) << what;
    }
    std::unique_ptr<GlassView> fresh(renderScene(sceneOf(second), options()));
    // The new tree is shown and settled like the updated one, because visibility and layout are
    // part of the compared text.
    fresh->show();
    QApplication::processEvents();
    EXPECT_EQ(describeTree(updated.get()), describeTree(fresh.get())) << what;
  }

  ReuseInteraction interaction;
};

TEST_F(QtPanelReuseUiTest, AnUpdatedTreeIsTheTreeAFreshRenderMakes) {
  struct Change {
    const char* what;
    std::function<void(PanelLayoutInput&)> apply;
  };
  // Each change edits a copy of the five-row session. Erasing at 2 removes "Editor 2" from the
  // middle of its group, removing the last row takes "Terminal 1" and with it the whole
  // application, and inserting at the front shifts all the row numbers by one.
  const std::vector<Change> changes{
      {"the selection moves", [](PanelLayoutInput& in) { in.index = 3; }},
      {"a window closed", [](PanelLayoutInput& in) { in.items.erase(in.items.begin() + 2); }},
      {"the last window of an application closed", [](PanelLayoutInput& in) { in.items.pop_back(); }},
      {"a title changed", [](PanelLayoutInput& in) { in.items[2].title = "Editor renamed"; }},
      {"a new session", [](PanelLayoutInput& in) { in.sessionID = Uuid::random(); }},
      {"an application opened",
       [](PanelLayoutInput& in) {
         auto app = test::fakeApp(104, std::string("Viewer"));
         in.items.insert(in.items.begin(), test::windowRow(app, "Viewer 1", 1040));
       }},
      {"the windows list instead", [](PanelLayoutInput& in) { in.selectedLayout = "windows"; }},
      {"the grid instead", [](PanelLayoutInput& in) { in.selectedLayout = "grid"; }},
  };
  // Three layouts, with and without persistence, times eight changes make 48 pairs. Where the
  // change selects the layout already in use the two scenes have the same input, so an update
  // without any change is covered too.
  for (const char* layout : {"apps", "windows", "grid"})
    for (bool persistent : {false, true})
      for (const Change& change : changes) {
        PanelLayoutInput first = session(persistent);
        first.selectedLayout = layout;
        // Copied once the layout is set, so the two inputs share everything, the session id
        // included, except what the change touches.
        PanelLayoutInput second = first;
        change.apply(second);
        finish(second);
        if (second.index >= static_cast<int>(second.items.size())) second.index = 0;
        expectUpdateEqualsFresh(first, second,
                                std::string(change.what) + " (" + layout + (persistent ? ", persistent)" : ")"));
      }
}

// A session's first rows lack the window counts its completed rows show: the
// views that draw a count come back, inner views and all, rather than being
// made again, and the tree is still the one a fresh render makes.
TEST_F(QtPanelReuseUiTest, ViewsTakenOutComeBackWhenTheirRowsDo) {
  const PanelLayoutInput complete = session();
  PanelLayoutInput first = complete;
  // Removes rows 2 and 3, which leaves "Editor 1" as the application's one window.
  first.items.erase(first.items.begin() + 2, first.items.begin() + 4);  // Editor's count goes
  finish(first);
  std::unique_ptr<GlassView> panel(renderScene(sceneOf(complete), options()));
  panel->show();
  QApplication::processEvents();
  // The widget's name ends in the Editor's process id, 102.
  const QString count = QStringLiteral("velkor-window-count-102");
  // A QPointer turns null when its widget is deleted, so the later checks can tell a view that was
  // set aside from one that was destroyed.
  QPointer<QWidget> before = panel->findChild<QWidget*>(count);
  ASSERT_TRUE(before);
  QPointer<QWidget> badge = before->parentWidget();
  updateScene(*panel, sceneOf(first), options());
  QApplication::processEvents();
  // This says the count is no longer in the panel's tree; the widget itself may live on outside
  // it.
  EXPECT_FALSE(panel->findChild<QWidget*>(count));
  updateScene(*panel, sceneOf(complete), options());
  QApplication::processEvents();
  // Compares addresses, not contents: an equal but newly made view would fail.
  EXPECT_EQ(panel->findChild<QWidget*>(count), before.data());
  // The parent is compared as well, so the count has to return inside the same badge and not be
  // moved into a new one.
  EXPECT_TRUE(badge && before && before->parentWidget() == badge.data());
  EXPECT_TRUE(before && before->isVisible());
  std::unique_ptr<GlassView> fresh(renderScene(sceneOf(complete), options()));
  fresh->show();
  QApplication::processEvents();
  EXPECT_EQ(describeTree(panel.get()), describeTree(fresh.get()));
}

TEST_F(QtPanelReuseUiTest, AClosedWindowLeavesNoRowAndReusedButtonsReportTheNewRows) {
  PanelLayoutInput first = session(true);
  first.selectedLayout = "windows";
  std::unique_ptr<GlassView> glass(renderScene(sceneOf(first), options()));
  glass->show();
  QApplication::processEvents();

  PanelLayoutInput second = first;
  second.items.erase(second.items.begin() + 1);  // "Editor 1" closed
  // After the erase the rows are "Files 1", "Editor 2", "Editor 3", "Terminal 1", so index 1 now
  // names the old row 2.
  second.items[1].title = "Editor 2 renamed";
  second.sessionID = Uuid::random();
  finish(second);
  // No events are processed after this, so the checks below require the tree to be right as soon
  // as the update returns.
  updateScene(*glass, sceneOf(second), options());

  bool renamedDrawn = false;
  for (auto* view : glass->findChildren<SceneView*>())
    for (const PaintItem& item : view->paintItems()) {
      EXPECT_NE(item.text, "Editor 1") << "the closed window's row is still drawn";
      renamedDrawn = renamedDrawn || item.text == "Editor 2 renamed";
    }
  // The check in the loop would also pass on a tree that draws no text, so the new title has to be
  // found as well.
  EXPECT_TRUE(renamedDrawn);
  std::vector<SwitcherTargetButton*> rows;
  for (auto* button : glass->findChildren<SwitcherTargetButton*>()) {
    ASSERT_TRUE(button->boundItem);
    // Window 1020 is "Editor 1": process id 102 times ten, plus 0 for its first window.
    EXPECT_NE(button->boundItem->serverWindowID, std::optional<uint32_t>(1020u)) << "a button of the closed window";
    EXPECT_EQ(button->boundSession, std::optional<Uuid>(second.sessionID));
    EXPECT_EQ(button->spec().session, second.sessionID);
    // Action buttons carry an identifier and row buttons do not, so this keeps one button per row.
    if (button->spec().action == ButtonAction::clickWindow && !button->identifier) rows.push_back(button);
  }
  ASSERT_EQ(rows.size(), second.items.size());

  // A click on a kept button reports the row it shows now, in the new session.
  std::sort(rows.begin(), rows.end(), [](auto* a, auto* b) { return a->spec().tag < b->spec().tag; });
  rows[1]->click();
  ASSERT_EQ(interaction.clicks.size(), 1u);
  EXPECT_EQ(interaction.clicks[0].tag, 1);
  EXPECT_EQ(interaction.clicks[0].session, second.sessionID);
  ASSERT_TRUE(interaction.clicks[0].boundItem);
  EXPECT_EQ(interaction.clicks[0].boundItem->title, "Editor 2 renamed");
}

TEST_F(QtPanelReuseUiTest, ACellUnderThePointerKeepsItsHoverThroughAnUpdate) {
  PanelLayoutInput first = session(true);
  first.selectedLayout = "grid";
  std::unique_ptr<GlassView> glass(renderScene(sceneOf(first), options()));
  glass->show();
  QApplication::processEvents();
  HoverCell* hovered = nullptr;
  // Tag 4 is "Terminal 1", a row that the update below leaves alone.
  for (auto* cell : glass->findChildren<HoverCell*>())
    if (cell->hoverEnabled && cell->property("tag").toInt() == 4) hovered = cell;
  ASSERT_TRUE(hovered);
  // The pointer rests over it (an update reads where it is).
  QCursor::setPos(hovered->mapToGlobal(hovered->rect().center()));
  hovered->mouseEntered();
  ASSERT_TRUE(hovered->hovering());
  // Without this the loop over the controls would pass on a tile that has none.
  ASSERT_FALSE(hovered->hoverControls.empty());
  for (auto& control : hovered->hoverControls) EXPECT_TRUE(control->isVisible());

  // Another row's title and the selection change; the hovered tile stays.
  PanelLayoutInput second = first;
  second.items[0].title = "Files renamed";
  // Moves the selection from row 1 to row 2, so neither the old nor the new selected tile is the
  // hovered one.
  second.index = 2;
  updateScene(*glass, sceneOf(second), options());
  QPointer<HoverCell> kept = hovered;
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->property("tag").toInt(), 4);
  EXPECT_TRUE(kept->hovering());
  for (auto& control : kept->hoverControls) {
    ASSERT_TRUE(control);
    EXPECT_TRUE(control->isVisible()) << "a hover control hidden by the update";
  }
  // The other tiles show no hover controls.
  for (auto* cell : glass->findChildren<HoverCell*>())
    if (cell != kept)
      for (auto& control : cell->hoverControls) EXPECT_FALSE(control->isVisible());
}

// Coordinates have their origin at the bottom left of a 900-high screen. The first content runs
// from y = 400 to 700, the lower one from 560 to 700, so both have their top edge at 700. Each
// step sets the size, then the outline, then the origin if it moves.
TEST_F(QtPanelReuseUiTest, APanelWindowKeepsItsHeightForLowerContentAndShowsOnlyTheContent) {
  PanelWindow window(PanelWindowConfiguration::switcher());
  const ScreenSpace primary(Rect{{0, 0}, {1440, 900}});
  window.setContentSize({600, 300});
  window.setOutline(std::nullopt, 20);
  window.setFrameOrigin({100, 400}, primary);
  window.orderFront();
  const QPoint top = window.pos();

  // Lower content, top edge kept (as a render of the rows keeps it).
  window.setContentSize({600, 140});
  window.setOutline(std::nullopt, 20);
  window.setFrameOrigin({100, 560}, primary);
  EXPECT_EQ(window.size(), QSize(600, 300)) << "the window and its backing store keep their size";
  EXPECT_EQ(window.pos(), top);
  // The reported frame is that of the content, so it is 140 high although the widget behind it
  // still has 300.
  EXPECT_EQ(window.frame(), (Rect{{100, 560}, {600, 140}}));
  // The outline has a radius of 20, so the mask lacks its corners and just its bounding box can be
  // compared. With radius 0 below, the exact region can.
  EXPECT_EQ(window.mask().boundingRect(), QRect(0, 0, 600, 140)) << "the shape is the content's";
  EXPECT_TRUE(window.containsGlobal({400, 630}));
  // y = 500 lies inside the 300-high widget, which reaches down to 400, but under the content's
  // lower edge at 560.
  EXPECT_FALSE(window.containsGlobal({400, 500})) << "below the content is not the panel";
  window.setOutline(std::nullopt, 0);
  EXPECT_EQ(window.mask(), QRegion(0, 0, 600, 140));

  // Higher or wider content takes its own size; a window as high as its
  // content needs no shape.
  window.setContentSize({600, 320});
  window.setOutline(std::nullopt, 0);
  EXPECT_EQ(window.size(), QSize(600, 320));
  EXPECT_TRUE(window.mask().isEmpty());
  // A change of width ends the kept height: the window drops from 320 to 140 instead of masking
  // the rest.
  window.setContentSize({700, 140});
  window.setOutline(std::nullopt, 0);
  EXPECT_EQ(window.size(), QSize(700, 140));
  EXPECT_TRUE(window.mask().isEmpty());
  window.orderOut();
}

}  // namespace
}  // namespace velkor
