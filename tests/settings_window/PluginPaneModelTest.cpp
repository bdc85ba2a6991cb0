// The Plugins pane's figures and texts, and where windows are placed.
#include <gtest/gtest.h>

#include "settings_window/PluginPaneModel.h"
#include "settings_window/WindowPlacement.h"

namespace velkor {
namespace {

namespace M = PluginPaneModel;

TEST(PluginPaneModelTest, RowsCountFeaturesTheirSettingsAndActions) {
  struct Case {
    std::vector<std::string> features;
    int actions;
    int rows;
    double height;
  };
  // The sums are features, then each feature's settings, then actions. In the second case 3
  // features, one setting each for display and hotkeys, none for search and 2 actions make 7. In
  // the last, favorites adds no setting rows, so the closing 3 is the actions.
  const Case cases[] = {
      {{}, 0, 0, 240},
      // 7 rows still fill the list.
      {{"display", "hotkeys", "search"}, 2, 3 + 1 + 1 + 2, 240},
      // 12 rows: 30 × 12 + 8.
      {{"window-actions", "fast-search"}, 2, 2 + 5 + 3 + 2, 368},
      {{"appearance", "display", "hotkeys", "window-actions", "fast-search", "favorites"},
       3,
       6 + 6 + 1 + 1 + 5 + 3 + 3,
       30 * 25 + 8},
  };
  for (const auto& c : cases) {
    const int rows = M::rowCount(c.features, c.actions);
    EXPECT_EQ(rows, c.rows);
    // 240 is a minimum: 7 rows would need only 30 × 7 + 8 = 218, and an empty list gets the same
    // height.
    EXPECT_EQ(M::documentHeight(rows), c.height);
  }
  // 12 rows: a gap above the first, twelve rows less the gap of the last,
  // and the margin below.
  EXPECT_EQ(M::rowGap + 12 * M::rowHeight - M::rowGap + M::bottomMargin, 368);
}

TEST(PluginPaneModelTest, ActionTitlesSayWhyALetterDoesNotRun) {
  struct Case {
    const char* letter;
    // Filled by position. As the rows show, a false first fact suppresses any conflict, a false
    // second asks for a letter, the third names what already uses the letter, and the fourth must
    // be the script itself for the title to stay plain.
    M::ActionTitleFacts facts;
    const char* title;
  };
  // Where two reasons apply, one wins: the third row has no owner for its letter either but asks
  // for another letter, and the fourth reports Close window although tidy.js holds the letter.
  const Case cases[] = {
      {"t", {true, true, std::nullopt, "tidy.js"}, "tidy  \u00B7  T"},
      {"t", {false, true, "Close", std::nullopt}, "tidy  \u00B7  T"},
      {"tt", {true, false, std::nullopt, std::nullopt}, "tidy  \u00B7  TT  \u00B7  Choose a letter"},
      {"w", {true, true, "Close window", "tidy.js"}, "tidy  \u00B7  W  \u00B7  Used by Close window"},
      {"t", {true, true, std::nullopt, "other.js"}, "tidy  \u00B7  T  \u00B7  Shortcut in use"},
      {"t", {true, true, std::nullopt, std::nullopt}, "tidy  \u00B7  T  \u00B7  Shortcut in use"},
  };
  // The title drops the .js ending and shows the letter as a capital, although validShortcut()
  // takes "a" and refuses "A".
  for (const auto& c : cases) EXPECT_EQ(M::actionTitle("tidy.js", c.letter, c.facts), c.title);
  EXPECT_TRUE(M::validShortcut("a"));
  EXPECT_FALSE(M::validShortcut("A"));
  EXPECT_FALSE(M::validShortcut(""));
}

TEST(PluginPaneModelTest, StatusLineJoinsTheSetErrors) {
  EXPECT_EQ(M::statusLine({}).text, "Plugins reload automatically when files change.");
  EXPECT_FALSE(M::statusLine({}).error);
  auto line = M::statusLine({"Plugin folder is a link", "Profile 2 needs an id, modifiers, and a valid layout"});
  EXPECT_EQ(line.text,
            "Plugin error: Plugin folder is a link; Profile 2 needs an id, modifiers, and a valid layout. Other "
            "plugins remain active.");
  EXPECT_TRUE(line.error);
  // Messages with full stops of their own: one mark between two and before the line's end.
  line =
      M::statusLine({"zloop.js: Plugin took too long and was stopped; big.js: Plugin request is invalid or too large.",
                     "Profile one has a duplicate id or shortcut"});
  // Only the stop that ends the first message is dropped. The semicolon inside that message stays,
  // so semicolons in the line don't count the errors.
  EXPECT_EQ(line.text,
            "Plugin error: zloop.js: Plugin took too long and was stopped; big.js: Plugin request is invalid or too "
            "large; Profile one has a duplicate id or shortcut. Other plugins remain active.");
  line = M::statusLine({"zloop.js: Plugin took too long and was stopped."});
  EXPECT_EQ(line.text, "Plugin error: zloop.js: Plugin took too long and was stopped. Other plugins remain active.");
  // Every plugin refused (a folder others can change): no others remain active.
  EXPECT_EQ(M::statusLine({"plugin folder can be changed by other users"}, false).text,
            "Plugin error: plugin folder can be changed by other users.");
  // The second argument matters only when there are errors; without any, the usual text stays.
  EXPECT_EQ(M::statusLine({}, false).text, "Plugins reload automatically when files change.");
}

TEST(PluginPaneModelTest, ScrollComesBackWithinTheNewRange) {
  EXPECT_EQ(M::restoredScroll(std::nullopt, 800, 240), 0);
  EXPECT_EQ(M::restoredScroll(0.0, 800, 240), 0);
  // The range ends at document height less view height: 800 − 240 = 560, so 120 is kept, while 368
  // − 240 = 128 caps the 500 below.
  EXPECT_EQ(M::restoredScroll(120.0, 800, 240), 120);
  // Rows went away: the bottom end shows.
  EXPECT_EQ(M::restoredScroll(500.0, 368, 240), 128);
  // Clamping alone would turn infinity into 560, the bottom end; a value that isn't finite goes to
  // the top instead.
  EXPECT_EQ(M::restoredScroll(std::numeric_limits<double>::infinity(), 800, 240), 0);
}

TEST(WindowPlacementTest, CentresOnTheSwitchersScreenUnlessAnOpenWindowIsAlreadyThere) {
  const Rect visible{{1280, 0}, {1920, 1055}};
  using K = WindowPlacement::Kind;
  struct Case {
    const char* name;
    Rect frame;
    std::optional<Rect> visible;
    // True for a window being shown for the first time, which is placed even without a known
    // screen; an open one is then left alone.
    bool initially;
    K kind;
    Point origin;
  };
  // Centring adds half the spare room to the visible origin: (1920 − 850) / 2 = 535 and (1055 −
  // 365) / 2 = 345. For the 2000 × 1200 window both halves are negative and count as 0, which
  // keeps its origin at the corner of the visible area.
  const Case cases[] = {
      {"new window", {{0, 0}, {850, 365}}, visible, true, K::moveTo, {1280 + 535, 345}},
      {"open inside", {{1400, 100}, {850, 365}}, visible, false, K::leave, {}},
      {"open on another display", {{10, 100}, {850, 365}}, visible, false, K::moveTo, {1280 + 535, 345}},
      {"larger than the frame", {{0, 0}, {2000, 1200}}, visible, true, K::moveTo, {1280, 0}},
      {"no screen, new", {{0, 0}, {850, 365}}, std::nullopt, true, K::platformCentre, {}},
      {"no screen, open", {{0, 0}, {850, 365}}, std::nullopt, false, K::leave, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto placed = WindowPlacement::place(c.frame, c.visible, c.initially);
    EXPECT_EQ(placed.kind, c.kind);
    // The empty origins in the other rows are fillers and not expected values.
    if (c.kind == K::moveTo) EXPECT_EQ(placed.origin, c.origin);
  }
}

// Dialogs made in the screen's top-left coordinates go to the same place.
TEST(WindowPlacementTest, DialogsOfOtherPartsAreCentredInTheVisibleFrameFromTheTopLeft) {
  auto screenAt = [](double x) {
    Screen s;
    s.frame = {{x, 0}, {1280, 800}};
    s.visibleFrame = {{x, 0}, {1280, 775}};  // 25 points of menu bar at the top
    s.bounds = {{x, 0}, {1280, 800}};
    return s;
  };
  // Its frame and visible frame keep their defaults, so centring has to use the bounds: 2000 +
  // (1280 − 400) / 2 = 2440 and (800 − 200) / 2 = 300.
  Screen boundsOnly;
  boundsOnly.bounds = {{2000, 0}, {1280, 800}};
  struct Case {
    const char* name;
    Screen screen;
    Size size;
    Point topLeft;
  };
  // y counts down from the top, so the 25 points of menu bar are added to (775 − 200) / 2 = 287.5.
  // The 900-point dialog is taller than the 775 available and keeps its bottom edge in place, so
  // its top lands at −100, above the screen.
  const Case cases[] = {
      {"primary", screenAt(0), {400, 200}, {440, 25 + 287.5}},
      {"second display", screenAt(1280), {400, 200}, {1280 + 440, 25 + 287.5}},
      {"larger than the frame keeps to its lower left", screenAt(0), {1400, 900}, {0, 25 + 775 - 900}},
      {"known by its bounds only", boundsOnly, {400, 200}, {2440, 300}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(WindowPlacement::topLeftOn(c.screen, c.size), c.topLeft);
  }
}

}  // namespace
}  // namespace velkor
