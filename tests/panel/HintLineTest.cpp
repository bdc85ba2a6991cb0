/*
 * Checks the hint texts a PanelLayoutInput yields and the nodes drawn from them. Each test fills
 * an input by hand with feature flags, rows and plugin actions, then compares the strings
 * HintLine::entries returns, mostly in full and in order. The drawing tests pass such a list with
 * the input to HintLine::draw, which adds children to a PanelNode for a given width and vertical
 * offset. The list is computed once and handed over, so draw can be checked under other input
 * flags with the same texts.
 */
#include "panel/HintLine.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "LayoutFixture.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

using test::appRow;
using test::fakeApp;
using test::windowRow;

PanelLayoutInput allFeatures() {
  // The flags are set by position, so this list follows the order in which features declares them.
  PanelLayoutInput in;
  in.features = {true, true, true, true, true, true, true, true, true};
  return in;
}

TEST(HintLine, EmptyWithoutFeaturesOnAnApplicationRow) {
  PanelLayoutInput in;
  in.items = {appRow(fakeApp(10, "Mail"))};
  EXPECT_TRUE(HintLine::entries(in).empty());
  PanelNode glass;
  // An empty list adds no child at all, not even an empty label.
  HintLine::draw(in, HintLine::entries(in), glass, 400, 0);
  EXPECT_TRUE(glass.children.empty());
}

TEST(HintLine, AllFeaturesInTypeToSearchMode) {
  auto in = allFeatures();
  in.typeToSearch = true;
  // A window row, not an application row: that is what brings in the "Close window" entry, which
  // the application row in the next test lacks.
  in.items = {windowRow(fakeApp(10, "Mail"), "Inbox")};
  // Given as b then a but expected as A then B, so the entries are ordered by letter. The label is
  // the file name without folder and extension: "/plugins/Bravo Tool.js" reads "Bravo Tool".
  in.pluginActions = {{'b', "/plugins/Bravo Tool.js", true}, {'a', "actions/alpha.sh", true}};
  const std::vector<std::string> expected = {
      "Type to search \u00B7 / Shortcuts",
      "/ 1\u20130 Open",
      "Scroll Switch",
      "Space Preview",
      "\u232B Close window",
      "/ M Minimize/restore \u00B7 / H Hide/show \u00B7 / Q Quit \u00B7 / F Full screen \u00B7 / Z Zoom",
      "/ G Save group \u00B7 / R Restore",
      "/ A  alpha",
      "/ B  Bravo Tool",
  };
  EXPECT_EQ(HintLine::entries(in), expected);
}

TEST(HintLine, PlainModeHasNoPrefixes) {
  auto in = allFeatures();
  in.items = {appRow(fakeApp(10, "Mail"))};
  in.pluginActions = {{'x', "x.js", true}};
  const std::vector<std::string> expected = {
      "/ Search",
      "1\u20130 Open",
      "Scroll Switch",
      "Space Preview",
      "M Minimize/restore \u00B7 H Hide/show \u00B7 Q Quit \u00B7 F Full screen \u00B7 Z Zoom",
      "G Save group \u00B7 R Restore",
      "X  x"};
  EXPECT_EQ(HintLine::entries(in), expected);
}

// A plugin's letter is shown as its capital whatever locale the program runs
// under: a Turkish one leaves "i" as it is, or makes it a byte that is no UTF-8.
TEST(HintLine, APluginsLetterIsItsCapitalUnderAnyLocale) {
  auto in = allFeatures();
  in.items = {appRow(fakeApp(10, "Mail"))};
  in.pluginActions = {{'i', "inbox.js", true}};
  // back() is the plugin's entry because plugin actions come after the built-in hints.
  test::underEachCharacterLocale([&](const char*) { EXPECT_EQ(HintLine::entries(in).back(), "I  inbox"); });
}

TEST(HintLine, SearchEntryVariants) {
  struct Case {
    bool search, typeToSearch, pending;
    // Holds nullopt when no search entry is expected.
    std::optional<std::string> first;
  };
  // A pending shortcut changes the text only in type-to-search mode: the third case has pending
  // set and still reads "/ Search".
  for (const auto& c : std::vector<Case>{{true, true, true, "Choose a shortcut \u00B7 Esc Cancel"},
                                         {true, true, false, "Type to search \u00B7 / Shortcuts"},
                                         {true, false, true, "/ Search"},
                                         {false, true, false, std::nullopt}}) {
    PanelLayoutInput in;
    in.features.search = c.search;
    // Navigation stays on in each case so that the list is never empty and front() is valid; with
    // search off its entry is the only one left.
    in.features.navigation = true;
    in.typeToSearch = c.typeToSearch;
    in.actionShortcutPending = c.pending;
    auto entries = HintLine::entries(in);
    if (c.first) {
      EXPECT_EQ(entries.front(), *c.first);
    } else {
      // Search off: no search entry and no prefixes, whatever typeToSearch says.
      EXPECT_EQ(entries, std::vector<std::string>{"1\u20130 Open"});
    }
  }
}

TEST(HintLine, UndecidedWindowsComeFirst) {
  auto in = allFeatures();
  // All features are on, so the search entry would otherwise be first; the count has to come ahead
  // of it.
  in.filterUnknownCount = 3;
  EXPECT_EQ(HintLine::entries(in).front(), "3 windows could not be checked");
}

TEST(HintLine, DisabledPluginActionsAreLeftOut) {
  PanelLayoutInput in;
  // The shortcuts flag alone lets plugin actions through, without the built-in entries such as "M
  // Minimize/restore".
  in.features.shortcuts = true;
  in.pluginActions = {{'c', "c.js", false}, {'d', "d.js", true}};
  EXPECT_EQ(HintLine::entries(in), std::vector<std::string>{"D  d"});
}

TEST(HintLine, LoadingReplacesEverything) {
  auto in = allFeatures();
  // Would give an entry of its own, as in the test of undecided windows, but the loading text has
  // to displace that too.
  in.filterUnknownCount = 2;
  in.partialFilteredVisible = true;
  in.windowsLoaded = false;
  EXPECT_EQ(HintLine::entries(in), std::vector<std::string>{"Loading more windows\u2026"});
  // partialFilteredVisible stays true, so it takes unloaded windows as well to bring up the
  // loading text.
  in.windowsLoaded = true;
  EXPECT_GT(HintLine::entries(in).size(), 1u);
}

TEST(HintLine, LabelFrameLeavesRoomForGroupControls) {
  auto in = allFeatures();
  const auto entries = HintLine::entries(in);
  EXPECT_EQ(HintLine::joined({"a", "b"}), "a    \u00B7    b");

  PanelNode plain;
  HintLine::draw(in, entries, plain, 714, 150);
  ASSERT_EQ(plain.children.size(), 1u);  // not persistent: no group buttons
  // The label keeps 15 points free on both sides, 714 - 2 * 15 = 684, and starts 4 below the given
  // offset of 150.
  EXPECT_EQ(plain.children[0].frame, (Rect{{15, 154}, {684, 16}}));
  EXPECT_EQ(plain.children[0].textStyle.truncation, Truncation::tail);

  in.sessionPersistent = true;
  PanelNode withGroups;
  HintLine::draw(in, entries, withGroups, 714, 150);
  ASSERT_EQ(withGroups.children.size(), 3u);
  // The two buttons touch, 550 + 78 = 628, and the second ends at 628 + 72 = 700, 14 short of the
  // width. The label then ends at 15 + 529 = 544, 6 points before the first button.
  EXPECT_EQ(withGroups.children[0].frame, (Rect{{550, 152}, {78, 20}}));
  EXPECT_EQ(withGroups.children[0].accessibilityName, "Save window group");
  EXPECT_EQ(withGroups.children[1].frame, (Rect{{628, 152}, {72, 20}}));
  EXPECT_EQ(withGroups.children[1].text, "Restore");
  EXPECT_EQ(withGroups.children[2].frame, (Rect{{15, 154}, {529, 16}}));

  // sessionPersistent is still set and the entries are not empty, so searching must suppress both
  // the label and the group buttons.
  in.searching = true;
  PanelNode searching;
  HintLine::draw(in, entries, searching, 714, 0);
  EXPECT_TRUE(searching.children.empty());
}

}  // namespace
}  // namespace velkor
