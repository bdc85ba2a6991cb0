#pragma once
// A desktop settings manager of the test's own: a window that owns the
// XSETTINGS selection, announces itself on the root window and carries one
// string setting in its settings property. Destroying it is the manager going.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/x11/XConnection.h"

namespace velkor::x11test {

// XSETTINGS data (least significant byte first) with one string setting.
std::string xsettingsWithString(const std::string& key, const std::string& value, uint32_t serial);

class TestSettingsManager {
 public:
  TestSettingsManager(std::string key, const std::string& value);
  ~TestSettingsManager();
  TestSettingsManager(const TestSettingsManager&) = delete;
  TestSettingsManager& operator=(const TestSettingsManager&) = delete;

  // A new value under the same key, with the next serial.
  void set(const std::string& value);
  // The window that owns the selection and carries the settings.
  uint32_t window() const { return window_; }

 private:
  std::shared_ptr<XConnection> x_;
  std::string key_;
  uint32_t window_ = 0;
  uint32_t serial_ = 0;
};

}  // namespace velkor::x11test
