// The program draws the panel's text once while idle after start, so the
// first sessions find the fonts loaded, makes the panel's window (unmapped),
// and reads the window list whole once, so the first session asks only about
// windows that changed since; a session that begins first is not held up by
// any of them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "app/SwivaneApplication.h"
#include "app/SwivaneProgram.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using x11test::PrivateHome;

TEST(PanelTextWarmUpX11Test, RunsOnceIdleAfterStartAndNeverInASession) {
  struct Case {
    const char* name;
    bool sessionFirst;  // a session begins before the loop first runs
    bool warmed;
  };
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
    // Posted after start: it runs after the warm-up's turn.
    app->loop().post([&] {
      warmed = program->panelTextWarmed();
      active = program->switcher()->active();
      auto* panel = dynamic_cast<QtSwitcherPanel*>(program->program().neighbours.panel);
      ASSERT_NE(panel, nullptr);
      windowMadeUnmapped = panel->panel() && panel->panel()->internalWinId() != 0 && !panel->panel()->isVisible();
    });
    // The window list is read on a pool thread: its end is awaited (not
    // when nothing was started).
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::function<void()> poll = [&] {
      listRead = program->windowListWarmed();
      if (listRead || !c.warmed || std::chrono::steady_clock::now() > until)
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
    app.reset();
  }
}

}  // namespace
}  // namespace velkor
