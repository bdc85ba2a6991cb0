/*
 * Builds XSETTINGS data by hand and serves it from a window on its own connection. Construction
 * stores the property before claiming the selection and announcing the owner, so a client that
 * reacts finds the settings in place. Each later change rewrites the whole property under a higher
 * serial.
 */
#include "x11/X11TestSettingsManager.h"

#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <utility>

#include "x11/X11TestSupport.h"

namespace velkor::x11test {

std::string xsettingsWithString(const std::string& key, const std::string& value, uint32_t serial) {
  std::string out = {0, 0, 0, 0};
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>(v >> (8 * i)));
  };
  // Fills up to a multiple of four: 5 bytes get 3 zeros, and the outer modulo gives 8 bytes none
  // instead of 4.
  auto padded = [&](const std::string& text) {
    out += text;
    out.append((4 - text.size() % 4) % 4, '\0');
  };
  u32(serial);
  u32(1);
  // Type 1 is a string. The high byte of the name length is fixed at 0, so the key must stay under
  // 256 bytes.
  out += {1, 0, static_cast<char>(key.size()), 0};
  padded(key);
  u32(serial);
  u32(static_cast<uint32_t>(value.size()));
  padded(value);
  return out;
}

TestSettingsManager::TestSettingsManager(std::string key, const std::string& value)
    : x_(connect()), key_(std::move(key)) {
  auto* c = x_->raw();
  window_ = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, window_, x_->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                    XCB_COPY_FROM_PARENT, 0, nullptr);
  set(value);
  xcb_set_selection_owner(c, window_, x_->atom(XAtom::_XSETTINGS_S0), XCB_CURRENT_TIME);
  xcb_client_message_event_t announce{};
  announce.response_type = XCB_CLIENT_MESSAGE;
  announce.format = 32;
  announce.window = x_->root();
  announce.type = x_->atom(XAtom::MANAGER);
  announce.data.data32[0] = XCB_CURRENT_TIME;
  announce.data.data32[1] = x_->atom(XAtom::_XSETTINGS_S0);
  announce.data.data32[2] = window_;
  xcb_send_event(c, 0, x_->root(), XCB_EVENT_MASK_STRUCTURE_NOTIFY, reinterpret_cast<const char*>(&announce));
  EXPECT_TRUE(x_->sync(x_->defaultDeadline()));
}

TestSettingsManager::~TestSettingsManager() {
  // The server drops the selection together with its owner window; the sync waits for it to get
  // that far.
  xcb_destroy_window(x_->raw(), window_);
  x_->sync(x_->defaultDeadline());
}

void TestSettingsManager::set(const std::string& value) {
  const std::string data = xsettingsWithString(key_, value, ++serial_);
  const xcb_atom_t atom = x_->atom(XAtom::_XSETTINGS_SETTINGS);
  xcb_change_property(x_->raw(), XCB_PROP_MODE_REPLACE, window_, atom, atom, 8, static_cast<uint32_t>(data.size()),
                      data.data());
  EXPECT_TRUE(x_->sync(x_->defaultDeadline()));
}

}  // namespace velkor::x11test
