// The watch on the preferences file under Qt's loop: another program's edit,
// whether it renames a new file over the old one or rewrites it in place, is
// read once it is whole and announced; the program's own writes announce
// nothing further.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <filesystem>
#include <fstream>

#include "platform/qt/PreferencesFileWatch.h"
#include "panel/qt/QtMainLoop.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;
using V = PreferenceValue;

void application() { test::qtApplication(); }

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class PreferencesFileWatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    application();
    char pattern[] = "/tmp/velkor-watch-XXXXXX";
    folder = ::mkdtemp(pattern);
    file = folder / "Swivane" / "local.swivane.app.json";
    loop = std::make_unique<QtMainLoop>();
    preferences = std::make_unique<JsonFilePreferences>(file.string());
    preferences->set("kept", V(1));
    watch =
        std::make_unique<PreferencesFileWatch>(*preferences, *loop, [this](const std::vector<std::string>& changed) {
          ++applied;
          lastChanged = changed;
        });
  }
  void TearDown() override {
    watch.reset();
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }
  // Runs the loop until `applied` reaches `count` or two seconds pass.
  bool waitApplied(int count) {
    bool late = false;
    auto timer = loop->postAfter(2.0, [&] { late = true; });
    loop->runNested([&] { return applied >= count || late; });
    loop->cancel(timer);
    return applied >= count;
  }
  // Lets the loop run for a while (nothing is expected to happen).
  void idle(double seconds) {
    bool over = false;
    loop->postAfter(seconds, [&] { over = true; });
    loop->runNested([&] { return over; });
  }

  fs::path folder, file;
  std::unique_ptr<QtMainLoop> loop;
  std::unique_ptr<JsonFilePreferences> preferences;
  std::unique_ptr<PreferencesFileWatch> watch;
  int applied = 0;
  std::vector<std::string> lastChanged;
};

TEST_F(PreferencesFileWatchTest, EditsByAnotherProgramAreReadWhenWhole) {
  // Renamed over the old file, twice: the new file is watched again.
  for (int round = 1; round <= 2; ++round) {
    writeFile(folder / "edit.tmp", "{\"kept\": 1, \"round\": " + std::to_string(round) + "}");
    fs::rename(folder / "edit.tmp", file);
    ASSERT_TRUE(waitApplied(round)) << "round " << round;
    EXPECT_EQ(preferences->get("round"), V(round));
    EXPECT_EQ(lastChanged, std::vector<std::string>{"round"}) << "only the key that changed";
  }

  // Rewritten in place: a half-written file is left alone until it is whole.
  writeFile(file, "{\"kept\": 1, \"round\"");
  idle(0.4);
  EXPECT_EQ(applied, 2);
  // Left where it is; the program can say so before anything is written.
  EXPECT_EQ(preferences->status().problem, PreferencesProblem::editUnreadable);
  EXPECT_EQ(preferences->status().setAsidePath, "");
  writeFile(file, "{\"kept\": 1, \"round\": 3}");
  ASSERT_TRUE(waitApplied(3));
  EXPECT_EQ(preferences->get("round"), V(3));
  EXPECT_EQ(preferences->status().problem, PreferencesProblem::none);

  // The program's own write is read back unchanged: nothing to apply.
  preferences->set("own", V(true));
  idle(0.4);
  EXPECT_EQ(applied, 3);
}

}  // namespace
}  // namespace velkor
