// The program draws the panel's text once while idle after start, so the
// first sessions find the fonts loaded; a session that begins first is not
// held up by it.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "app/SwivaneApplication.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

class PrivateSettings {
 public:
  PrivateSettings() {
    std::string pattern = (std::filesystem::temp_directory_path() / "velkor-warm-XXXXXX").string();
    if (::mkdtemp(pattern.data())) folder_ = pattern;
    ::setenv("XDG_CONFIG_HOME", (folder_ / "config").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (folder_ / "data").c_str(), 1);
  }
  ~PrivateSettings() {
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::filesystem::path folder_;
};

TEST(PanelTextWarmUpX11Test, RunsOnceIdleAfterStartAndNeverInASession) {
  struct Case {
    const char* name;
    bool sessionFirst;  // a session begins before the loop first runs
    bool warmed;
  };
  for (const Case& c : {Case{"idle after start", false, true}, Case{"a session came first", true, false}}) {
    SCOPED_TRACE(c.name);
    PrivateSettings settings;
    auto app = SwivaneApplication::open({"Swivane"});
    ASSERT_TRUE(app);
    SwivaneApplication* program = app.get();
    if (c.sessionFirst) {
      auto profiles = app->switcher()->configuredProfiles();
      ASSERT_FALSE(profiles.empty());
      ASSERT_TRUE(app->switcher()->begin(profiles.front(), false, false, false, false));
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
