/*
 * Checks how panel settings are resolved and how the panel's position and background are worked
 * out. The fixture holds stored preferences, plugin configurations and a fake theme; a test
 * changes these and then asks look() for a PanelAppearance over them. A setting counts only while
 * its feature is on, and then a stored value of the right kind goes before the feature's
 * configuration. The placement and glass tests at the end need no fixture, since they call free
 * functions with plain values.
 */
#include "panel/PanelAppearance.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "panel/PanelTestSupport.h"
#include "platform/sim/MemoryPreferences.h"

namespace velkor {
namespace {

using test::MapPluginSettings;
using testing::FakeTheme;

class PanelAppearanceTest : public ::testing::Test {
 protected:
  // Builds a new object on each call, so an expectation reflects what the fixture holds at that
  // moment.
  PanelAppearance look() {
    return PanelAppearance(
        prefs, plugins,
        [this](const std::string& id) {
          // A feature is on when it is loaded and no stored boolean false turns it off. A missing
          // value, or one of another kind, leaves it on.
          if (!plugins.feature(id)) return false;
          auto v = prefs.get("plugin." + id + ".enabled");
          return !(v && v->getIf<bool>() && !*v->getIf<bool>());
        },
        &theme);
  }
  // Loads the feature, replacing any earlier configuration. With an empty dictionary the feature
  // is still loaded, which is enough for stored preferences to count.
  void appearanceFeature(PreferenceValue::Dictionary config = {}) {
    plugins.features["appearance"] = std::move(config);
  }

  MemoryPreferences prefs;
  MapPluginSettings plugins;
  FakeTheme theme;
};

TEST_F(PanelAppearanceTest, FeatureOffGivesTheDefaultsWhateverIsStored) {
  prefs.set("appearance.panelPosition", "top");
  prefs.set("appearance.theme", "light");
  prefs.set("appearance.autoSizeGrid", int64_t{1});
  prefs.set("appearance.trayPreviewSize", "large");
  auto a = look();
  EXPECT_EQ(a.panelVerticalPosition(), "center");
  EXPECT_EQ(a.switcherTheme(), "dark");
  EXPECT_FALSE(a.autoSizeGrid());
  EXPECT_EQ(a.trayPreviewSize(), (Size{174, 94}));
  // A loaded but switched-off feature counts as off too.
  appearanceFeature({{"panelPosition", "top"}});
  // The same key the predicate in look() puts together from the feature's id.
  prefs.set("plugin.appearance.enabled", false);
  EXPECT_EQ(look().panelVerticalPosition(), "center");
}

TEST_F(PanelAppearanceTest, StringSettingsValidateWithoutFallingBackToTheConfiguration) {
  appearanceFeature({{"panelPosition", "top"}, {"theme", "light"}});
  EXPECT_EQ(look().panelVerticalPosition(), "top");  // configuration when no user default
  EXPECT_EQ(look().switcherTheme(), "light");
  // An unknown string still counts as a stored value, so the result is the default "center" and
  // not the configured "top".
  prefs.set("appearance.panelPosition", "middle");
  EXPECT_EQ(look().panelVerticalPosition(), "center");
  prefs.set("appearance.panelPosition", "bottom");
  EXPECT_EQ(look().panelVerticalPosition(), "bottom");
  // A user default of the wrong kind is absent: the configuration applies.
  prefs.set("appearance.theme", int64_t{3});
  EXPECT_EQ(look().switcherTheme(), "light");
}

TEST_F(PanelAppearanceTest, ThemeSystemFollowsTheSystemAppearance) {
  appearanceFeature();
  prefs.set("appearance.theme", "system");
  theme.value = Appearance::dark;
  EXPECT_FALSE(look().switcherUsesLightAppearance());
  EXPECT_EQ(look().switcherTextColor(), ThemeColor::white());
  // The hover colour changes in strength as well as in hue, 0.32 white on dark against 0.14 black
  // on light, while switcherHighlight keeps the strength it is given.
  EXPECT_EQ(look().cellHoverColor(), ThemeColor::white(0.32));
  theme.value = Appearance::light;
  EXPECT_TRUE(look().switcherUsesLightAppearance());
  EXPECT_EQ(look().switcherHighlight(0.2), ThemeColor::black(0.2));
  EXPECT_EQ(look().cellHoverColor(), ThemeColor::black(0.14));
}

TEST_F(PanelAppearanceTest, TrayPreviewSizeTable) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::optional<std::string> stored;
    PreferenceValue::Dictionary config;
    bool feature;
    Size expected;
  };
  // A known preset wins outright. Otherwise width and height are resolved separately: the
  // configured 400 by 50 becomes 260 by 70, since width is held to 130 through 260 and height is
  // at least 70. A missing or non-finite number falls back to its own default, 174 or 94, and is
  // not clamped: infinity gives 174, not 260.
  const Case cases[] = {
      {"preset", "compact", {}, true, {140, 76}},
      {"extra large", "extraLarge", {}, true, {260, 140}},
      {"preset beats custom", "large", {{"previewWidth", 400.0}, {"previewHeight", 50.0}}, true, {220, 120}},
      {"no preset: clamped custom", "huge", {{"previewWidth", 400.0}, {"previewHeight", 50.0}}, true, {260, 70}},
      {"no preset, no width", "huge", {{"previewHeight", 100.0}}, true, {174, 100}},
      {"no user default: custom", std::nullopt, {{"previewWidth", int64_t{150}}}, true, {150, 94}},
      {"non-finite", "huge", {{"previewWidth", inf}, {"previewHeight", -inf}}, true, {174, 94}},
      {"small values raised", "huge", {{"previewWidth", 10.0}, {"previewHeight", 10.0}}, true, {130, 70}},
      {"feature off", "large", {}, false, {174, 94}},
  };
  for (const auto& c : cases) {
    // The fixture lives through the whole loop, so the previous case's preset and feature have to
    // go first; otherwise "no user default" would still see "huge".
    prefs.remove("appearance.trayPreviewSize");
    plugins.features.clear();
    if (c.stored) prefs.set("appearance.trayPreviewSize", *c.stored);
    if (c.feature) appearanceFeature(c.config);
    EXPECT_EQ(look().trayPreviewSize(), c.expected) << c.name;
  }
}

TEST_F(PanelAppearanceTest, NumberFlagsReadNumbersAsBooleans) {
  EXPECT_FALSE(look().moveToSwitcherDisplayEnabled());
  // This flag belongs to the "display" feature, so loading "appearance" would not turn it on.
  plugins.features["display"] = {{"moveToSwitcherDisplay", true}};
  EXPECT_TRUE(look().moveToSwitcherDisplayEnabled());
  // The stored zero reads as false and overrides the configured true.
  prefs.set("display.moveToSwitcherDisplay", int64_t{0});
  EXPECT_FALSE(look().moveToSwitcherDisplayEnabled());
  appearanceFeature();
  prefs.set("appearance.autoSizeGrid", 1.0);
  EXPECT_TRUE(look().autoSizeGrid());
}

TEST_F(PanelAppearanceTest, AnimationDurationClamps) {
  const double nan = std::nan("");
  EXPECT_EQ(look().animationDuration(false), 0.16);  // feature off
  struct Case {
    std::optional<PreferenceValue> configured;
    bool reduceMotion;
    double expected;
  };
  // Durations are held to 0 through 0.8 seconds. NaN, text and a missing value give the default
  // 0.16, whereas a configured integer 0 is a real value and stays 0. Reduced motion gives 0 even
  // where 2.0 is configured.
  const Case cases[] = {
      {PreferenceValue(2.0), false, 0.8},  {PreferenceValue(-1.0), false, 0.0},
      {PreferenceValue(0.3), false, 0.3},  {PreferenceValue(2.0), true, 0.0},
      {PreferenceValue(nan), false, 0.16}, {PreferenceValue("fast"), false, 0.16},
      {std::nullopt, false, 0.16},         {PreferenceValue(int64_t{0}), false, 0.0},
  };
  for (const auto& c : cases) {
    PreferenceValue::Dictionary config;
    // The key is left out for nullopt, so that case tests a missing setting in a loaded feature.
    if (c.configured) config.emplace("animationDuration", *c.configured);
    appearanceFeature(config);
    EXPECT_DOUBLE_EQ(look().animationDuration(c.reduceMotion), c.expected);
  }
}

TEST(PanelPlacementTest, OriginsTable) {
  const Rect frame{{0, 0}, {1440, 875}};
  struct Case {
    const char* name;
    Size size;
    bool leftAligned;
    const char* position;
    Point expected;
  };
  // The y axis points up: "top" leaves 20 points above the panel, 875 - 200 - 20 = 655, and
  // "bottom" starts at 20. Centring gives (1440 - 600) / 2 = 420 and (875 - 200) / 2 = 337.5. A
  // panel larger than the frame starts at the frame's origin: 1500 wide would centre at -30 but
  // gets 0.
  const Case cases[] = {
      {"center", {600, 200}, false, "center", {420, 337.5}},
      {"top", {600, 200}, false, "top", {420, 655}},
      {"bottom", {600, 200}, false, "bottom", {420, 20}},
      {"left aligned sidebar", {320, 600}, true, "center", {10, 137.5}},
      {"wider than the frame", {1500, 200}, false, "center", {0, 337.5}},
      {"taller than the frame", {600, 1000}, false, "top", {420, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(panelOrigin(frame, c.size, c.leftAligned, c.position), c.expected) << c.name;
  // A 900-point panel on an 800-point frame sits at the frame's left edge.
  EXPECT_EQ(panelOrigin(Rect{{100, 0}, {800, 600}}, {900, 100}, false, "center").x, 100);
}

TEST(PanelPlacementTest, ResizedPanelKeepsItsAnchorEdgeAndCentre) {
  const Rect frame{{0, 0}, {1440, 875}};
  const Rect old{{420, 500}, {600, 200}};  // top edge 700, centre 720
  // The horizontal centre stays put, 720 - 800 / 2 = 320, and so does the top edge, 700 - 300 =
  // 400. "center" also holds the top edge, so the panel grows downwards.
  EXPECT_EQ(resizedPanelOrigin(frame, old, {800, 300}, "top"), (Point{320, 400}));
  EXPECT_EQ(resizedPanelOrigin(frame, old, {800, 300}, "center"), (Point{320, 400}));
  // Here the bottom edge stays at 500 and the panel grows upwards. In the clamped case below, the
  // centre 1200 would give x = 800, but the frame allows at most 1440 - 800 = 640, and y is
  // lowered from 700 to 875 - 300 = 575.
  EXPECT_EQ(resizedPanelOrigin(frame, old, {800, 300}, "bottom"), (Point{320, 500}));
  // Clamped into the frame.
  EXPECT_EQ(resizedPanelOrigin(frame, Rect{{1000, 700}, {400, 170}}, {800, 300}, "bottom"), (Point{640, 575}));
}

TEST(GlassBackgroundTest, MaterialBlendingAndOpaqueColour) {
  // The first argument selects light over dark and the second asks for an opaque colour; without
  // it opaqueBackground stays empty.
  auto darkClear = glassBackground(false, false);
  EXPECT_EQ(darkClear.material, GlassStyle::Material::hudWindow);
  EXPECT_EQ(darkClear.blending, GlassStyle::Blending::behindWindow);
  EXPECT_FALSE(darkClear.opaqueBackground);
  auto lightReduced = glassBackground(true, true);
  EXPECT_EQ(lightReduced.material, GlassStyle::Material::popover);
  EXPECT_EQ(lightReduced.blending, GlassStyle::Blending::withinWindow);
  EXPECT_EQ(lightReduced.opaqueBackground, (ThemeColor{0.96, 0.96, 0.97, 1}));
  EXPECT_EQ(glassBackground(false, true).opaqueBackground, (ThemeColor{0.12, 0.12, 0.14, 1}));
}

}  // namespace
}  // namespace velkor
