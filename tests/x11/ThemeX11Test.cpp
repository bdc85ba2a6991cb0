#include <gtest/gtest.h>

#include <memory>

#include "platform/x11/X11Theme.h"
#include "x11/X11TestSettingsManager.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(ThemeX11, FollowsTheSettingsManager) {
  MainQueue main;
  X11Theme theme(connect(), main.post(), Appearance::light);
  EXPECT_EQ(theme.appearance(), Appearance::light);  // no manager: the fallback
  theme.setFallback(Appearance::dark);
  EXPECT_EQ(theme.appearance(), Appearance::dark);
  theme.setFallback(Appearance::light);
  int changes = 0;
  theme.setChangeHandler([&] { ++changes; });

  // A settings manager: owns the selection, announces itself, sets the property.
  auto manager = std::make_unique<TestSettingsManager>("Net/ThemeName", "Adwaita-dark");
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    return theme.appearance() == Appearance::dark;
  }));
  EXPECT_EQ(changes, 1);

  manager->set("Adwaita");
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    return theme.appearance() == Appearance::light;
  }));
  EXPECT_EQ(changes, 2);

  // The manager goes away: back to the fallback.
  theme.setFallback(Appearance::dark);
  EXPECT_EQ(changes, 2);  // the settings still say light
  manager.reset();
  ASSERT_TRUE(waitUntil([&] {
    main.drain();
    return theme.appearance() == Appearance::dark;
  }));
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace velkor
