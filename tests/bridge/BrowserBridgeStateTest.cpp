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
  EXPECT_FALSE(state.resolve(selection));                       // and the snapshot is gone
  EXPECT_FALSE(state.replace(c.id, "", {}, false));
  EXPECT_FALSE(state.replace(c.id, token('B'), {}, false));
  EXPECT_FALSE(state.replace(c.id, token('b'), {tab, tab}, false));  // same id twice
  BrowserBridgeTab huge = tab;
  huge.title = std::string(2001, 'x');
  EXPECT_FALSE(state.replace(c.id, token('c'), {huge}, false));
  BrowserBridgeTab noBounds = tab;
  noBounds.bounds.reset();
  ASSERT_TRUE(state.replace(c.id, token('d'), {noBounds}, true));
  EXPECT_FALSE(state.hasCompleteWindows({c.id, c.browser, token('d'), 5}));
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
                   Json{{"bounds", nullptr}}, Json{{"bounds", {0, 0, true, 10}}}, Json{{"id", 2.5}}, Json{{"active", 1}},
                   Json{{"title", 3}}}) {
    EXPECT_FALSE(list(bad)) << bad.dump();
  }
  EXPECT_TRUE(BrowserBridgeCoordinator::tabs(Json::array()));
  EXPECT_EQ(BrowserBridgeCoordinator::tabs(Json(std::vector<Json>(10'000, good)))->size(), 10'000u);
  EXPECT_FALSE(BrowserBridgeCoordinator::tabs(Json(std::vector<Json>(10'001, good))));
}

}  // namespace
}  // namespace velkor
