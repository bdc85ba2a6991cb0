#pragma once
// The XSETTINGS wire format (the _XSETTINGS_SETTINGS property of the settings
// manager's window) and what it says about the light/dark appearance.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "foundation/Result.h"
#include "platform/Theme.h"

namespace velkor {

struct XSettingsColor {
  uint16_t red = 0, green = 0, blue = 0, alpha = 0;
  friend bool operator==(const XSettingsColor&, const XSettingsColor&) = default;
};

using XSettingValue = std::variant<int32_t, std::string, XSettingsColor>;

struct XSettings {
  uint32_t serial = 0;
  std::map<std::string, XSettingValue> values;
};

enum class XSettingsError {
  truncated,        // a field runs past the end of the data
  badByteOrder,     // first byte neither 0 (LSB first) nor 1 (MSB first)
  badType,          // a setting type other than integer, string, colour
  tooManySettings,  // the count cannot fit in the data
};

Result<XSettings, XSettingsError> parseXSettings(std::string_view bytes);

// Dark when Gtk/ApplicationPreferDarkTheme is non-zero or Net/ThemeName holds
// "dark" (any case); light when a theme name is set otherwise; absent when the
// settings say nothing about it.
std::optional<Appearance> appearanceFromXSettings(const XSettings& settings);

// Net/IconThemeName when it is a non-empty string.
std::optional<std::string> iconThemeFromXSettings(const XSettings& settings);

}  // namespace velkor
