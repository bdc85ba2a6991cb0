// The tab state the coordinator fills, and the strict parsers of the
// extension's data.
#include <gtest/gtest.h>

#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserBridgeState.h"

namespace velkor {
namespace {

BrowserBridgeConnection connection(int pid = 100) {
  return {Uuid::random(), BrowserInstance{"org.chromium.Chromium", pid, "1:2"}, "Chromium"};
}

std::string token(char c) { return std::string(64, c); }

TEST(BrowserBridgeState, ConnectRules) {
  BrowserBridgeState state;
  auto c = connection();
  EXPECT_TRUE(state.connect(c));
  EXPECT_FALSE(state.connect(c));  // id in use
  auto unknown = connection();
  unknown.browser.bundleID = "com.example.browser";
  EXPECT_FALSE(state.connect(unknown));
  auto noPid = connection(0);
  EXPECT_FALSE(state.connect(noPid));
  auto blank = connection();
  blank.appName = "  ";
  EXPECT_FALSE(state.connect(blank));
  state.disconnect(c.id);
  EXPECT_FALSE(state.connect(c));  // retired
  for (int i = 0; i < 32; ++i) EXPECT_TRUE(state.connect(connection()));
  EXPECT_FALSE(state.connect(connection()));
}

TEST(BrowserBridgeState, ReplaceResolveAndClear) {
  BrowserBridgeState state;
  auto c = connection();
  ASSERT_TRUE(state.connect(c));
  BrowserBridgeTab tab{5, 1, "T", "https://a/", false, std::array<double, 4>{0, 0, 10, 10}};
  ASSERT_TRUE(state.replace(c.id, token('a'), {tab}, true));
  BrowserBridgeSelection selection{c.id, c.browser, token('a'), 5};
  EXPECT_EQ(state.resolve(selection), tab);
  EXPECT_TRUE(state.hasCompleteWindows(selection));
  EXPECT_FALSE(state.replace(c.id, token('a'), {tab}, true));  // token used before
  EXPECT_FALSE(state.resolve(selection));                      // and the snapshot is gone
  EXPECT_FALSE(state.replace(c.id, "", {}, false));
  EXPECT_FALSE(state.replace(c.id, token('B'), {}, false));
  EXPECT_FALSE(state.replace(c.id, token('b'), {tab, tab}, false));  // same id twice
  BrowserBridgeTab noBounds = tab;
  noBounds.bounds.reset();
  ASSERT_TRUE(state.replace(c.id, token('d'), {noBounds}, true));
  EXPECT_FALSE(state.hasCompleteWindows({c.id, c.browser, token('d'), 5}));
}

// One row per limit: the tabs of a snapshot, and whether it is accepted and
// how many rows it leaves.
TEST(BrowserBridgeState, TabLimits) {
  const BrowserBridgeTab base{1, 1, "T", "https://a/", false, std::array<double, 4>{0, 0, 10, 10}};
  auto with = [&](auto change) {
    BrowserBridgeTab tab = base;
    change(tab);
    return std::vector<BrowserBridgeTab>{tab, BrowserBridgeTab{2, 1, "Other", "https://b/", true, base.bounds}};
  };
  struct Case {
    const char* name;
    std::vector<BrowserBridgeTab> tabs;
    bool accepted;
    size_t rows;
  };
  const Case cases[] = {
      {"title of 2,000 bytes", with([](auto& t) { t.title = std::string(2000, 'x'); }), true, 2},
      // An oversize title or address leaves out that tab, not the browser's others.
      {"title of 2,001 bytes", with([](auto& t) { t.title = std::string(2001, 'x'); }), true, 1},
      {"title over 2,000 bytes by two-byte characters", with([](auto& t) {
         t.title = std::string(1000 * 2, 'x');
         t.title.replace(0, 2, "\xc3\xa9\xc3\xa9");
       }),
       true, 1},
      {"URL of 8,192 bytes", with([](auto& t) { t.url = std::string(8192, 'u'); }), true, 2},
      {"URL of 8,193 bytes", with([](auto& t) { t.url = std::string(8193, 'u'); }), true, 1},
      {"id 2^53-1", with([](auto& t) { t.id = 9'007'199'254'740'991; }), true, 2},
      {"id 2^53", with([](auto& t) { t.id = 9'007'199'254'740'992; }), false, 0},
      {"id -1", with([](auto& t) { t.id = -1; }), false, 0},
      {"window id 2^53", with([](auto& t) { t.windowID = 9'007'199'254'740'992; }), false, 0},
      {"zero width", with([](auto& t) {
         t.bounds = std::array<double, 4>{0, 0, 0, 10};
       }),
       false, 0},
      {"coordinate 1,000,001", with([](auto& t) {
         t.bounds = std::array<double, 4>{1'000'001, 0, 10, 10};
       }),
       false, 0},
      {"coordinate -1,000,000", with([](auto& t) {
         t.bounds = std::array<double, 4>{-1'000'000, 0, 10, 10};
       }),
       true, 2},
      {"repeated id", with([](auto& t) { t.id = 2; }), false, 0},
  };
  for (const auto& c : cases) {
    BrowserBridgeState state;
    auto conn = connection();
    ASSERT_TRUE(state.connect(conn));
    ASSERT_TRUE(state.replace(conn.id, token('1'), {base}, true));
    EXPECT_EQ(state.replace(conn.id, token('2'), c.tabs, true), c.accepted) << c.name;
    EXPECT_EQ(state.search("").size(), c.rows) << c.name;  // a refusal also drops the earlier rows
  }
}

TEST(BrowserBridgeState, SnapshotAndGlobalCounts) {
  BrowserBridgeState state;
  auto tabs = [](size_t n) {
    std::vector<BrowserBridgeTab> out;
    for (size_t i = 0; i < n; ++i) out.push_back({static_cast<int64_t>(i), 1, "t", "u", false, std::nullopt});
    return out;
  };
  auto a = connection(100), b = connection(101), c = connection(102);
  for (const auto& conn : {a, b, c}) ASSERT_TRUE(state.connect(conn));
  EXPECT_FALSE(state.replace(a.id, token('1'), tabs(10'001), false));
  EXPECT_TRUE(state.replace(a.id, token('2'), tabs(10'000), false));
  EXPECT_TRUE(state.replace(b.id, token('2'), tabs(10'000), false));
  EXPECT_FALSE(state.replace(c.id, token('3'), tabs(1), false));  // 20,001 tabs in all
  EXPECT_TRUE(state.replace(c.id, token('4'), {}, false));
  EXPECT_EQ(state.search("").size(), 20'000u);
}

TEST(BrowserBridgeState, ConnectionNamesAndGenerations) {
  BrowserBridgeState state;
  auto blankGeneration = connection();
  blankGeneration.browser.generation = " \n";
  EXPECT_FALSE(state.connect(blankGeneration));
  auto longName = connection();
  longName.appName = std::string(257, 'n');
  EXPECT_FALSE(state.connect(longName));
  auto longest = connection();
  longest.appName = std::string(256, 'n');
  longest.browser.generation = std::string(256, '1');
  EXPECT_TRUE(state.connect(longest));
}

TEST(BrowserBridgeState, SearchRowsFollowConnectionsAndSnapshots) {
  BrowserBridgeState state;
  state.setLocale("en_US");
  auto first = connection(100), second = connection(200);
  second.appName = "Firefox";
  second.browser.bundleID = "org.mozilla.firefox";
  ASSERT_TRUE(state.connect(first));
  ASSERT_TRUE(state.connect(second));
  ASSERT_TRUE(state.replace(second.id, token('a'),
                            {{7, 1, "Release notes", "https://example.org/notes", false, std::nullopt}}, true));
  ASSERT_TRUE(state.replace(first.id, token('b'),
                            {{3, 1, "Weather", "https://weather.test/", true, std::nullopt},
                             {4, 2, "Mail inbox", "https://mail.test/", false, std::nullopt}},
                            false));
  auto all = state.search("  ");
  ASSERT_EQ(all.size(), 3u);  // first-connected browser first, tabs in sent order
  EXPECT_EQ(all[0].tab.id, 3);
  EXPECT_EQ(all[1].tab.id, 4);
  EXPECT_EQ(all[2].appName, "Firefox");
  EXPECT_EQ(all[2].selection, (BrowserBridgeSelection{second.id, second.browser, token('a'), 7}));
  EXPECT_FALSE(all[2].completeWindows);  // no bounds
  auto mail = state.search("inbox");
  ASSERT_EQ(mail.size(), 1u);
  EXPECT_EQ(mail[0].tab.title, "Mail inbox");
  EXPECT_EQ(state.search("example.org").size(), 1u);  // the address is searched
  EXPECT_EQ(state.search("firefox").size(), 1u);      // and the browser's name
  // A selection of the replaced snapshot no longer resolves, even for a tab still there.
  auto old = all[0].selection;
  ASSERT_TRUE(
      state.replace(first.id, token('c'), {{3, 1, "Weather", "https://weather.test/", true, std::nullopt}}, false));
  EXPECT_FALSE(state.resolve(old));
  state.disconnect(first.id);
  EXPECT_EQ(state.search("").size(), 1u);
}

TEST(BrowserBridgeState, LongUptimeNeverTurnsIntoPermanentRefusal) {
  // Past the remembered count the oldest tokens and ids are forgotten instead
  // of every later snapshot and connection being refused.
  BoundedMemory memory(3);
  for (std::string key : {"a", "b", "c", "d"}) memory.insert(key);
  EXPECT_FALSE(memory.contains("a"));
  EXPECT_TRUE(memory.contains("d"));
  EXPECT_EQ(memory.size(), 3u);

  BrowserBridgeState state;
  auto c = connection();
  ASSERT_TRUE(state.connect(c));
  char hex[65];
  for (int i = 0; i < 100'010; ++i) {
    std::snprintf(hex, sizeof hex, "%064x", i);
    ASSERT_TRUE(state.replace(c.id, hex, {}, false)) << i;
  }
}

TEST(BrowserBridgeParsers, IntegerRule) {
  auto integer = [](Json value) { return BrowserBridgeCoordinator::integer(&value); };
  EXPECT_EQ(integer(2.0), 2);
  EXPECT_EQ(integer(int64_t{9'007'199'254'740'991}), 9'007'199'254'740'991);
  EXPECT_FALSE(integer(int64_t{9'007'199'254'740'992}));
  EXPECT_FALSE(integer(2.5));
  EXPECT_FALSE(integer(-1));
  EXPECT_FALSE(integer(true));
  EXPECT_FALSE(integer("2"));
  EXPECT_FALSE(BrowserBridgeCoordinator::integer(nullptr));
}

TEST(BrowserBridgeParsers, TabLists) {
  Json good = {{"id", 1}, {"windowId", 2}, {"title", "t"}, {"url", "u"}, {"active", true}};
  auto list = [&](Json change) {
    Json tab = good;
    for (auto& [k, v] : change.items()) tab[k] = v;
    return BrowserBridgeCoordinator::tabs(Json::array({tab}));
  };
  ASSERT_TRUE(list(Json::object()));
  EXPECT_FALSE(list(Json::object())->front().bounds);
  EXPECT_TRUE(list({{"bounds", {1, 2, 3, 4}}}));
  for (Json bad : {Json{{"bounds", {0, 0, 0, 10}}}, Json{{"bounds", {0, 0, 10}}}, Json{{"bounds", {0, 0, 1000001, 10}}},
                   Json{{"bounds", nullptr}}, Json{{"bounds", {0, 0, true, 10}}}, Json{{"id", 2.5}},
                   Json{{"active", 1}}, Json{{"title", 3}}}) {
    EXPECT_FALSE(list(bad)) << bad.dump();
  }
  EXPECT_TRUE(BrowserBridgeCoordinator::tabs(Json::array()));
  EXPECT_EQ(BrowserBridgeCoordinator::tabs(Json(std::vector<Json>(10'000, good)))->size(), 10'000u);
  EXPECT_FALSE(BrowserBridgeCoordinator::tabs(Json(std::vector<Json>(10'001, good))));
}

}  // namespace
}  // namespace velkor
