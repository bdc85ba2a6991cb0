// The application over a user-defaults file with a value it cannot represent:
// the other settings apply, the file as it was is copied aside, and the
// program says so once on standard error and in a status toast.
#include <stdlib.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/SwivaneApplication.h"
#include "platform/linux/JsonFilePreferences.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

std::string contents(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(SwivaneSettingsFileTest, AnUnreadableValueKeepsTheOtherSettingsAndIsReportedOnce) {
  std::string pattern = (fs::temp_directory_path() / "velkor-settings-XXXXXX").string();
  ASSERT_TRUE(::mkdtemp(pattern.data()));
  const fs::path home = pattern;
  const fs::path folder = home / "config" / "Swivane";
  fs::create_directories(folder);
  ::setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
  ::setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
  const std::string original =
      "{\"switcherProfiles\": [{\"id\": \"primary\", \"modifiers\": [\"command\"], \"key\": \"tab\", "
      "\"layout\": \"default\"}, {\"id\": \"mine\", \"modifiers\": [\"control\"], \"key\": \"tab\", "
      "\"layout\": \"windows\"}],\n \"lastSeen\": 1e400}\n";
  std::ofstream(folder / "local.swivane.app.json", std::ios::binary) << original;

  ::testing::internal::CaptureStderr();
  auto app = SwivaneApplication::open({"Swivane"});
  const std::string errors = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(app);


  fs::path copy;
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.path().filename().string().find(".unreadable-") != std::string::npos) copy = entry.path();
  ASSERT_FALSE(copy.empty()) << "the file as it was is copied aside";
  EXPECT_EQ(contents(copy), original);
  const std::string line = "Swivane: Some settings couldn’t be read and use their defaults (\"lastSeen\"). "
                           "The file as it was is kept at " + copy.string() + ".\n";
  EXPECT_EQ(x11test::withoutNoTrayLine(errors), line) << "said once, naming the key and the copy";

  app.reset();
  // The readable keys are still there for the next start, the unreadable one
  // in the copy.
  JsonFilePreferences after((folder / "local.swivane.app.json").string());
  auto profiles = after.get("switcherProfiles");
  ASSERT_TRUE(profiles);
  ASSERT_TRUE(profiles->getIf<PreferenceValue::Array>());
  EXPECT_EQ(profiles->getIf<PreferenceValue::Array>()->size(), 2u);
  std::error_code ignored;
  fs::remove_all(home, ignored);
}

}  // namespace
}  // namespace velkor
