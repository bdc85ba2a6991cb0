#pragma once
// Small stand-ins shared by the panel tests: plugin features and screens.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Screens.h"
#include "platform/Theme.h"
#include "settings/PluginSettingsSource.h"
#include "support/MapPluginSettings.h"

namespace velkor::testing {

class FakeScreens : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  Point pointerLocation() const override { return pointer; }
  std::vector<Screen> list;
  Point pointer;
};

class FakeTheme : public Theme {
 public:
  Appearance appearance() const override { return value; }
  Appearance value = Appearance::dark;
};

// A display `id` with the given global frame; the visible frame leaves 25
// points for a menu bar at the top.
inline Screen screen(uint32_t id, Rect frame, bool isMain = false) {
  Screen s;
  s.id = id;
  s.name = "Display " + std::to_string(id);
  s.displayIdentifier = "0000000" + std::to_string(id) + "-AAAA-BBBB-CCCC-DDDDDDDDDDDD";
  s.frame = frame;
  s.visibleFrame = Rect{frame.origin, {frame.width(), frame.height() - 25}};
  s.isMain = isMain;
  return s;
}

}  // namespace velkor::testing
