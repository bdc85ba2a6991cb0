#include "panel/PanelAppearance.h"

#include <algorithm>
#include <cmath>

#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/SwitcherSettings.h"

namespace velkor {

namespace {

std::optional<PreferenceValue> entry(const std::optional<PreferenceValue::Dictionary>& config, const char* key) {
  if (!config) return std::nullopt;
  auto it = config->find(key);
  if (it == config->end()) return std::nullopt;
  return it->second;
}

// Clamps x into [low, high - extent], the lower bound last so that something
// larger than the range keeps its low edge on the range.
double clampInto(double candidate, double low, double high, double extent) {
  return std::max(low, std::min(candidate, high - extent));
}

}  // namespace

GlassStyle glassBackground(bool light, bool reduceTransparency) {
  GlassStyle style;
  style.light = light;
  style.material = light ? GlassStyle::Material::popover : GlassStyle::Material::hudWindow;
  style.blending = reduceTransparency ? GlassStyle::Blending::withinWindow : GlassStyle::Blending::behindWindow;
  if (reduceTransparency)
    style.opaqueBackground = light ? ThemeColor{0.96, 0.96, 0.97, 1} : ThemeColor{0.12, 0.12, 0.14, 1};
  return style;
}

Size trayPreviewPreset(const std::string& name, bool* found) {
  struct Preset {
    const char* name;
    Size size;
  };
  static constexpr Preset presets[] = {
      {"compact", {140, 76}}, {"standard", {174, 94}}, {"large", {220, 120}}, {"extraLarge", {260, 140}}};
  for (const auto& p : presets)
    if (name == p.name) {
      if (found) *found = true;
      return p.size;
    }
  if (found) *found = false;
  return {174, 94};
}

PanelAppearance::PanelAppearance(const Preferences& preferences, const PluginSettingsSource& plugins,
                                 std::function<bool(const std::string&)> featureEnabled, const Theme* theme)
    : preferences_(preferences), plugins_(plugins), featureEnabled_(std::move(featureEnabled)), theme_(theme) {}

PanelAppearance::PanelAppearance(const SwitcherSettings& settings, const PluginSettingsSource& plugins,
                                 const Theme* theme)
    : PanelAppearance(
          settings.preferences(), plugins, [&settings](const std::string& id) { return settings.featureEnabled(id); },
          theme) {}

std::optional<PreferenceValue::Dictionary> PanelAppearance::configuration(const std::string& feature) const {
  if (!featureEnabled_ || !featureEnabled_(feature)) return std::nullopt;
  auto config = plugins_.feature(feature);
  return config ? config : PreferenceValue::Dictionary{};
}

std::string PanelAppearance::listedString(const char* key, const char* configKey,
                                          std::initializer_list<const char*> values, const char* fallback) const {
  auto config = configuration(FeatureId::appearance);
  if (!config) return fallback;
  // A user default of the right kind wins, valid or not: an invalid one does
  // not fall back to the plugin's value.
  auto found = readString(preferences_.get(key));
  if (!found) found = readString(entry(config, configKey));
  if (!found) return fallback;
  for (const char* v : values)
    if (*found == v) return *found;
  return fallback;
}

bool PanelAppearance::numberFlag(const char* key, const char* feature, const char* configKey) const {
  auto config = configuration(feature);
  if (!config) return false;
  if (auto stored = readNumberAsBool(preferences_.get(key))) return *stored;
  return readBool(entry(config, configKey)).value_or(false);
}

std::string PanelAppearance::panelVerticalPosition() const {
  return listedString("appearance.panelPosition", "panelPosition", {"top", "center", "bottom"}, "center");
}

std::string PanelAppearance::switcherTheme() const {
  return listedString("appearance.theme", "theme", {"system", "light", "dark"}, "dark");
}

bool PanelAppearance::switcherUsesLightAppearance() const {
  auto theme = switcherTheme();
  if (theme == "light") return true;
  if (theme == "dark") return false;
  return theme_ && theme_->appearance() == Appearance::light;
}

bool PanelAppearance::autoSizeGrid() const {
  return numberFlag("appearance.autoSizeGrid", FeatureId::appearance, "autoSizeGrid");
}

bool PanelAppearance::moveToSwitcherDisplayEnabled() const {
  return numberFlag("display.moveToSwitcherDisplay", FeatureId::display, "moveToSwitcherDisplay");
}

Size PanelAppearance::trayPreviewSize() const {
  auto config = configuration(FeatureId::appearance);
  if (!config) return {174, 94};
  if (auto name = readString(preferences_.get("appearance.trayPreviewSize"))) {
    bool preset = false;
    Size size = trayPreviewPreset(*name, &preset);
    if (preset) return size;
  }
  double width = readDouble(entry(config, "previewWidth")).value_or(174);
  double height = readDouble(entry(config, "previewHeight")).value_or(94);
  width = std::isfinite(width) ? std::max(std::min(width, 260.0), 130.0) : 174;
  height = std::isfinite(height) ? std::max(std::min(height, 150.0), 70.0) : 94;
  return {width, height};
}

double PanelAppearance::animationDuration(bool reduceMotion) const {
  if (reduceMotion) return 0;
  auto config = configuration(FeatureId::appearance);
  if (!config) return 0.16;
  auto value = readDouble(entry(config, "animationDuration"));
  if (!value || !std::isfinite(*value)) return 0.16;
  return std::max(std::min(*value, 0.8), 0.0);
}

ThemeColor PanelAppearance::switcherTextColor() const {
  return switcherUsesLightAppearance() ? ThemeColor::black() : ThemeColor::white();
}

ThemeColor PanelAppearance::switcherHighlight(double alpha) const {
  return switcherUsesLightAppearance() ? ThemeColor::black(alpha) : ThemeColor::white(alpha);
}

ThemeColor PanelAppearance::cellHoverColor() const {
  return switcherUsesLightAppearance() ? ThemeColor::black(0.14) : ThemeColor::white(0.32);
}

GlassStyle PanelAppearance::switcherGlass(bool reduceTransparency) const {
  return glassBackground(switcherUsesLightAppearance(), reduceTransparency);
}

Point PanelAppearance::panelOrigin(const Rect& screen, Size size, bool leftAligned) const {
  return velkor::panelOrigin(screen, size, leftAligned, panelVerticalPosition());
}

Point PanelAppearance::resizedPanelOrigin(const Rect& screen, const Rect& old, Size size) const {
  return velkor::resizedPanelOrigin(screen, old, size, panelVerticalPosition());
}

Point panelOrigin(const Rect& screen, Size size, bool leftAligned, const std::string& position) {
  const double w = size.width, h = size.height;
  double x = leftAligned ? screen.minX() + 10 : screen.minX() + screen.width() / 2 - w / 2;
  double y;
  if (position == "top")
    y = screen.maxY() - h - 20;
  else if (position == "bottom")
    y = screen.minY() + 20;
  else
    y = screen.minY() + screen.height() / 2 - h / 2;
  return {clampInto(x, screen.minX(), screen.maxX(), w), clampInto(y, screen.minY(), screen.maxY(), h)};
}

Point resizedPanelOrigin(const Rect& screen, const Rect& old, Size size, const std::string& position) {
  const double w = size.width, h = size.height;
  double y = position == "bottom" ? old.minY() : old.maxY() - h;
  double x = old.minX() + old.width() / 2 - w / 2;
  return {clampInto(x, screen.minX(), screen.maxX(), w), clampInto(y, screen.minY(), screen.maxY(), h)};
}

}  // namespace velkor
