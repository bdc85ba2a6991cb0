// The pointer resting over the panel as the session's list completes: in a
// session held with the keyboard (nothing in the panel takes clicks or shows
// hover) the widgets the completed list brings (the selection's window tray,
// the window counts) come without any enter or leave event, for each of which
// the toolkit asked the server where the pointer is, and the next pointer
// motion reaches the panel as before. A session that stays open follows the
// pointer as before: the tray's tiles highlight under it as it moves. And as
// the selection steps on under the pointer resting on the strip, the strip
// scrolls: the cell now under the pointer shows hover, and the one that was
// there shows it no more, on the screen too. Last, after the held sessions
// on the whole screen, a session opened backwards on a monitor narrower than
// the screen, right of another: from its first draw on, the selected last
// application is wholly in view on that monitor, drawn selected.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QScreen>
#include <QEvent>
#include <QScrollArea>
#include <QScrollBar>
#include <QWidget>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "core/Switcher.h"
#include "panel/qt/HoverCell.h"
#include "panel/qt/PanelWindow.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using x11test::PrivateHome;

// Enter and leave events the panel's widgets receive, and mouse moves.
class PointerEvents : public QObject {
 public:
  bool eventFilter(QObject* object, QEvent* event) override {
    const auto type = event->type();
    if (type != QEvent::Enter && type != QEvent::Leave && type != QEvent::MouseMove) return false;
    if (!object->isWidgetType() || !dynamic_cast<PanelWindow*>(static_cast<QWidget*>(object)->window())) return false;
    if (type == QEvent::MouseMove)
      ++moves;
    else
      ++crossings;
    return false;
  }
  int crossings = 0;
  int moves = 0;
};

// The cells of one part of the panel ("trayTile", "appCell") in view, left to right.
std::vector<HoverCell*> cellsInView(QWidget* glass, const char* part) {
  std::vector<HoverCell*> cells;
  if (!glass) return cells;
  for (auto* cell : glass->findChildren<HoverCell*>())
    if (cell->property("part").toString() == part && cell->isVisible() && !cell->visibleRegion().isEmpty())
      cells.push_back(cell);
  std::sort(cells.begin(), cells.end(),
            [](HoverCell* a, HoverCell* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
  return cells;
}

std::vector<HoverCell*> trayTiles(QWidget* glass) { return cellsInView(glass, "trayTile"); }
std::vector<HoverCell*> stripCells(QWidget* glass) { return cellsInView(glass, "appCell"); }

// How far the strip holding `cell` is scrolled.
int stripScroll(QWidget* cell) {
  for (QWidget* w = cell; w; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area->horizontalScrollBar()->value();
  return -1;
}

// The grey of a cell's own background as the screen shows it, in the band
// along its top above the icon and the badges, in the part in view; -1 for a
// cell too little in view.
int backgroundGrey(const QImage& screen, const HoverCell* cell) {
  const QRect shown = cell->visibleRegion().boundingRect();
  const int left = std::max(shown.left(), 16), right = std::min(shown.right(), cell->width() - 16);
  if (right - left < 8) return -1;
  const QPoint at = cell->mapToGlobal(QPoint((left + right) / 2, 3));
  return screen.valid(at) ? qGray(screen.pixel(at)) : -1;
}

// Whether the strip cell of row `index` is wholly in view on `monitor` and
// drawn as the selection, brighter than the other cells in view, in `pixels`
// (an image of the screen from `origin` on): "" when it is, else what is
// wrong.
std::string selectedCellShown(QWidget* glass, int index, const QRect& monitor, const QImage& pixels, QPoint origin) {
  if (!glass) return "no panel";
  HoverCell* selected = nullptr;
  for (auto* cell : glass->findChildren<HoverCell*>())
    if (cell->property("part").toString() == "appCell" && cell->property("tag") == QVariant(index)) selected = cell;
  if (!selected) return "no cell for the selected row " + std::to_string(index);
  const QRect shown = selected->visibleRegion().boundingRect();
  const QRect onScreen(selected->mapToGlobal(QPoint()), selected->size());
  if (shown != selected->rect() || !monitor.contains(onScreen))
    return "the selected cell is " + std::to_string(shown.width()) + " of its " + std::to_string(selected->width()) +
           " pixels in view, at x " + std::to_string(onScreen.x()) + " on a monitor from x " +
           std::to_string(monitor.x()) + " to " + std::to_string(monitor.right());
  const QImage shifted = pixels.copy(QRect(-origin, QGuiApplication::primaryScreen()->virtualGeometry().size()));
  const int selectedGrey = backgroundGrey(shifted, selected);
  int otherGrey = -1;
  for (HoverCell* cell : stripCells(glass))
    if (cell != selected) otherGrey = std::max(otherGrey, backgroundGrey(shifted, cell));
  if (selectedGrey <= otherGrey + 12)
    return "the selected cell drawn grey " + std::to_string(selectedGrey) + ", another one " +
           std::to_string(otherGrey);
  return "";
}

// The middle of the part of `widget` in view, on the screen.
QPoint middleInView(const QWidget* widget) {
  return widget->mapToGlobal(widget->visibleRegion().boundingRect().center());
}

// xdotool's closing round trip has the server move the pointer before it
// returns; its --sync wait for the motion timed out under load.
void movePointer(QPoint global) {
  x11test::runTool({"xdotool", "mousemove", std::to_string(global.x()), std::to_string(global.y())});
}

TEST(PanelPointerX11Test, TheCompletedRowsComeUnderTheRestingPointerWithoutCrossingsUnlessThePanelTakesClicks) {
  struct Case {
    const char* name;
    bool persistent;  // the session stays open and takes clicks and hover
  };
  // Six applications with two windows each: every selection has a tray, and
  // the strip is wide enough for both its tiles in view.
  std::vector<std::unique_ptr<x11test::TestClient>> clients;
  for (int a = 0; a < 6; ++a) {
    std::vector<std::string> args;
    for (int w = 0; w < 2; ++w)
      for (const std::string& arg : {std::string("--window"), std::string("--title"),
                                     "Application " + std::to_string(a) + " window " + std::to_string(w)})
        args.push_back(arg);
    clients.push_back(x11test::TestClient::start(args));
    ASSERT_TRUE(clients.back());
  }
  // Six more of one window each, listed after them, make the strip longer
  // than the screen is wide.
  for (int a = 0; a < 6; ++a) {
    clients.push_back(x11test::TestClient::start({"--window", "--title", "Single " + std::to_string(a)}));
    ASSERT_TRUE(clients.back());
  }
  for (const Case& c : {Case{"held with the keyboard", false}, Case{"stays open", true}}) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    if (c.persistent) {
      const std::filesystem::path folder = std::filesystem::path(std::getenv("XDG_CONFIG_HOME")) / "Swivane";
      std::filesystem::create_directories(folder);
      std::ofstream(folder / "local.swivane.app.json") << R"({"persistentSwitcher": true})";
    }
    auto app = SwivaneApplication::open({"Swivane"});
    ASSERT_TRUE(app);
    SwivaneApplication* program = app.get();
    PointerEvents events;
    qApp->installEventFilter(&events);
    auto* panel = dynamic_cast<QtSwitcherPanel*>(program->program().neighbours.panel);
    ASSERT_NE(panel, nullptr);
    auto glass = [&] { return panel->panel() ? panel->panel()->content() : nullptr; };

    // The panel maps under the pointer (the screen's middle, on the strip);
    // a session whose list completed before the toolkit saw the pointer
    // there does not count, and another one begins.
    const QPoint middle = QGuiApplication::primaryScreen()->geometry().center();
    int sessions = 0, counted = 0, crossingsAtCompletion = -1, crossingsWhileDrawn = 0;
    bool completing = false;
    auto previousHook = program->switcher()->onSessionComplete;
    program->switcher()->onSessionComplete = [&] {
      if (previousHook) previousHook();
      completing = events.crossings > 0;
      crossingsAtCompletion = events.crossings;
    };
    panel->onRowsRendered.add([&] {
      if (!completing || !program->switcher()->session().windowsLoaded) return;
      completing = false;
      ++counted;
      crossingsWhileDrawn += events.crossings - crossingsAtCompletion;
    });

    enum class Step { begin, open, ended, moved, firstTile, secondTile, restOnStrip, stepOn, narrow, narrowOpen, done };
    Step step = Step::begin;
    int movesBefore = 0;
    bool grabLeft = false, followed = false, firstHovered = false, secondHovered = false, firstLeft = false;
    // The pointer resting on the strip while the selection steps on.
    QPoint rest;
    QPointer<HoverCell> restedCell;
    QVariant restedTag;
    int restScroll = -1, stepsPressed = 0, indexAtPress = -1;
    bool restHovered = false, scrolled = false;
    std::string hoverAfterScroll, screenAfterScroll;
    // The session opened backwards on the narrow monitor: what its first draw
    // and its complete list show of the selection.
    const QRect narrow(800, 0, 480, 800);
    bool monitorsSet = false, watchFirstDraw = false, firstDrawn = false;
    std::string firstDraw, completeDraw;
    int completeTries = 0;
    panel->onRowsRendered.add([&] {
      if (!watchFirstDraw) return;
      watchFirstDraw = false;
      firstDrawn = true;
      QWidget* content = glass();
      if (!content) return;
      // What the panel draws now, before any later render of the session.
      firstDraw = selectedCellShown(content, program->switcher()->session().index, narrow, content->grab().toImage(),
                                    content->mapToGlobal(QPoint()));
    });
    auto begin = [&] {
      auto profiles = program->switcher()->configuredProfiles();
      ++sessions;
      return !profiles.empty() && program->switcher()->begin(profiles.front());
    };
    auto advance = [&] {
      switch (step) {
        case Step::begin:
          movePointer(middle);
          if (!begin()) {
            step = Step::done;
            return;
          }
          step = Step::open;
          return;
        case Step::open: {
          if (!program->switcher()->active() || !program->switcher()->session().windowsLoaded) return;
          panel->flushPendingDraw();
          if (counted == 0 && sessions < 5) {
            x11test::pressKey("Escape");
            step = Step::ended;
            return;
          }
          grabLeft = QWidget::mouseGrabber() != nullptr;
          // The next motion reaches the panel.
          movesBefore = events.moves;
          movePointer(middle + QPoint(4, 3));
          step = Step::moved;
          return;
        }
        case Step::ended:
          if (program->switcher()->active()) return;
          step = Step::begin;
          return;
        case Step::moved: {
          if (events.moves == movesBefore) return;
          followed = true;
          if (!c.persistent) {
            x11test::pressKey("Escape");
            step = Step::narrow;
            return;
          }
          // A moving pointer highlights the tile it is over, and only that one.
          // A render that comes while the tray still fades in makes the tray
          // anew, so its tiles are looked up again at each step.
          const auto tiles = trayTiles(glass());
          if (tiles.size() < 2) {
            x11test::pressKey("Escape");
            step = Step::done;
            return;
          }
          movePointer(middleInView(tiles[0]));
          step = Step::firstTile;
          return;
        }
        case Step::firstTile: {
          const auto tiles = trayTiles(glass());
          if (tiles.size() < 2 || !tiles[0]->hovering()) return;
          firstHovered = true;
          movePointer(middleInView(tiles[1]));
          step = Step::secondTile;
          return;
        }
        case Step::secondTile: {
          const auto tiles = trayTiles(glass());
          if (tiles.size() < 2 || !tiles[1]->hovering()) return;
          secondHovered = true;
          firstLeft = !tiles[0]->hovering();
          // Onto the strip's second cell in view, to rest there.
          const auto cells = stripCells(glass());
          if (cells.size() < 3) {
            x11test::pressKey("Escape");
            step = Step::done;
            return;
          }
          restedCell = cells[1];
          rest = middleInView(cells[1]);
          movePointer(rest);
          step = Step::restOnStrip;
          return;
        }
        case Step::restOnStrip: {
          if (!restedCell || !restedCell->hovering()) return;
          restHovered = true;
          restScroll = stripScroll(restedCell);
          restedTag = restedCell->property("tag");
          indexAtPress = program->switcher()->session().index;
          x11test::pressKey("Tab");
          ++stepsPressed;
          step = Step::stepOn;
          return;
        }
        case Step::stepOn: {
          panel->flushPendingDraw();
          const int index = program->switcher()->session().index;
          const auto cells = stripCells(glass());
          if (index == indexAtPress || cells.empty()) return;
          // The row of the cell the pointer is over now.
          QVariant under;
          for (HoverCell* cell : cells)
            if (cell->pointerIsInside(rest)) under = cell->property("tag");
          if (stripScroll(cells.front()) == restScroll || !under.isValid() || under == restedTag) {
            // Not scrolled from under the pointer yet: the next step.
            if (stepsPressed >= 30) {
              x11test::pressKey("Escape");
              step = Step::done;
              return;
            }
            indexAtPress = index;
            x11test::pressKey("Tab");
            ++stepsPressed;
            return;
          }
          scrolled = true;
          // Which cells in view show hover, by their state and on the screen
          // (once what changed is painted).
          QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
          const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
          int underGrey = -1, otherGrey = -1;
          for (HoverCell* cell : cells) {
            const bool under = cell->pointerIsInside(rest);
            if (cell->hovering() != under)
              hoverAfterScroll +=
                  under ? " the cell under the pointer shows no hover;" : " a cell away from the pointer shows hover;";
            const int grey = backgroundGrey(screen, cell);
            if (under)
              underGrey = grey;
            else
              otherGrey = std::max(otherGrey, grey);
          }
          // Hover is the brightest background there is; the selection's is darker.
          if (underGrey < 0 || underGrey <= otherGrey + 12)
            screenAfterScroll = "the cell under the pointer drawn grey " + std::to_string(underGrey) +
                                ", the brightest other one " + std::to_string(otherGrey);
          x11test::pressKey("Escape");
          step = Step::done;
          return;
        }
        case Step::narrow: {
          if (program->switcher()->active()) return;
          x11test::runTool({"xrandr", "--setmonitor", "VelkorPointerWide", "800/200x800/200+0+0", "screen"});
          x11test::runTool({"xrandr", "--setmonitor", "VelkorPointerNarrow", "480/120x800/200+800+0", "none"});
          monitorsSet = true;
          movePointer(narrow.center());
          auto profiles = program->switcher()->configuredProfiles();
          watchFirstDraw = true;
          if (profiles.empty() || !program->switcher()->begin(profiles.front(), SessionOpening{true})) {
            watchFirstDraw = false;
            step = Step::done;
            return;
          }
          step = Step::narrowOpen;
          return;
        }
        case Step::narrowOpen: {
          if (!program->switcher()->active() || !program->switcher()->session().windowsLoaded) return;
          panel->flushPendingDraw();
          QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateRequest);
          // The newly shown panel is painted once the server exposed it.
          QScreen* screen = QGuiApplication::screenAt(narrow.center());
          if (!screen) screen = QGuiApplication::primaryScreen();
          completeDraw = selectedCellShown(glass(), program->switcher()->session().index, narrow,
                                           screen->grabWindow(0).toImage(), screen->geometry().topLeft());
          if (!completeDraw.empty() && ++completeTries < 200) return;
          x11test::pressKey("Escape");
          step = Step::done;
          return;
        }
        case Step::done: return;
      }
    };
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::function<void()> poll = [&] {
      advance();
      if ((step == Step::done && !program->switcher()->active()) || std::chrono::steady_clock::now() > until)
        program->quit();
      else
        program->loop().postAfter(0.01, poll);
    };
    program->loop().post(poll);
    app->run();
    if (monitorsSet) {
      x11test::runTool({"xrandr", "--delmonitor", "VelkorPointerNarrow"});
      x11test::runTool({"xrandr", "--delmonitor", "VelkorPointerWide"});
    }
    qApp->removeEventFilter(&events);
    EXPECT_EQ(step, Step::done);
    EXPECT_GT(counted, 0) << "no session completed with the pointer seen over the panel (of " << sessions << ")";
    EXPECT_FALSE(grabLeft) << "a mouse grab outlived the panel's update";
    EXPECT_TRUE(followed) << "the pointer's next motion did not reach the panel";
    if (c.persistent) {
      EXPECT_TRUE(firstHovered);
      EXPECT_TRUE(secondHovered);
      EXPECT_TRUE(firstLeft);
      EXPECT_TRUE(restHovered) << "the cell under the resting pointer did not show hover";
      EXPECT_TRUE(scrolled) << "the strip did not scroll from under the pointer in " << stepsPressed << " steps";
      EXPECT_EQ(hoverAfterScroll, "");
      EXPECT_EQ(screenAfterScroll, "");
    } else {
      EXPECT_EQ(crossingsWhileDrawn, 0) << "the toolkit looked for the pointer as the completed rows came";
      EXPECT_TRUE(firstDrawn) << "no session opened backwards on the narrow monitor";
      EXPECT_EQ(firstDraw, "") << "its first draw";
      EXPECT_EQ(completeDraw, "") << "with its list complete";
    }
    app.reset();
  }
}

}  // namespace
}  // namespace velkor
