// The program draws the panel's text once while idle after start, so the
// first sessions find the fonts loaded, makes the panel's window (unmapped)
// at the largest size the layout draws with its backing store touched, so the
// first session paints into memory already mapped in, and reads the window
// list whole once, so the first session asks only about windows that changed
// since; then it lays out and paints the first session's view unseen, so that
// session paints from the glass made then; a session that begins first is not
// held up by any of them.
#include <gtest/gtest.h>

#include <QBackingStore>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "panel/qt/SceneRenderer.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using x11test::PrivateHome;

// This process's resident shared memory (the backing stores' segments), in kB.
long residentSharedKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("RssShmem:", 0) == 0) return std::stol(line.substr(9));
  return -1;
}

TEST(PanelTextWarmUpX11Test, RunsOnceIdleAfterStartAndNeverInASession) {
  struct Case {
    const char* name;
    bool sessionFirst;  // a session begins before the loop first runs
    bool warmed;
  };
  // Applications enough for a panel as wide as the screen allows.
  std::vector<std::unique_ptr<x11test::TestClient>> clients;
  for (int i = 0; i < 10; ++i) {
    clients.push_back(x11test::TestClient::start({"--window", "--title", "Application " + std::to_string(i)}));
    ASSERT_TRUE(clients.back());
  }
  for (const Case& c : {Case{"idle after start", false, true}, Case{"a session came first", true, false}}) {
    SCOPED_TRACE(c.name);
    PrivateHome home;
    auto app = SwivaneApplication::open({"Swivane"});
    ASSERT_TRUE(app);
    SwivaneApplication* program = app.get();
    if (c.sessionFirst) {
      auto profiles = app->switcher()->configuredProfiles();
      ASSERT_FALSE(profiles.empty());
      ASSERT_TRUE(app->switcher()->begin(profiles.front()));
    }
    bool warmed = false, active = false, listRead = false, windowMadeUnmapped = false;
    QSize prepared, storeSize, sceneSize, sessionSize, sessionStoreSize;
    long sharedKiB = -1;
    bool sessionBegun = false, sessionMeasured = false, sceneKept = true;
    const auto rehearsalDeadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    // Posted after start: it runs after the warm-up's turn.
    app->loop().post([&] {
      warmed = program->panelTextWarmed();
      active = program->switcher()->active();
      auto* panel = dynamic_cast<QtSwitcherPanel*>(program->program().neighbours.panel);
      ASSERT_NE(panel, nullptr);
      windowMadeUnmapped = panel->panel() && panel->panel()->internalWinId() != 0 && !panel->panel()->isVisible();
      if (!windowMadeUnmapped) return;
      prepared = panel->panel()->size();
      storeSize = panel->panel()->backingStore() ? panel->panel()->backingStore()->size() : QSize();
      sharedKiB = residentSharedKiB();
    });
    // Once the list was read, the first view is rehearsed unseen; then the
    // first session begins. Its panel is as wide and lower: it keeps the
    // window and the store made while idle, and paints from the glass made
    // by the rehearsal.
    bool rehearsed = false, rehearsalUnseen = false;
    size_t rehearsedGlass = 0;
    int glassMadeBefore = -1, glassMadeAfter = -1;
    auto beginSession = [&] {
      if (sessionBegun || !windowMadeUnmapped) return;
      auto* panel = dynamic_cast<QtSwitcherPanel*>(program->program().neighbours.panel);
      rehearsed = program->firstViewRehearsed();
      if (!rehearsed && std::chrono::steady_clock::now() < rehearsalDeadline) return;
      rehearsalUnseen = !panel->panel()->isVisible() && panel->rebuildCount() == 0;
      if (auto* glass = qobject_cast<GlassView*>(panel->panel()->content())) {
        rehearsedGlass = glass->keptGlass();
        glassMadeBefore = glass->madeGlass();
      }
      auto profiles = program->switcher()->configuredProfiles();
      ASSERT_FALSE(profiles.empty());
      sessionBegun = program->switcher()->begin(profiles.front());
    };
    // Once the session's list is complete and drawn; then Escape ends it.
    bool escaped = false;
    auto measureSession = [&] {
      auto* panel = dynamic_cast<QtSwitcherPanel*>(program->program().neighbours.panel);
      if (!sessionBegun || sessionMeasured) return;
      if (escaped) {
        if (program->switcher()->active()) return;
        // Its rows' scene does not outlive the session.
        sceneKept = panel->lastScene().has_value();
        sessionMeasured = true;
        return;
      }
      if (!program->switcher()->session().windowsLoaded) return;
      panel->flushPendingDraw();
      if (panel->lastScene())
        sceneSize =
            QSize(static_cast<int>(panel->lastScene()->size.width), static_cast<int>(panel->lastScene()->size.height));
      sessionSize = panel->panel()->size();
      if (auto* glass = qobject_cast<GlassView*>(panel->panel()->content())) glassMadeAfter = glass->madeGlass();
      sessionStoreSize = panel->panel()->backingStore()->size();
      x11test::pressKey("Escape");
      escaped = true;
    };
    // The window list is read on a pool thread: its end is awaited (not
    // when nothing was started).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> poll = [&] {
      listRead = program->windowListWarmed();
      beginSession();
      measureSession();
      if ((listRead && sessionMeasured) || !c.warmed || std::chrono::steady_clock::now() > until)
        program->quit();
      else
        program->loop().postAfter(0.01, poll);
    };
    app->loop().post(poll);
    app->run();
    EXPECT_EQ(warmed, c.warmed);
    EXPECT_EQ(listRead, c.warmed);
    EXPECT_EQ(windowMadeUnmapped, c.warmed);
    EXPECT_EQ(active, c.sessionFirst);
    EXPECT_EQ(sessionMeasured, c.warmed);
    EXPECT_EQ(program->firstViewRehearsed(), c.warmed);
    if (c.warmed) {
      EXPECT_TRUE(rehearsed) << "the first view is rehearsed before the first session";
      EXPECT_TRUE(rehearsalUnseen) << "nothing of it is shown";
      EXPECT_GT(rehearsedGlass, 0u) << "the first view's glass is made";
      EXPECT_EQ(glassMadeAfter, glassMadeBefore) << "the first session paints from the rehearsal's glass";
      // As wide as the screen leaves room for, and its pixels already resident.
      EXPECT_GT(prepared.width(), 220);
      EXPECT_GT(prepared.height(), 0);
      EXPECT_EQ(storeSize, prepared);
      EXPECT_GE(sharedKiB, static_cast<long>(prepared.width()) * prepared.height() * 4 / 1024);
      EXPECT_EQ(sceneSize.width(), prepared.width());
      EXPECT_LE(sceneSize.height(), prepared.height());
      EXPECT_EQ(sessionSize, prepared);
      EXPECT_EQ(sessionStoreSize, prepared);
      EXPECT_FALSE(sceneKept);
    }
    app.reset();
  }
}

}  // namespace
}  // namespace velkor
