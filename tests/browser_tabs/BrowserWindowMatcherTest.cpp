// Matching extension windows to native windows: the 2.0-point tolerance and
// every ambiguity that must answer "no".
#include <gtest/gtest.h>

#include "browser_tabs/BrowserWindowMatcher.h"
#include "browser_tabs/BrowserVerificationRetry.h"

namespace velkor {
namespace {

const Uuid connectionA = Uuid::random();

BrowserBridgeResult tab(int64_t id, int64_t window, std::array<double, 4> bounds, int32_t pid = 500,
                        bool complete = true) {
  BrowserBridgeResult r;
  r.selection = {connectionA, BrowserInstance{"org.chromium.Chromium", pid, "1:2"}, std::string(64, 'a'), id};
  r.appName = "Chromium";
  r.tab = {id, window, "t" + std::to_string(id), "u", false, bounds};
  r.completeWindows = complete;
  return r;
}

BrowserNativeWindow native(double x, double y, double w, double h, bool included = true, int32_t pid = 500) {
  return {pid, Rect{{x, y}, {w, h}}, included};
}

TEST(BrowserWindowMatcher, Tolerance) {
  const std::array<double, 4> bounds{100, 100, 800, 600};
  struct Case {
    const char* name;
    BrowserNativeWindow window;
    bool included;
  } cases[] = {
      {"same frame", native(100, 100, 800, 600), true},
      {"2.0 off in x", native(102, 100, 800, 600), true},
      {"2.01 off in x", native(102.01, 100, 800, 600), false},
      {"2.0 off in height", native(100, 100, 800, 598), true},
      {"2.01 off in width", native(100, 100, 797.99, 600), false},
      {"window not listed by the session", native(100, 100, 800, 600, false), false},
  };
  for (const auto& c : cases) {
    auto row = tab(1, 1, bounds);
    EXPECT_EQ(BrowserWindowMatcher::included(row, {row}, {c.window}), c.included) << c.name;
    EXPECT_EQ(BrowserWindowMatcher::index(row, {row}, {c.window}).has_value(), c.included) << c.name;
  }
  EXPECT_TRUE(BrowserWindowMatcher::sameNativeFrame(Rect{{0, 0}, {10, 10}}, Rect{{2, -2}, {12, 8}}));
  EXPECT_FALSE(BrowserWindowMatcher::sameNativeFrame(Rect{{0, 0}, {0, 10}}, Rect{{0, 0}, {0, 10}}));
}

TEST(BrowserWindowMatcher, Ambiguities) {
  auto a = tab(1, 1, {0, 0, 500, 400});
  auto a2 = tab(2, 1, {0, 0, 500, 400});
  auto b = tab(3, 2, {600, 0, 500, 400});
  auto twin = tab(4, 3, {0, 0, 500, 400});
  const std::vector<BrowserNativeWindow> two = {native(0, 0, 500, 400), native(600, 0, 500, 400)};
  EXPECT_TRUE(BrowserWindowMatcher::included(a, {a, a2, b}, two));
  EXPECT_EQ(BrowserWindowMatcher::index(b, {a, a2, b}, two), 1u);
  // Two native windows on the same spot.
  EXPECT_FALSE(BrowserWindowMatcher::included(a, {a, b}, {native(0, 0, 500, 400), native(0, 0, 500, 400)}));
  // Two extension windows reporting the same bounds, even with enough native windows.
  EXPECT_FALSE(BrowserWindowMatcher::included(
      a, {a, twin, b}, {native(0, 0, 500, 400), native(600, 0, 500, 400), native(0, 500, 10, 10)}));
  // Tabs of one extension window that disagree on its bounds.
  auto moved = tab(2, 1, {50, 0, 500, 400});
  EXPECT_FALSE(BrowserWindowMatcher::included(a, {a, moved, b}, two));
  // A snapshot that did not claim complete windows, or a tab without bounds.
  auto incomplete = tab(1, 1, {0, 0, 500, 400}, 500, false);
  EXPECT_FALSE(BrowserWindowMatcher::included(incomplete, {incomplete, b}, two));
  auto unbounded = b;
  unbounded.tab.bounds.reset();
  EXPECT_FALSE(BrowserWindowMatcher::included(a, {a, unbounded}, two));
  // More extension windows than native ones.
  EXPECT_FALSE(BrowserWindowMatcher::included(a, {a, b}, {native(0, 0, 500, 400)}));
  // The row must be one of the rows, unchanged.
  auto renamed = a;
  renamed.tab.title = "other";
  EXPECT_FALSE(BrowserWindowMatcher::included(renamed, {a, b}, two));
  // 513 native windows of the process: nothing is included.
  std::vector<BrowserNativeWindow> crowd = two;
  for (int i = 0; i < 511; ++i) crowd.push_back(native(2000 + i * 3, 2000, 10, 10));
  EXPECT_FALSE(BrowserWindowMatcher::included(a, {a, b}, crowd));
  crowd.pop_back();
  EXPECT_TRUE(BrowserWindowMatcher::included(a, {a, b}, crowd));
  // Another browser process with the same frames does not disturb the match.
  auto other = tab(9, 1, {0, 0, 500, 400}, 600);
  std::vector<BrowserNativeWindow> mixed = two;
  mixed.push_back(native(0, 0, 500, 400, true, 600));
  EXPECT_TRUE(BrowserWindowMatcher::included(a, {a, b, other}, mixed));
  EXPECT_TRUE(BrowserWindowMatcher::included(other, {a, b, other}, mixed));
}

// The attempt loop on a clock of its own: sleeping moves the clock.
TEST(BrowserVerificationRetry, AttemptsAndDeadline) {
  struct Case {
    const char* name;
    std::vector<bool> attempts;  // outcome of each verification
    double attemptCost;          // seconds each verification takes
    bool verified;
    int made;
  } cases[] = {
      {"first attempt", {true}, 0.01, true, 1},
      {"third attempt", {false, false, true}, 0.01, true, 3},
      {"three failures", {false, false, false, true}, 0.01, false, 3},
      {"success after the deadline", {false, false, true}, 0.5, false, 3},
      {"deadline before the third", {false, false, true}, 0.6, false, 2},
  };
  for (const auto& c : cases) {
    double clock = 100;
    int made = 0;
    BrowserVerificationRetry retry{[&] { return clock; }, [&](double s) { clock += s; }, [] { return false; },
                                   [] { return true; },
                                   [&] {
                                     clock += c.attemptCost;
                                     return c.attempts[static_cast<size_t>(made++)];
                                   }};
    EXPECT_EQ(retry.run(), c.verified) << c.name;
    EXPECT_EQ(made, c.made) << c.name;
  }
  double clock = 0;
  bool cancelled = false;
  int made = 0;
  BrowserVerificationRetry gated{[&] { return clock; },
                                 [&](double s) {
                                   clock += s;
                                   cancelled = true;  // cancelled while pausing
                                 },
                                 [&] { return cancelled; }, [] { return true; }, [&] { return ++made, false; }};
  EXPECT_FALSE(gated.run());
  EXPECT_EQ(made, 1);
  BrowserVerificationRetry gone{[&] { return clock; }, [](double) {}, [] { return false; }, [] { return false; },
                                [&] { return ++made, true; }};
  EXPECT_FALSE(gone.run());
  EXPECT_EQ(made, 1);  // a process that is not current is never verified
}

}  // namespace
}  // namespace velkor
