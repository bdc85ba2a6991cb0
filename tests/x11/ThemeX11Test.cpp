#include <gtest/gtest.h>

#include <atomic>
#include <memory>

#include "platform/x11/X11Theme.h"
#include "x11/X11TestSettingsManager.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(ThemeX11, FollowsTheSettingsManager) {
  MainQueue main;
  auto connection = connect();
  ASSERT_TRUE(connection);
  X11Theme theme(connection, main.post(), Appearance::light);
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

  // A new manager changes its settings while they are being read: the change
  // tells of itself as the manager's, not a stranger's, and is read too.
  std::atomic<uint32_t> watched{0};
  std::atomic<bool> changeArrived{false};
  const auto subscription = connection->subscribe([&](const xcb_generic_event_t& e) {
    // After the theme's own handler: it has seen the event once this has.
    if (XConnection::eventType(e) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t&>(e).window == watched.load())
      changeArrived = true;
  });
  bool changedInRead = false;
  theme.setAfterRead([&] {
    if (!manager || changedInRead) return;
    changedInRead = true;
    manager->set("Adwaita-dark");
    EXPECT_TRUE(waitUntil([&] { return changeArrived.load(); })) << "the change's event never came";
  });
  theme.setFallback(Appearance::light);
  manager = std::make_unique<TestSettingsManager>("Net/ThemeName", "Adwaita");
  watched = manager->window();
  EXPECT_TRUE(waitUntil([&] {
    main.drain();
    return changedInRead && theme.appearance() == Appearance::dark;
  })) << "the change made during the read is lost: "
      << (theme.appearance() == Appearance::dark ? "dark" : "light");
  theme.setAfterRead(nullptr);
  connection->unsubscribe(subscription);

  // A read the server does not answer in time (another client holds it)
  // says nothing of the manager: the settings held stay, and are read again.
  const int before = changes;
  auto busy = connect();
  ASSERT_TRUE(busy);
  xcb_grab_server(busy->raw());
  ASSERT_TRUE(busy->sync(busy->defaultDeadline()));
  theme.refresh();
  xcb_ungrab_server(busy->raw());
  ASSERT_TRUE(busy->sync(busy->defaultDeadline()));
  EXPECT_EQ(theme.appearance(), Appearance::dark) << "an unanswered read was taken for no manager";
  manager->set("Adwaita");
  EXPECT_TRUE(waitUntil([&] {
    main.drain();
    return theme.appearance() == Appearance::light;
  }));
  EXPECT_EQ(changes, before + 1);
}

}  // namespace
}  // namespace velkor
