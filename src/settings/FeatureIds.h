#pragma once
// The ids of the plugin features the program itself consults: each names a
// feature's on/off switch ("plugin.<id>.enabled") and its configuration.
namespace velkor::FeatureId {

inline constexpr const char* appearance = "appearance";
inline constexpr const char* display = "display";
inline constexpr const char* fastSearch = "fast-search";
inline constexpr const char* favorites = "favorites";
inline constexpr const char* gestures = "gestures";
inline constexpr const char* groups = "groups";
inline constexpr const char* hotkeys = "hotkeys";
inline constexpr const char* layouts = "layouts";
inline constexpr const char* menuSwitcher = "menu-switcher";
inline constexpr const char* navigation = "navigation";
inline constexpr const char* quickLook = "quicklook";
inline constexpr const char* search = "search";
inline constexpr const char* shortcuts = "shortcuts";
inline constexpr const char* sidebar = "sidebar";
inline constexpr const char* windowActions = "window-actions";

}  // namespace velkor::FeatureId
