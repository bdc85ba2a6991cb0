// The program draws the panel's text once while idle after start, so the
// first sessions find the fonts loaded; a session that begins first is not
// held up by it.
#include <gtest/gtest.h>

#include "app/SwivaneApplication.h"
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
    bool warmed = false, active = false;
    // Posted after start: it runs after the warm-up's turn.
    app->loop().post([&] {
      warmed = program->panelTextWarmed();
      active = program->switcher()->active();
      program->quit();
    });
    app->run();
    EXPECT_EQ(warmed, c.warmed);
    EXPECT_EQ(active, c.sessionFirst);
    app.reset();
  }
}

}  // namespace
}  // namespace velkor
