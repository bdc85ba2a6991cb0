// The pointer resting over the panel as the session's list completes: in a
// session held with the keyboard (nothing in the panel takes clicks or shows
// hover) the widgets the completed list brings (the selection's window tray,
// the window counts) come without any enter or leave event, for each of which
// the toolkit asked the server where the pointer is, and the next pointer
// motion reaches the panel as before. A session that stays open follows the
// pointer as before: the tray's tiles highlight under it as it moves.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QEvent>
#include <QScrollArea>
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

// The tray's tiles in view, left to right.
std::vector<HoverCell*> trayTiles(QWidget* glass) {
  std::vector<HoverCell*> tiles;
  if (!glass) return tiles;
  for (auto* cell : glass->findChildren<HoverCell*>())
    if (cell->property("part").toString() == "trayTile" && cell->isVisible() && !cell->visibleRegion().isEmpty())
      tiles.push_back(cell);
  std::sort(tiles.begin(), tiles.end(),
            [](HoverCell* a, HoverCell* b) { return a->mapToGlobal(QPoint()).x() < b->mapToGlobal(QPoint()).x(); });
  return tiles;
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

    enum class Step { begin, open, ended, moved, firstTile, secondTile, done };
    Step step = Step::begin;
    int movesBefore = 0;
    bool grabLeft = false, followed = false, firstHovered = false, secondHovered = false, firstLeft = false;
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
            step = Step::done;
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
    qApp->removeEventFilter(&events);
    EXPECT_EQ(step, Step::done);
    EXPECT_GT(counted, 0) << "no session completed with the pointer seen over the panel (of " << sessions << ")";
    EXPECT_FALSE(grabLeft) << "a mouse grab outlived the panel's update";
    EXPECT_TRUE(followed) << "the pointer's next motion did not reach the panel";
    if (c.persistent) {
      EXPECT_TRUE(firstHovered);
      EXPECT_TRUE(secondHovered);
      EXPECT_TRUE(firstLeft);
    } else {
      EXPECT_EQ(crossingsWhileDrawn, 0) << "the toolkit looked for the pointer as the completed rows came";
    }
    app.reset();
  }
}

}  // namespace
}  // namespace velkor
