#pragma once
// The switcher's appearance settings, the theme rules that turn them into
// colours and a glass background, and the placement of panels on a screen.
// Everything is read afresh at each call, so a changed setting shows at the
// next render.
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>

#include "foundation/Geometry.h"
#include "platform/Preferences.h"
#include "platform/Theme.h"
#include "settings/PluginSettingsSource.h"

namespace velkor {

class SwitcherSettings;

struct ThemeColor {
  double r = 0, g = 0, b = 0, a = 1;
  static ThemeColor white(double alpha = 1) { return {1, 1, 1, alpha}; }
  static ThemeColor black(double alpha = 1) { return {0, 0, 0, alpha}; }
  static ThemeColor clear() { return {0, 0, 0, 0}; }
  friend bool operator==(const ThemeColor&, const ThemeColor&) = default;
};

// The system's accessibility display options.
struct DisplayOptions {
  bool reduceMotion = false;
  bool reduceTransparency = false;
};

// How a glass background is drawn.
struct GlassStyle {
  enum class Material { popover = 6, hudWindow = 13 };
  enum class Blending { behindWindow = 0, withinWindow = 1 };
  bool light = false;
  Material material = Material::hudWindow;
  Blending blending = Blending::behindWindow;
  std::optional<ThemeColor> opaqueBackground;  // only when transparency is reduced
  friend bool operator==(const GlassStyle&, const GlassStyle&) = default;
};

GlassStyle glassBackground(bool light, bool reduceTransparency);

// Tray thumbnail presets.
Size trayPreviewPreset(const std::string& name, bool* found);

class PanelAppearance {
 public:
  // `featureEnabled` answers for a feature id; `plugins` gives a feature's
  // configuration; `theme` is the system appearance (none: light).
  PanelAppearance(const Preferences& preferences, const PluginSettingsSource& plugins,
                  std::function<bool(const std::string&)> featureEnabled, const Theme* theme);
  PanelAppearance(const SwitcherSettings& settings, const PluginSettingsSource& plugins, const Theme* theme);

  std::string panelVerticalPosition() const;
  std::string switcherTheme() const;
  bool switcherUsesLightAppearance() const;
  bool autoSizeGrid() const;
  Size trayPreviewSize() const;
  bool moveToSwitcherDisplayEnabled() const;
  // Duration of the tray's slide-in, in seconds.
  double animationDuration(bool reduceMotion) const;

  ThemeColor switcherTextColor() const;
  ThemeColor switcherHighlight(double alpha) const;
  ThemeColor cellHoverColor() const;
  GlassStyle switcherGlass(bool reduceTransparency) const;

  // Origin for a panel that is being shown.
  Point panelOrigin(const Rect& screen, Size size, bool leftAligned) const;
  // Origin for a visible panel with frame `old` that now gets `size`.
  Point resizedPanelOrigin(const Rect& screen, const Rect& old, Size size) const;

 private:
  std::optional<PreferenceValue::Dictionary> configuration(const std::string& feature) const;
  std::string listedString(const char* key, const char* configKey, std::initializer_list<const char*> values,
                           const char* fallback) const;
  bool numberFlag(const char* key, const char* feature, const char* configKey) const;

  const Preferences& preferences_;
  const PluginSettingsSource& plugins_;
  std::function<bool(const std::string&)> featureEnabled_;
  const Theme* theme_;
};

// The placement rules on their own, for a known vertical position.
Point panelOrigin(const Rect& screen, Size size, bool leftAligned, const std::string& position);
Point resizedPanelOrigin(const Rect& screen, const Rect& old, Size size, const std::string& position);

}  // namespace velkor
