#include "panel/DisplayChoice.h"

#include <gtest/gtest.h>

#include "panel/MirrorPlan.h"
#include "panel/PanelTestSupport.h"
#include "panel/StatusFeedbackLayout.h"

namespace velkor {
namespace {

using testing::screen;

// Left: 1440 x 900 primary; right: 1920 x 1080 beside it; a third above.
std::vector<Screen> threeScreens() {
  return {screen(1, {{0, 0}, {1440, 900}}, true), screen(2, {{1440, 0}, {1920, 1080}}),
          screen(3, {{0, 900}, {1440, 900}})};
}

TEST(DisplayChoiceTest, ScreenRulesInOrder) {
  auto screens = threeScreens();
  const Point onSecond{2000, 500};
  struct Case {
    const char* name;
    DisplayChoiceState state;
    Point pointer;
    std::optional<uint32_t> expected;
  };
  DisplayChoiceState overridden;
  overridden.renderScreenOverride = screens[2];
  overridden.displayIDSetting = "1";
  const Case cases[] = {
      {"override first", overridden, onSecond, 3},
      {"pointer when unset", {}, onSecond, 2},
      {"fixed display", {"3", false, {}, {}, {}}, onSecond, 3},
      {"disconnected display: pointer", {"77", false, {}, {}, {}}, onSecond, 2},
      {"front window in a session", {"__front_window__", true, {}, "3", {}}, onSecond, 3},
      {"front window outside a session: pointer", {"__front_window__", false, {}, "3", {}}, onSecond, 2},
      {"front window unrecorded: pointer", {"__front_window__", true, {}, {}, {}}, onSecond, 2},
      {"all: recorded primary", {"__all__", true, {}, {}, "1"}, onSecond, 1},
      {"all before the primary: pointer", {"__all__", true, {}, {}, {}}, onSecond, 2},
      {"pointer off every screen: main", {}, Point{-5000, -5000}, 1},
  };
  for (const auto& c : cases) {
    auto chosen = DisplayChoice::switcherScreen(screens, c.pointer, c.state);
    ASSERT_TRUE(chosen.has_value()) << c.name;
    EXPECT_EQ(chosen->id, *c.expected) << c.name;
  }
  // A screen without a number is chosen by its display identifier.
  auto unnumbered = screens;
  unnumbered[2].id = 0;
  unnumbered[2].displayIdentifier = "UUID-3";
  EXPECT_EQ(DisplayChoice::switcherScreen(unnumbered, onSecond, {"UUID-3", false, {}, {}, {}})->displayIdentifier,
            "UUID-3");
  EXPECT_EQ(DisplayChoice::switcherScreen(unnumbered, onSecond, {"", false, {}, {}, {}})->id, 2u)
      << "an empty choice names no screen";
  // Without a main screen the first one, and with none at all nothing.
  for (auto& s : screens) s.isMain = false;
  EXPECT_EQ(DisplayChoice::switcherScreen(screens, {-9, -9}, {})->id, 1u);
  EXPECT_FALSE(DisplayChoice::switcherScreen({}, {0, 0}, {}));
}

TEST(DisplayChoiceTest, DisplayIdentifierIsTheNumberOrEmpty) {
  EXPECT_EQ(DisplayChoice::displayID(screen(69733248, {})), "69733248");
  EXPECT_EQ(DisplayChoice::displayID(screen(0, {})), "");
}

TEST(DisplayChoiceTest, FrontWindowPicksTheLargestOverlapFocusedFirst) {
  auto screens = threeScreens();
  // Window-server coordinates: y down from the top of the primary (900).
  auto window = [](uint32_t id, Rect frame) {
    ScreenWindowSnapshot w;
    w.pid = 42;
    w.windowID = id;
    w.frame = frame;
    w.onScreen = true;
    return w;
  };
  const auto onPrimary = window(10, {{100, 100}, {400, 300}});
  const auto straddling = window(11, {{1240, 100}, {400, 300}});  // 200 on each side: tie
  const auto mostlySecond = window(12, {{1340, 100}, {400, 300}});
  const auto above = window(13, {{100, -600}, {400, 300}});  // on the third screen
  const ScreenSpace space(Rect{{0, 0}, {1440, 900}});

  EXPECT_EQ(DisplayChoice::frontWindowDisplay({onPrimary, mostlySecond}, 12, std::nullopt, screens, space), "2");
  // The focused window is not among the candidates (minimized): the
  // remembered one decides, then the frontmost candidate.
  EXPECT_EQ(DisplayChoice::frontWindowDisplay({onPrimary, above}, 99, 13, screens, space), "3");
  EXPECT_EQ(DisplayChoice::frontWindowDisplay({onPrimary, above}, 99, 98, screens, space), "1");
  // An exact tie goes to the screen listed first.
  EXPECT_EQ(DisplayChoice::frontWindowDisplay({straddling}, std::nullopt, std::nullopt, screens, space), "1");
  EXPECT_FALSE(DisplayChoice::frontWindowDisplay({}, 1, 1, screens, space));
  EXPECT_FALSE(DisplayChoice::frontWindowDisplay({onPrimary}, 10, std::nullopt, {}, space));
  EXPECT_FALSE(DisplayChoice::frontWindowDisplay({window(14, {{-3000, 100}, {100, 100}})}, 14, {}, screens, space));
}

TEST(DisplayChoiceTest, SpaceDisplayNameMatchesUUIDIgnoringCase) {
  auto screens = threeScreens();
  screens[1].name = "Wide Monitor";
  screens[1].displayIdentifier = "ABCDEF01-2345-6789-ABCD-EF0123456789";
  EXPECT_EQ(DisplayChoice::spaceDisplayName("abcdef01-2345-6789-abcd-ef0123456789", 2, screens),
            "Wide Monitor (Display 2)");
  EXPECT_EQ(DisplayChoice::spaceDisplayName("00000000-0000-0000-0000-000000000000", 4, screens), "Display 4");
  screens[1].id = 0;  // no display number: skipped
  EXPECT_EQ(DisplayChoice::spaceDisplayName("ABCDEF01-2345-6789-ABCD-EF0123456789", 2, screens), "Display 2");
}

TEST(MirrorPlanTest, OtherDisplaysGetMirrorsAndStaleOnesGo) {
  auto screens = threeScreens();
  auto plan = planMirrors(screens, "1", {"2", "9"});
  ASSERT_EQ(plan.others.size(), 2u);
  EXPECT_EQ(plan.others[0].id, 2u);
  EXPECT_EQ(plan.others[1].id, 3u);
  EXPECT_EQ(plan.toRemove, std::vector<std::string>{"9"});
  // One display: no mirror; the display that became primary loses its mirror.
  EXPECT_TRUE(planMirrors({screens[0]}, "1", {}).others.empty());
  EXPECT_EQ(planMirrors(screens, "2", {"2", "3"}).toRemove, std::vector<std::string>{"2"});
  // A display without a number gets none.
  screens[2].id = 0;
  EXPECT_EQ(planMirrors(screens, "1", {}).others.size(), 1u);
}

TEST(StatusFeedbackLayoutTest, ToastAndNoticeSizes) {
  struct Case {
    std::optional<Rect> frame;
    double toastWidth, noticeWidth;
  };
  const Case cases[] = {
      {Rect{{0, 0}, {300, 600}}, 260, 260},
      {Rect{{0, 0}, {1440, 875}}, 420, 320},
      {std::nullopt, 420, 320},  // laid out on 1000 x 800 at the origin
  };
  for (const auto& c : cases) {
    auto toast = StatusFeedbackLayout::toast(c.frame);
    auto notice = StatusFeedbackLayout::notice(c.frame, "center");
    EXPECT_EQ(toast.frame.width(), c.toastWidth);
    EXPECT_EQ(toast.frame.height(), 56);
    EXPECT_EQ(notice.frame.width(), c.noticeWidth);
    EXPECT_EQ(notice.frame.height(), 72);
  }
  // The toast's top edge 20 points under the top of the visible frame, centred.
  auto toast = StatusFeedbackLayout::toast(Rect{{1440, 0}, {1920, 1055}});
  EXPECT_EQ(toast.frame, (Rect{{1440 + 960 - 210, 1055 - 76}, {420, 56}}));
  EXPECT_EQ(toast.labelFrame, (Rect{{12, 8}, {396, 40}}));
  EXPECT_EQ(toast.cornerRadius, 12);
  EXPECT_EQ(StatusFeedbackLayout::toast(std::nullopt).frame, (Rect{{290, 724}, {420, 56}}));
  // A notice at the bottom sits 20 points above the bottom of the frame.
  auto notice = StatusFeedbackLayout::notice(Rect{{0, 40}, {1440, 835}}, "bottom");
  EXPECT_EQ(notice.frame, (Rect{{560, 60}, {320, 72}}));
  EXPECT_EQ(notice.labelFrame, (Rect{{12, 24}, {296, 24}}));
  EXPECT_EQ(notice.cornerRadius, 16);
}

}  // namespace
}  // namespace velkor
