#include <gtest/gtest.h>

#include "platform/x11/X11Theme.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// XSETTINGS data (LSB first) with one Net/ThemeName string.
std::string themeSettings(const std::string& theme, uint32_t serial) {
  std::string out = {0, 0, 0, 0};
  auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i))); };
  auto padded = [&](const std::string& s) { out += s; out.append((4 - s.size() % 4) % 4, '\0'); };
  u32(serial);
  u32(1);
  out += {1, 0, 13, 0};
  padded("Net/ThemeName");
  u32(0);
  u32(static_cast<uint32_t>(theme.size()));
  padded(theme);
  return out;
}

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
  auto manager = connect();
  auto* c = manager->raw();
  xcb_window_t window = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window, manager->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  auto settingsAtom = manager->atom(XAtom::_XSETTINGS_SETTINGS);
  auto setTheme = [&](const std::string& name, uint32_t serial) {
    std::string data = themeSettings(name, serial);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, window, settingsAtom, settingsAtom, 8,
                        static_cast<uint32_t>(data.size()), data.data());
  };
  setTheme("Adwaita-dark", 1);
  xcb_set_selection_owner(c, window, manager->atom(XAtom::_XSETTINGS_S0), XCB_CURRENT_TIME);
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = manager->root();
  announce.type = manager->atom(XAtom::MANAGER);
  announce.data.data32[0] = XCB_CURRENT_TIME;
  announce.data.data32[1] = manager->atom(XAtom::_XSETTINGS_S0);
  announce.data.data32[2] = window;
  xcb_send_event(c, 0, manager->root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
  ASSERT_TRUE(manager->sync(manager->defaultDeadline()));
  ASSERT_TRUE(waitUntil([&] { main.drain(); return theme.appearance() == Appearance::dark; }));
  EXPECT_EQ(changes, 1);

  setTheme("Adwaita", 2);
  ASSERT_TRUE(manager->sync(manager->defaultDeadline()));
  ASSERT_TRUE(waitUntil([&] { main.drain(); return theme.appearance() == Appearance::light; }));
  EXPECT_EQ(changes, 2);

  // The manager goes away: back to the fallback.
  theme.setFallback(Appearance::dark);
  EXPECT_EQ(changes, 2);  // the settings still say light
  xcb_destroy_window(c, window);
  ASSERT_TRUE(manager->sync(manager->defaultDeadline()));
  ASSERT_TRUE(waitUntil([&] { main.drain(); return theme.appearance() == Appearance::dark; }));
  EXPECT_EQ(changes, 3);
}

}  // namespace
}  // namespace velkor
