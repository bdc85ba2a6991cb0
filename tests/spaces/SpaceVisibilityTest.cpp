#include "spaces/SpaceVisibility.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "spaces/RectValidity.h"

// Rows name only the fields they know; the rest keep their defaults on purpose.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace velkor {
namespace {

using namespace SpaceVisibility;

constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

Rect visibleRect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

std::string describe(const Decision& d) {
  const char* kinds[] = {"include", "exclude", "undecided", "unavailable"};
  std::string s = kinds[static_cast<int>(d.kind)];
  if (d.reason) s += std::string("(") + reasonName(*d.reason) + ")";
  return s;
}

const Rect display = visibleRect(0, 0, 1440, 900);
const Rect inside = visibleRect(100, 100, 400, 300);

TEST(SpaceVisibility, EvaluateFollowsEveryRuleInOrder) {
  struct Row {
    const char* name;
    Observation o;
    Filter filter;
    Decision expected;
  };
  const auto include = Decision::include();
  const auto exclude = Decision::exclude();
  const auto undecided = [](Reason r) { return Decision::undecided(r); };

  const Row rows[] = {
      // "all" comes first and takes everything.
      {"all: not a window", {.isWindow = false}, Filter::all(), include},
      {"all: enumeration failed", {.isWindow = true, .enumerationFailed = true}, Filter::all(), include},
      // A failed window list settles nothing, before any other check.
      {"failed list, onScreen",
       {.isWindow = true, .onScreen = true, .enumerationFailed = true},
       Filter::onScreen(),
       undecided(Reason::windowEnumerationFailed)},
      {"failed list, minimized",
       {.isWindow = true, .minimized = true, .enumerationFailed = true},
       Filter::minimized(),
       undecided(Reason::windowEnumerationFailed)},
      {"failed list, visible",
       {.isWindow = true, .enumerationFailed = true},
       Filter::visible(),
       undecided(Reason::windowEnumerationFailed)},
      {"failed list, currentSpace",
       {.isWindow = true, .enumerationFailed = true, .onCurrentSpace = true},
       Filter::currentSpace(),
       undecided(Reason::windowEnumerationFailed)},
      {"failed list, invalid display",
       {.isWindow = true, .enumerationFailed = true},
       Filter::display(visibleRect(0, 0, 0, 900)),
       undecided(Reason::windowEnumerationFailed)},
      {"failed list beats not-a-window",
       {.isWindow = false, .enumerationFailed = true},
       Filter::onScreen(),
       undecided(Reason::windowEnumerationFailed)},
      // An application row without windows is excluded by every filter but "all".
      {"not a window, onScreen", {.isWindow = false, .onScreen = true}, Filter::onScreen(), exclude},
      {"not a window, minimized", {.isWindow = false, .minimized = true}, Filter::minimized(), exclude},
      {"not a window, visible", {.isWindow = false, .minimized = false, .hidden = false}, Filter::visible(), exclude},
      {"not a window, currentSpace", {.isWindow = false, .onCurrentSpace = true}, Filter::currentSpace(), exclude},
      {"not a window, display", {.isWindow = false, .frame = inside}, Filter::display(display), exclude},
      {"not a window, invalid display", {.isWindow = false}, Filter::display(nullRect()), exclude},

      // Display filter.
      {"zero-width display before frame",
       {.isWindow = true},
       Filter::display(visibleRect(0, 0, 0, 900)),
       undecided(Reason::invalidDisplay)},
      {"null display",
       {.isWindow = true, .frame = inside},
       Filter::display(nullRect()),
       undecided(Reason::invalidDisplay)},
      {"infinite display",
       {.isWindow = true, .frame = inside},
       Filter::display(infiniteRect()),
       undecided(Reason::invalidDisplay)},
      {"NaN display",
       {.isWindow = true, .frame = inside},
       Filter::display(visibleRect(nan, 0, 1440, 900)),
       undecided(Reason::invalidDisplay)},
      {"display of negative height",
       {.isWindow = true, .frame = inside},
       Filter::display(visibleRect(0, 900, 1440, -900)),
       include},
      {"frame absent", {.isWindow = true}, Filter::display(display), undecided(Reason::missingGeometry)},
      {"frame of zero height",
       {.isWindow = true, .frame = visibleRect(10, 10, 100, 0)},
       Filter::display(display),
       undecided(Reason::invalidGeometry)},
      {"frame with infinite width",
       {.isWindow = true, .frame = visibleRect(10, 10, inf, 100)},
       Filter::display(display),
       undecided(Reason::invalidGeometry)},
      {"frame at NaN",
       {.isWindow = true, .frame = visibleRect(nan, 10, 100, 100)},
       Filter::display(display),
       undecided(Reason::invalidGeometry)},
      {"frame inside", {.isWindow = true, .frame = inside}, Filter::display(display), include},
      {"frame half over the edge",
       {.isWindow = true, .frame = visibleRect(1400, 800, 400, 300)},
       Filter::display(display),
       include},
      {"frame sharing the right edge",
       {.isWindow = true, .frame = visibleRect(1440, 100, 400, 300)},
       Filter::display(display),
       exclude},
      {"frame touching a corner",
       {.isWindow = true, .frame = visibleRect(-400, -300, 400, 300)},
       Filter::display(display),
       exclude},
      {"frame on another display",
       {.isWindow = true, .frame = visibleRect(2000, 0, 400, 300)},
       Filter::display(display),
       exclude},
      {"display filter ignores flags",
       {.isWindow = true, .frame = inside, .minimized = true, .onScreen = false},
       Filter::display(display),
       include},

      // onScreen filter.
      {"on screen and minimized",
       {.isWindow = true, .minimized = true, .hidden = false, .onScreen = true},
       Filter::onScreen(),
       undecided(Reason::contradictoryVisibility)},
      {"on screen and hidden",
       {.isWindow = true, .hidden = true, .onScreen = true},
       Filter::onScreen(),
       undecided(Reason::contradictoryVisibility)},
      {"minimized, flag off", {.isWindow = true, .minimized = true, .onScreen = false}, Filter::onScreen(), exclude},
      {"minimized, flag unknown", {.isWindow = true, .minimized = true}, Filter::onScreen(), exclude},
      {"hidden, flag unknown", {.isWindow = true, .hidden = true}, Filter::onScreen(), exclude},
      {"not minimized, hidden and flag unknown",
       {.isWindow = true, .minimized = false},
       Filter::onScreen(),
       undecided(Reason::missingVisibility)},
      {"nothing known", {.isWindow = true}, Filter::onScreen(), undecided(Reason::missingVisibility)},
      {"on screen, states unknown", {.isWindow = true, .onScreen = true}, Filter::onScreen(), include},
      {"on screen, states false",
       {.isWindow = true, .minimized = false, .hidden = false, .onScreen = true},
       Filter::onScreen(),
       include},
      {"off screen",
       {.isWindow = true, .minimized = false, .hidden = false, .onScreen = false},
       Filter::onScreen(),
       exclude},

      // minimized filter.
      {"minimized unknown",
       {.isWindow = true, .onScreen = false},
       Filter::minimized(),
       undecided(Reason::missingVisibility)},
      {"minimized", {.isWindow = true, .minimized = true}, Filter::minimized(), include},
      {"not minimized", {.isWindow = true, .minimized = false}, Filter::minimized(), exclude},

      // visible filter.
      {"visible: minimized, hidden unknown", {.isWindow = true, .minimized = true}, Filter::visible(), exclude},
      {"visible: hidden, minimized unknown", {.isWindow = true, .hidden = true}, Filter::visible(), exclude},
      {"visible: not minimized, hidden unknown",
       {.isWindow = true, .minimized = false},
       Filter::visible(),
       undecided(Reason::missingVisibility)},
      {"visible: minimized unknown, not hidden",
       {.isWindow = true, .hidden = false},
       Filter::visible(),
       undecided(Reason::missingVisibility)},
      {"visible: both false", {.isWindow = true, .minimized = false, .hidden = false}, Filter::visible(), include},
      {"visible ignores the on-screen flag",
       {.isWindow = true, .minimized = false, .hidden = false, .onScreen = false},
       Filter::visible(),
       include},

      // currentSpace filter: missing Space data is the service's gap, not the window's.
      {"Space unknown",
       {.isWindow = true, .onScreen = true},
       Filter::currentSpace(),
       Decision::unavailable(Reason::spaceIdentityUnavailable)},
      {"on the current Space", {.isWindow = true, .onCurrentSpace = true}, Filter::currentSpace(), include},
      {"on another Space",
       {.isWindow = true, .onScreen = true, .onCurrentSpace = false},
       Filter::currentSpace(),
       exclude},
  };
  for (const auto& row : rows) {
    auto decision = evaluate(row.o, row.filter);
    EXPECT_EQ(decision, row.expected) << row.name << ": got " << describe(decision) << ", want "
                                      << describe(row.expected);
  }
}

TEST(SpaceVisibility, UnknownCoversBothOpenForms) {
  EXPECT_TRUE(Decision::undecided(Reason::missingVisibility).isUnknown());
  EXPECT_TRUE(Decision::unavailable(Reason::spaceIdentityUnavailable).isUnknown());
  EXPECT_FALSE(Decision::include().isUnknown());
  EXPECT_FALSE(Decision::exclude().isUnknown());
}

TEST(SpaceVisibility, PlanDisplayMoveCentresOrPinsToTheMinimumEdge) {
  const Rect target = visibleRect(1920, 0, 1440, 900);
  struct Row {
    const char* name;
    std::optional<Rect> frame;
    Rect display;
    DisplayMove expected;
  } rows[] = {
      {"larger than the display", visibleRect(0, 0, 3000, 2000), target, DisplayMove::to({1920, 0})},
      {"smaller: centred", visibleRect(5, 5, 400, 300), target, DisplayMove::to({2440, 300})},
      {"wider only", visibleRect(0, 0, 2000, 300), target, DisplayMove::to({1920, 300})},
      {"exactly the display's size", visibleRect(0, 0, 1440, 900), target, DisplayMove::to({1920, 0})},
      {"invalid display before absent frame", std::nullopt, visibleRect(0, 0, 1440, 0),
       DisplayMove::refused(Reason::invalidDisplay)},
      {"infinite display", visibleRect(0, 0, 10, 10), infiniteRect(), DisplayMove::refused(Reason::invalidDisplay)},
      {"frame absent", std::nullopt, target, DisplayMove::refused(Reason::missingGeometry)},
      {"frame invalid", visibleRect(0, 0, nan, 10), target, DisplayMove::refused(Reason::invalidGeometry)},
  };
  for (const auto& row : rows) EXPECT_EQ(planDisplayMove(row.frame, row.display), row.expected) << row.name;
}

TEST(RectValidity, OneRuleForEveryFrame) {
  struct Row {
    const char* name;
    Rect r;
    bool valid;
  } rows[] = {
      {"ordinary", visibleRect(10, 20, 300, 200), true},
      {"negative origin", visibleRect(-1920, -50, 300, 200), true},
      {"tiny", visibleRect(0, 0, 0.001, 0.001), true},
      {"negative extent counts by size", visibleRect(300, 200, -300, -200), true},
      {"null", nullRect(), false},
      {"infinite", infiniteRect(), false},
      {"NaN x", visibleRect(nan, 0, 10, 10), false},
      {"infinite y", visibleRect(0, -inf, 10, 10), false},
      {"infinite width", visibleRect(0, 0, inf, 10), false},
      {"NaN height", visibleRect(0, 0, 10, nan), false},
      {"zero width", visibleRect(0, 0, 0, 10), false},
      {"zero height", visibleRect(0, 0, 10, -0.0), false},
      {"empty", Rect{}, false},
  };
  for (const auto& row : rows) EXPECT_EQ(isValidRect(row.r), row.valid) << row.name;
}

}  // namespace
}  // namespace velkor
