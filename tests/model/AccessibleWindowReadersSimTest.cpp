/*
 * Runs the accessibility readers, the screen-window snapshot and the remembered-window checks
 * against a simulated desktop described in JSON. A test builds its scenario from app, process and
 * window, passes it to simDesktop with a virtual clock, calls a reader and compares the windows
 * that come back by number through ids. Latencies and faults in the scenario decide which requests
 * time out or fail, and the request log shows how often an attribute was asked for. Faults are
 * used up as they are answered, so the tables that queue them build a new desktop for each case.
 */
#include "model/AccessibleWindowReaders.h"
#include "model/ScreenWindowSnapshotReader.h"

#include <cmath>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "SimDesktopSupport.h"
#include "model/ProcessIdentityResolver.h"
#include "support/ScopedCharacterLocale.h"

namespace velkor {
namespace {

using nlohmann::json;
using testing::simDesktop;

// Entries of extra are laid over the defaults, so a key given there replaces the default:
// {"latency", 0.2} takes the place of 0.001. Other keys, such as focusedWindow, are added.
json app(int pid, const char* bundle, json extra = json::object()) {
  json a = {{"pid", pid}, {"bundleId", bundle}, {"name", bundle}, {"latency", 0.001}};
  for (auto it = extra.begin(); it != extra.end(); ++it) a[it.key()] = it.value();
  return a;
}

// The path is built from the number, so process(5) runs /usr/bin/app5. Processes share a start
// time unless one is given, which leaves number and path to tell them apart.
json process(int pid, int start = 100) {
  return {{"pid", pid}, {"uid", 501}, {"executable", "/usr/bin/app" + std::to_string(pid)}, {"startSeconds", start}};
}

// Title and frame follow from the number: window(3, 5) is "W3" with its frame starting at 30, 20.
// As in app(), extra replaces or adds keys, for example axListed false for a window that exists
// but is missing from the application's window list.
json window(int id, int pid, json extra = json::object()) {
  json w = {{"id", id}, {"pid", pid}, {"title", "W" + std::to_string(id)}, {"frame", {10 * id, 20, 400, 300}}};
  for (auto it = extra.begin(); it != extra.end(); ++it) w[it.key()] = it.value();
  return w;
}

// Turns elements into window numbers so that results compare as plain lists. The order is kept,
// and an element whose number cannot be read gives 0 instead of being skipped, so it still shows
// as a difference.
std::vector<uint32_t> ids(SimDesktop& desktop, const std::vector<AXElementRef>& elements) {
  std::vector<uint32_t> out;
  for (const auto& e : elements) {
    auto n = desktop.windowNumber(e);
    out.push_back(n.ok() ? *n : 0);
  }
  return out;
}

// ---------------------------------------------------------------- snapshot

TEST(ScreenWindowSnapshotSim, KeepsLayerZeroWindowsWithAnOwnerAndLeavesUnreadableFieldsAbsent) {
  VirtualClock clock;
  json bounds = {{"X", 1}, {"Y", 2}, {"Width", 30}, {"Height", 40}};
  // Of these eleven entries four survive. An entry needs an owner above zero and a layer of
  // exactly 0, both given as numbers: a missing layer, or "0" as a string, drops it just as layer
  // 25 does.
  json list = json::array({
      {{"kCGWindowOwnerPID", 10},
       {"kCGWindowLayer", 0},
       {"kCGWindowBounds", bounds},
       {"kCGWindowIsOnscreen", true},
       {"kCGWindowNumber", 7},
       {"kCGWindowName", "Full"}},
      {{"kCGWindowOwnerPID", 0}, {"kCGWindowLayer", 0}, {"kCGWindowNumber", 8}},
      {{"kCGWindowOwnerPID", -3}, {"kCGWindowLayer", 0}, {"kCGWindowNumber", 9}},
      {{"kCGWindowLayer", 0}, {"kCGWindowNumber", 10}},
      {{"kCGWindowOwnerPID", 10}, {"kCGWindowLayer", 25}, {"kCGWindowNumber", 11}},
      {{"kCGWindowOwnerPID", 10}, {"kCGWindowNumber", 12}},
      {{"kCGWindowOwnerPID", "10"}, {"kCGWindowLayer", 0}, {"kCGWindowNumber", 13}},
      {{"kCGWindowOwnerPID", 10}, {"kCGWindowLayer", "0"}, {"kCGWindowNumber", 14}},
      // Bare entry: kept with every optional field absent.
      {{"kCGWindowOwnerPID", 11}, {"kCGWindowLayer", 0}},
      // Wrongly typed optional fields are absent, not guessed.
      {{"kCGWindowOwnerPID", 12},
       {"kCGWindowLayer", 0},
       {"kCGWindowBounds", {{"X", 1}}},
       {"kCGWindowIsOnscreen", "yes"},
       {"kCGWindowNumber", "15"},
       {"kCGWindowName", 5}},
      // The owner's 32-bit value is what counts.
      {{"kCGWindowOwnerPID", 4294967296LL + 5},
       {"kCGWindowLayer", 0},
       {"kCGWindowNumber", 16},
       {"kCGWindowIsOnscreen", 0}},
  });
  auto desktop = simDesktop(clock, {{"rawWindowList", list}});
  ASSERT_TRUE(desktop);
  auto snapshot = screenWindowSnapshot(*desktop);
  ASSERT_TRUE(snapshot);
  ASSERT_EQ(snapshot->size(), 4u);
  EXPECT_EQ((*snapshot)[0], (ScreenWindowSnapshot{10, Rect{{1, 2}, {30, 40}}, true, 7u, "Full"}));
  EXPECT_EQ((*snapshot)[1], (ScreenWindowSnapshot{11, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // A rectangle with only X is absent as a whole; its other parts are not filled in with zeros.
  EXPECT_EQ((*snapshot)[2], (ScreenWindowSnapshot{12, std::nullopt, std::nullopt, std::nullopt, std::nullopt}));
  // 4294967296 + 5 is 2^32 + 5, whose low 32 bits are 5. A numeric 0 for the on-screen flag reads
  // as false, while the string "yes" in the entry before is no value at all.
  EXPECT_EQ((*snapshot)[3], (ScreenWindowSnapshot{5, std::nullopt, false, 16u, std::nullopt}));
}

TEST(ScreenWindowSnapshotSim, UnreadableListsGiveNothingAndAnEmptyListGivesEmpty) {
  VirtualClock clock;
  struct Case {
    const char* name;
    json scenario;
    // Absent means the list as a whole could not be read; 0 means it was read and holds no
    // windows. Callers depend on the difference.
    std::optional<size_t> expected;
  };
  // One element that is not a dictionary makes the whole list unreadable, unlike a dictionary with
  // a bad owner or layer, which is merely left out.
  const Case cases[] = {
      {"not an array", {{"rawWindowList", {{"kCGWindowOwnerPID", 1}}}}, std::nullopt},
      {"an element that is not a dictionary", {{"rawWindowList", json::array({1})}}, std::nullopt},
      {"function missing", {{"functions", {{"windowList", false}}}}, std::nullopt},
      {"empty list", {{"rawWindowList", json::array()}}, 0},
      {"modelled desktop",
       {{"applications", json::array({app(5, "a")})}, {"windows", {window(1, 5), window(2, 5)}}},
       2},
  };
  for (const auto& c : cases) {
    auto desktop = simDesktop(clock, c.scenario);
    ASSERT_TRUE(desktop) << c.name;
    auto snapshot = screenWindowSnapshot(*desktop);
    if (!c.expected) {
      EXPECT_FALSE(snapshot) << c.name;
    } else {
      ASSERT_TRUE(snapshot) << c.name;
      EXPECT_EQ(snapshot->size(), *c.expected) << c.name;
    }
  }
}

// ---------------------------------------------------------------- window list with one retry

TEST(ReadAccessibleWindowsSim, RetriesOnceOnlyForCannotCompleteAndInvalidElement) {
  struct Case {
    const char* name;
    // Each fault answers `count` matching requests and is then used up; the next fault in the
    // list, or the normal answer, follows.
    json faults;
    AXError expectedError;
    bool expectList;
    // Counts the retry too, so 2 is the most a case may expect.
    size_t expectedRequests;
  };
  // In the "twice" case the fault would answer three requests, so a second retry would show as a
  // count of 3. A latency of 0.31 s is past the 0.3 s limit and comes back as cannotComplete,
  // which earns the retry; 0.29 s is answered at the first request.
  const Case cases[] = {
      {"no fault", json::array(), AXError::success, true, 1},
      {"-25204 then success",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25204}, {"count", 1}}},
       AXError::success,
       true,
       2},
      {"-25202 then success",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25202}, {"count", 1}}},
       AXError::success,
       true,
       2},
      {"-25204 twice: retried once and only once",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25204}, {"count", 3}}},
       AXError::cannotComplete,
       false,
       2},
      {"-25204 then -25205: the second answer stands",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25204}, {"count", 1}},
        {{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25205}, {"count", 1}}},
       AXError::attributeUnsupported,
       false,
       2},
      {"-25205 is final",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25205}, {"count", 1}}},
       AXError::attributeUnsupported,
       false,
       1},
      {"-25200 is final",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25200}, {"count", 1}}},
       AXError::failure,
       false,
       1},
      {"-25212 is final",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"error", -25212}, {"count", 1}}},
       AXError::noValue,
       false,
       1},
      {"slower than the time-out twice",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"latency", 0.31}, {"count", 2}}},
       AXError::cannotComplete,
       false,
       2},
      {"slower than the time-out once",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"latency", 0.31}, {"count", 1}}},
       AXError::success,
       true,
       2},
      {"just inside the time-out",
       {{{"pid", 5}, {"attribute", "AXWindows"}, {"latency", 0.29}, {"count", 1}}},
       AXError::success,
       true,
       1},
  };
  for (const auto& c : cases) {
    // A new clock and desktop for each case, so that neither leftover faults nor logged requests
    // reach the next one.
    VirtualClock clock;
    auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a")})},
                                      {"windows", {window(1, 5), window(2, 5)}},
                                      {"faults", c.faults}});
    ASSERT_TRUE(desktop) << c.name;
    auto read = readAccessibleWindowsRetrying(*desktop, 5, windowListTimeout);
    EXPECT_EQ(read.error, c.expectedError) << c.name;
    EXPECT_EQ(read.windows.has_value(), c.expectList) << c.name;
    // The list must also keep the desktop's order, not just exist.
    if (c.expectList && read.error == AXError::success) {
      EXPECT_EQ(ids(*desktop, *read.windows), (std::vector<uint32_t>{1, 2})) << c.name;
    }
    EXPECT_EQ(desktop->requestCount("AXWindows", 5), c.expectedRequests) << c.name;
  }
}

TEST(ReadAccessibleWindowsSim, SetsTheTimeOutOnTheApplicationElementFirst) {
  VirtualClock clock;
  // A 0.2 s answer fits the 0.3 s window-list time-out but not warming's 0.15 s.
  auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a", {{"latency", 0.2}})})},
                                    {"windows", json::array({window(1, 5)})}});
  ASSERT_TRUE(desktop);
  EXPECT_EQ(readAccessibleWindows(*desktop, 5, windowListTimeout).error, AXError::success);
  // Asked second on purpose: the shorter limit must take effect even after a call with the longer
  // one.
  EXPECT_EQ(readAccessibleWindows(*desktop, 5, rememberedWindowTimeout).error, AXError::cannotComplete);
}

TEST(ReadAccessibleWindowsSim, ANumberWithoutApplicationIsNotReadAsAList) {
  VirtualClock clock;
  auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a")})}});
  ASSERT_TRUE(desktop);
  auto read = readAccessibleWindowsRetrying(*desktop, 77, windowListTimeout);
  // Which error comes back is left open; what counts is that an unknown process does not look like
  // an application with an empty window list.
  EXPECT_NE(read.error, AXError::success);
  EXPECT_FALSE(read.windows);
}

// ---------------------------------------------------------------- focused and main windows

struct FocusCase {
  const char* name;
  // Laid over the application's defaults; names its focused and main window by number.
  json appExtra;
  json windows;
  // In result order, because where an added window lands is part of the rule.
  std::vector<uint32_t> expected;
  // Number of the element the capture callback must receive, also when that window is not added to
  // the list. Every case sets it, since the test reads it without a check.
  std::optional<uint32_t> captured;
};

TEST(WindowsIncludingMainAndFocusedSim, AddsWhatTheWindowListLacks) {
  // Missing windows go to the end, focused before main: with 1 listed, 4 focused and 3 main the
  // result is 1, 4, 3. A window is added only if its role is a window's and it belongs to process
  // 5, so the sheet 3 and window 9 of process 6 reach the callback but not the list.
  const FocusCase cases[] = {
      {"focused and main already listed",
       {{"focusedWindow", 2}, {"mainWindow", 1}},
       {window(1, 5), window(2, 5)},
       {1, 2},
       2},
      {"focused window missing from the list is added",
       {{"focusedWindow", 3}, {"mainWindow", 1}},
       {window(1, 5), window(2, 5), window(3, 5, {{"axListed", false}})},
       {1, 2, 3},
       3},
      {"main window that is the missing focused window is added once",
       {{"focusedWindow", 3}, {"mainWindow", 3}},
       {window(1, 5), window(3, 5, {{"axListed", false}})},
       {1, 3},
       3},
      {"focused first, then main",
       {{"focusedWindow", 4}, {"mainWindow", 3}},
       {window(1, 5), window(3, 5, {{"axListed", false}}), window(4, 5, {{"axListed", false}})},
       {1, 4, 3},
       4},
      {"a sheet is reported but not added",
       {{"focusedWindow", 3}, {"mainWindow", 1}},
       {window(1, 5), window(3, 5, {{"axListed", false}, {"role", "AXSheet"}})},
       {1},
       3},
      {"another process's window is reported but not added",
       {{"focusedWindow", 9}, {"mainWindow", 1}},
       {window(1, 5), window(9, 6, {{"axListed", false}})},
       {1},
       9},
      {"no focused window",
       {{"focusedWindow", 1}, {"mainWindow", 1}},
       json::array({window(1, 5, {{"minimized", true}})}),
       {1},
       1},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    // Application 6 is there to own window 9, the focused window that belongs to another process.
    auto desktop =
        simDesktop(clock, {{"applications", {app(5, "a", c.appExtra), app(6, "b")}}, {"windows", c.windows}});
    ASSERT_TRUE(desktop) << c.name;
    auto read = readAccessibleWindows(*desktop, 5, windowListTimeout);
    ASSERT_EQ(read.error, AXError::success) << c.name;
    AXElementRef focused;
    int captures = 0;
    // The false keeps the list order, so the expected lists show appending alone. The final
    // nullptr means there is no stop check.
    auto list = windowsIncludingMainAndFocused(
        *desktop, 5, *read.windows, false,
        [&](const AXElementRef& e) {
          focused = e;
          ++captures;
        },
        nullptr);
    EXPECT_EQ(ids(*desktop, list), c.expected) << c.name;
    // Once per call, also where the focused and the main window are the same.
    EXPECT_EQ(captures, 1) << c.name;
    ASSERT_TRUE(focused) << c.name;
    EXPECT_EQ(*desktop->windowNumber(focused), *c.captured) << c.name;
  }
}

TEST(WindowsIncludingMainAndFocusedSim, FocusedFirstMovesTheFocusedWindowToTheFront) {
  VirtualClock clock;
  auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a", {{"focusedWindow", 2}})})},
                                    {"windows", {window(1, 5), window(2, 5)}}});
  ASSERT_TRUE(desktop);
  auto read = readAccessibleWindows(*desktop, 5, windowListTimeout);
  // Both calls start from the same read, so the flag is the sole difference: true turns 1, 2 into
  // 2, 1 and false leaves it.
  EXPECT_EQ(ids(*desktop, windowsIncludingMainAndFocused(*desktop, 5, *read.windows, true, nullptr, nullptr)),
            (std::vector<uint32_t>{2, 1}));
  EXPECT_EQ(ids(*desktop, windowsIncludingMainAndFocused(*desktop, 5, *read.windows, false, nullptr, nullptr)),
            (std::vector<uint32_t>{1, 2}));
}

TEST(WindowsIncludingMainAndFocusedSim, EveryRequestIsBoundedByTheGivenTimeOut) {
  struct Case {
    const char* name;
    const char* slowAttribute;     // answers after 0.2 s
    // Absent leaves the argument out of the call, so the function's own default is what gets
    // tested.
    std::optional<float> timeout;  // none: the default
    std::vector<uint32_t> expected;
  };
  const Case cases[] = {
      {"slow focus read within the default 0.3 s", "AXFocusedWindow", std::nullopt, {1, 2}},
      {"slow focus read past warming's 0.15 s", "AXFocusedWindow", rememberedWindowTimeout, {1}},
      {"slow role of the window past 0.15 s", "AXRole", rememberedWindowTimeout, {1}},
      {"slow role of the window within 0.3 s", "AXRole", windowListTimeout, {1, 2}},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    // Window 2 is both focused and main and is missing from the list, so either attribute could
    // bring it in. It stays out only if both ways fail.
    json focusedApp = app(5, "a", {{"focusedWindow", 2}, {"mainWindow", 2}});
    auto desktop = simDesktop(clock, {{"applications", json::array({focusedApp})},
                                      {"windows", {window(1, 5), window(2, 5, {{"axListed", false}})}}});
    ASSERT_TRUE(desktop) << c.name;
    // Slows this one attribute; the others keep the application's 0.001 s, so a case fails or
    // passes on a single kind of request.
    desktop->setLatency(5, 0.2, std::string(c.slowAttribute));
    // The main-window read has to be slow as well. Otherwise window 2 would still be added as the
    // main window and hide the time-out of the focus read.
    if (std::string(c.slowAttribute) == "AXFocusedWindow") desktop->setLatency(5, 0.2, std::string("AXMainWindow"));
    std::vector<AXElementRef> input = {desktop->windowElement(1)};
    // Two calls are needed because a default argument applies only when it is left out.
    auto list = c.timeout ? windowsIncludingMainAndFocused(*desktop, 5, input, false, nullptr, nullptr, *c.timeout)
                          : windowsIncludingMainAndFocused(*desktop, 5, input, false, nullptr, nullptr);
    EXPECT_EQ(ids(*desktop, list), c.expected) << c.name;
  }
}

TEST(WindowsIncludingMainAndFocusedSim, ProcessNumberBelowOneReturnsTheInputWithoutRequests) {
  VirtualClock clock;
  auto desktop =
      simDesktop(clock, {{"applications", json::array({app(5, "a")})}, {"windows", json::array({window(1, 5)})}});
  ASSERT_TRUE(desktop);
  std::vector<AXElementRef> input = {desktop->windowElement(1)};
  // Drops whatever the setup has logged, so the count of 0 below speaks for the call under test.
  desktop->clearRequestLog();
  for (int32_t pid : {0, -1, -4}) {
    bool called = false;
    auto list = windowsIncludingMainAndFocused(
        *desktop, pid, input, true, [&](const AXElementRef&) { called = true; }, nullptr);
    EXPECT_EQ(desktop->requestLog().size(), 0u) << pid;
    ASSERT_EQ(list.size(), 1u) << pid;
    EXPECT_EQ(list[0], input[0]) << pid;
    // Unlike a call that is stopped early, which reports an empty element, a number below one does
    // not reach the callback at all.
    EXPECT_FALSE(called) << pid;
  }
}

TEST(WindowsIncludingMainAndFocusedSim, StoppedBeforeTheFirstAttributeAsksNothing) {
  VirtualClock clock;
  auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a", {{"focusedWindow", 2}})})},
                                    {"windows", {window(1, 5), window(2, 5, {{"axListed", false}})}}});
  ASSERT_TRUE(desktop);
  std::vector<AXElementRef> input = {desktop->windowElement(1)};
  desktop->clearRequestLog();
  int captures = 0;
  // Starts out as a real element, so the check for an empty one passes only if the callback
  // overwrote it.
  AXElementRef focused = desktop->windowElement(1);
  auto list = windowsIncludingMainAndFocused(
      *desktop, 5, input, true,
      [&](const AXElementRef& e) {
        ++captures;
        focused = e;
      },
      [] { return false; });
  // The input comes back unchanged even though focused-first was asked for, as there is no focused
  // window to move.
  EXPECT_EQ(ids(*desktop, list), (std::vector<uint32_t>{1}));
  EXPECT_EQ(captures, 1);
  EXPECT_FALSE(focused) << "captureFocus receives nothing";
  EXPECT_EQ(desktop->requestCount("AXFocusedWindow"), 0u);
  EXPECT_EQ(desktop->requestCount("AXMainWindow"), 0u);
}

TEST(WindowsIncludingMainAndFocusedSim, AStopAfterTheFocusedWindowSkipsTheMainWindow) {
  VirtualClock clock;
  // Windows 2 and 3 are both missing from the list, so either one would show up in the result if
  // it were added after the stop.
  auto desktop = simDesktop(
      clock, {{"applications", json::array({app(5, "a", {{"focusedWindow", 2}, {"mainWindow", 3}})})},
              {"windows", {window(1, 5), window(2, 5, {{"axListed", false}}), window(3, 5, {{"axListed", false}})}}});
  ASSERT_TRUE(desktop);
  int checks = 0;
  // Holds for the first test of the loop only: the focused window is read but
  // the check before adding it fails, and the main window is never asked for.
  auto list = windowsIncludingMainAndFocused(*desktop, 5, {desktop->windowElement(1)}, false, nullptr,
                                             [&] { return ++checks <= 1; });
  EXPECT_EQ(ids(*desktop, list), (std::vector<uint32_t>{1}));
  EXPECT_EQ(desktop->requestCount("AXFocusedWindow", 5), 1u);
  EXPECT_EQ(desktop->requestCount("AXMainWindow", 5), 0u);
}

// ---------------------------------------------------------------- focused first (generic)

TEST(FocusedWindowFirst, LeavesTheOrderAloneUnlessTheFocusedElementOccursOnceAndNotFirst) {
  // The function takes its comparison from the caller, so plain integers can stand for window
  // elements here.
  auto eq = [](int a, int b) { return a == b; };
  struct Case {
    const char* name;
    std::vector<int> list;
    std::optional<int> focused;
    std::vector<int> expected;
  };
  // Moving 3 to the front of 1, 2, 3, 4 keeps the rest in order: 3, 1, 2, 4. In 1, 3, 2, 3 it is
  // unclear which entry is meant, so nothing moves.
  const Case cases[] = {
      {"no focused element", {1, 2, 3}, std::nullopt, {1, 2, 3}},
      {"missing from the list", {1, 2, 3}, 9, {1, 2, 3}},
      {"already first", {1, 2, 3}, 1, {1, 2, 3}},
      {"occurs twice", {1, 3, 2, 3}, 3, {1, 3, 2, 3}},
      {"moved to the front", {1, 2, 3, 4}, 3, {3, 1, 2, 4}},
      {"empty list", {}, 1, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(focusedWindowFirst(c.list, c.focused, eq), c.expected) << c.name;
}

// ---------------------------------------------------------------- frame and document

TEST(AccessibleFrameSim, OnlyFiniteFramesWithPositiveExtent) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Rect frame;
    bool readable;
  };
  // A negative origin is ordinary, as a window may lie left of the main screen's corner; what must
  // hold is that all four numbers are finite and both extents are above zero.
  const Case cases[] = {
      {"ordinary", Rect{{-20, 30}, {400, 300}}, true},   {"zero width", Rect{{0, 0}, {0, 300}}, false},
      {"zero height", Rect{{0, 0}, {300, 0}}, false},    {"NaN x", Rect{{nan, 0}, {300, 200}}, false},
      {"infinite y", Rect{{0, inf}, {300, 200}}, false}, {"infinite width", Rect{{0, 0}, {inf, 200}}, false},
  };
  for (const auto& c : cases) {
    VirtualClock clock;
    auto desktop =
        simDesktop(clock, {{"applications", json::array({app(5, "a")})}, {"windows", json::array({window(1, 5)})}});
    ASSERT_TRUE(desktop) << c.name;
    // Set directly, because JSON has no notation for NaN or infinity.
    desktop->setFrame(1, c.frame);
    auto frame = accessibleFrame(*desktop->windowElement(1));
    EXPECT_EQ(frame.has_value(), c.readable) << c.name;
    if (c.readable) {
      EXPECT_EQ(*frame, c.frame) << c.name;
    }
  }
}

TEST(AccessibleFrameSim, EitherAttributeUnreadableGivesNothing) {
  // One attribute fails while the other still answers; the reader must not return a frame made of
  // one real half and one default half.
  for (const char* attribute : {"AXPosition", "AXSize"}) {
    VirtualClock clock;
    auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a")})},
                                      {"windows", json::array({window(1, 5)})},
                                      {"faults", {{{"window", 1}, {"attribute", attribute}, {"error", -25204}}}}});
    ASSERT_TRUE(desktop) << attribute;
    EXPECT_FALSE(accessibleFrame(*desktop->windowElement(1))) << attribute;
  }
}

TEST(InspectAccessibleDocumentSim, TellsNoDocumentFromAFailedRead) {
  using namespace WorkspaceDocumentCapture;
  struct Case {
    const char* name;
    json windowExtra;
    json faults;
    // One of three answers: a document's URL, a definite lack of one, or a read that failed and
    // says nothing either way.
    WorkspaceDocumentCapture::Result expected;
  };
  // An object URL is standardized, so /home/u/a/./b/../c.txt becomes /home/u/a/c.txt, and "FILE"
  // comes back as "file". Values that are readable but not an absolute file URL, including one
  // with a raw space, count as no document. A missing value and an unsupported attribute count the
  // same, while the other errors leave the question open even though the window does have a
  // document.
  const Case cases[] = {
      {"file URL string", {{"document", "file:///home/u/notes.txt"}}, json::array(), Found{"file:///home/u/notes.txt"}},
      {"URL object, standardized",
       {{"documentUrl", "file:///home/u/a/./b/../c.txt"}},
       json::array(),
       Found{"file:///home/u/a/c.txt"}},
      {"localhost authority kept",
       {{"document", "file://localhost/tmp/x.txt"}},
       json::array(),
       Found{"file://localhost/tmp/x.txt"}},
      {"escaped characters kept as written",
       {{"document", "file:///home/u/My%20File.txt"}},
       json::array(),
       Found{"file:///home/u/My%20File.txt"}},
      {"the scheme in capitals",
       {{"document", "FILE:///home/u/Inbox.txt"}},
       json::array(),
       Found{"file:///home/u/Inbox.txt"}},
      {"plain path without a scheme", {{"document", "/home/u/notes.txt"}}, json::array(), NoDocument{}},
      {"non-file URL", {{"document", "https://example.com/a.txt"}}, json::array(), NoDocument{}},
      {"relative file URL", {{"document", "file:notes.txt"}}, json::array(), NoDocument{}},
      {"not a URL at all", {{"document", "file:///home/u/two words.txt"}}, json::array(), NoDocument{}},
      {"a number", {{"document", 12}}, json::array(), NoDocument{}},
      {"no value", json::object(), json::array(), NoDocument{}},
      {"attribute unsupported", {{"documentSupported", false}}, json::array(), NoDocument{}},
      {"time-out",
       {{"document", "file:///a"}},
       {{{"window", 1}, {"attribute", "AXDocument"}, {"error", -25204}}},
       Unverified{}},
      {"general failure",
       {{"document", "file:///a"}},
       {{{"window", 1}, {"attribute", "AXDocument"}, {"error", -25200}}},
       Unverified{}},
      {"invalid element",
       {{"document", "file:///a"}},
       {{{"window", 1}, {"attribute", "AXDocument"}, {"error", -25202}}},
       Unverified{}},
  };
  // The scheme is read in any case under any locale: a Turkish one lowers "I"
  // to a dotless i, or leaves it as it is.
  test::underEachCharacterLocale([&](const char*) {
    // The whole table runs again under each locale, with a new desktop per case.
    for (const auto& c : cases) {
      VirtualClock clock;
      auto desktop = simDesktop(clock, {{"applications", json::array({app(5, "a")})},
                                        {"windows", json::array({window(1, 5, c.windowExtra)})},
                                        {"faults", c.faults}});
      ASSERT_TRUE(desktop) << c.name;
      EXPECT_EQ(inspectAccessibleDocument(*desktop->windowElement(1)), c.expected) << c.name;
    }
  });
}

// ---------------------------------------------------------------- remembered windows

class RememberedWindowsSim : public ::testing::Test {
 protected:
  // Window 1 is the one in the application's list. 2 and 3 are unlisted but good; 4 reports the
  // number 44, 5 is a sheet and 6 belongs to process 6, so each of these fails a different check.
  // That window 5 and process 5 share a number means nothing.
  void SetUp() override {
    desktop = simDesktop(
        clock, {{"processes", {process(5), process(6)}},
                {"applications", {app(5, "a"), app(6, "b")}},
                {"windows",
                 {window(1, 5), window(2, 5, {{"axListed", false}}), window(3, 5, {{"axListed", false}}),
                  window(4, 5, {{"axListed", false}, {"axWindowNumber", 44}}),
                  window(5, 5, {{"axListed", false}, {"role", "AXSheet"}}), window(6, 6, {{"axListed", false}})}}});
    ASSERT_TRUE(desktop);
    // Taken before a test changes the desktop, so after reusePid() this identity describes a
    // process that is gone.
    identity = ProcessIdentityResolver::identity(*desktop, 5, std::nullopt);
    ASSERT_TRUE(identity);
    other = ProcessIdentityResolver::identity(*desktop, 6, std::nullopt);
    snapshot = screenWindowSnapshot(*desktop);
    ASSERT_TRUE(snapshot);
  }

  // The recorded number and the element come from the same window. Window 4 is the exception in
  // effect, since its element reports 44.
  RememberedWindow remembered(uint32_t id, const ProcessIdentity& process) {
    return RememberedWindow{process, id, desktop->windowElement(id)};
  }

  // Runs the check for process 5 as if the window-list read had found window 1 alone. The desktop
  // is passed twice because it plays two parts: the accessibility side and the source of process
  // records.
  std::vector<uint32_t> validate(const std::vector<RememberedWindow>& list,
                                 const std::optional<std::vector<ScreenWindowSnapshot>>& server,
                                 const ShouldContinue& shouldContinue = nullptr) {
    std::vector<AXElementRef> current = {desktop->windowElement(1)};
    return ids(*desktop, validatedRememberedWindows(*desktop, *desktop, list, 5, identity, current, server, nullptr,
                                                    shouldContinue));
  }

  // Declared before the desktop, and so destroyed after it.
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop;
  std::optional<ProcessIdentity> identity, other;
  // Tests that need a different server list change a copy, so this one stays as it was read.
  std::optional<std::vector<ScreenWindowSnapshot>> snapshot;
};

TEST_F(RememberedWindowsSim, GivesBackOnlyWindowsThatAreStillThisProcesssOwn) {
  std::vector<RememberedWindow> list = {
      remembered(1, *identity),  // already found by the window-list read
      remembered(2, *identity),  // good
      remembered(4, *identity),  // element reports another number
      remembered(5, *identity),  // not a window role
      remembered(6, *other),     // another process's record
      remembered(3, *identity),  // good
      remembered(2, *identity),  // already collected: once only
  };
  auto wrong = *identity;
  // One microsecond is enough: number and path still match, but another start time means another
  // process.
  wrong.startMicroseconds += 1;
  list.push_back(remembered(3, wrong));  // same number, not the same process
  // The result follows the order of the remembered list, and the second record of 2 adds nothing.
  EXPECT_EQ(validate(list, snapshot), (std::vector<uint32_t>{2, 3}));
}

TEST_F(RememberedWindowsSim, ChecksEachWindowAgainstTheSnapshotForUniqueness) {
  std::vector<RememberedWindow> list = {remembered(2, *identity), remembered(3, *identity)};
  // A number counts only if the snapshot lists it once and under the same process. With 2 listed
  // twice nobody can say which window is meant, so 2 is dropped while 3 is unaffected.
  auto duplicated = *snapshot;
  duplicated.push_back(ScreenWindowSnapshot{5, std::nullopt, true, 2u, std::nullopt});  // 2 listed twice
  EXPECT_EQ(validate(list, duplicated), (std::vector<uint32_t>{3}));

  auto foreign = *snapshot;
  for (auto& s : foreign)
    if (s.windowID == 3u) s.pid = 6;  // the server says 3 belongs to another process
  EXPECT_EQ(validate(list, foreign), (std::vector<uint32_t>{2}));

  // A window the server no longer lists is gone, even if its element still answers.
  auto missing = *snapshot;
  std::erase_if(missing, [](const ScreenWindowSnapshot& s) { return s.windowID == 2u; });
  EXPECT_EQ(validate(list, missing), (std::vector<uint32_t>{3}));
}

TEST_F(RememberedWindowsSim, NothingWithoutSnapshotIdentityCurrentProcessOrWindowNumberFunction) {
  std::vector<RememberedWindow> list = {remembered(2, *identity)};
  EXPECT_TRUE(validate(list, std::nullopt).empty()) << "no snapshot";

  std::vector<AXElementRef> current;
  // Called directly, since validate() passes the fixture's identity.
  EXPECT_TRUE(validatedRememberedWindows(*desktop, *desktop, list, 5, std::nullopt, current, snapshot, nullptr, nullptr)
                  .empty())
      << "no identity";

  SimFunctions functions;
  functions.windowNumber = false;
  desktop->setFunctions(functions);
  EXPECT_TRUE(validate(list, snapshot).empty()) << "window-number function missing";
  desktop->setFunctions(SimFunctions{});
  // With the function back the same call finds window 2 again, so the empty answer above came from
  // the missing function and not from the record.
  EXPECT_EQ(validate(list, snapshot), (std::vector<uint32_t>{2}));

  // Comes last, because the desktop stays changed from here on.
  desktop->reusePid(5, "/usr/bin/impostor");
  EXPECT_TRUE(validate(list, snapshot).empty()) << "the number now names another process";
}

// The desktop's kernel, counting the reads of a process's records.
class CountingKernel : public KernelProcessInfo {
 public:
  // Keeps a reference, so the kernel passed in must outlive this object.
  explicit CountingKernel(const KernelProcessInfo& inner) : inner_(inner) {}
  // This is the one call that is counted; the others are passed on uncounted, so a test's number
  // stands for reads of the task record alone.
  std::optional<TaskInfo> taskInfo(int32_t pid) const override {
    ++reads;
    return inner_.taskInfo(pid);
  }
  std::optional<std::string> executablePath(int32_t pid) const override { return inner_.executablePath(pid); }
  int listAllPids(std::span<int32_t> into) const override { return inner_.listAllPids(into); }
  uint32_t currentUid() const override { return inner_.currentUid(); }
  std::optional<std::string> realPath(const std::string& path) const override { return inner_.realPath(path); }
  // Mutable because the counted method is const in the interface.
  mutable int reads = 0;

 private:
  const KernelProcessInfo& inner_;
};

TEST_F(RememberedWindowsSim, ReadsTheProcessOnlyWhenAWindowTheListLacksIsLeft) {
  // Rows of every application pass through here once a session: with all its
  // remembered windows listed already, nothing is left to check the process for.
  struct Case {
    const char* name;
    std::vector<RememberedWindow> list;
    std::vector<uint32_t> expected;
    // Reads of the task record. 0 means every record was ruled out by comparing what was already
    // in hand; a single window that gets further costs 2.
    int reads;
  };
  const std::vector<Case> cases = {
      {"every window listed", {remembered(1, *identity)}, {}, 0},
      {"another process's record", {remembered(6, *other)}, {}, 0},
      {"one window the list lacks", {remembered(1, *identity), remembered(2, *identity)}, {2}, 2},
  };
  for (const auto& c : cases) {
    CountingKernel kernel(*desktop);
    std::vector<AXElementRef> current = {desktop->windowElement(1)};
    // The counting kernel takes the desktop's place as the source of process records; the elements
    // still come from the desktop.
    EXPECT_EQ(ids(*desktop, validatedRememberedWindows(*desktop, kernel, c.list, 5, identity, current, snapshot,
                                                       nullptr, nullptr)),
              c.expected)
        << c.name;
    EXPECT_EQ(kernel.reads, c.reads) << c.name;
  }
  // A process gone before its first unlisted window still gives nothing back.
  const std::vector<RememberedWindow> list = {remembered(1, *identity), remembered(2, *identity)};
  std::vector<AXElementRef> current = {desktop->windowElement(1)};
  desktop->reusePid(5, "/usr/bin/impostor");
  CountingKernel kernel(*desktop);
  EXPECT_TRUE(
      validatedRememberedWindows(*desktop, kernel, list, 5, identity, current, snapshot, nullptr, nullptr).empty());
  // The first read shows the number now belongs to another process, and no further one is made.
  EXPECT_EQ(kernel.reads, 1);
}

TEST_F(RememberedWindowsSim, ShortTimeOutOnEachRememberedWindow) {
  // 0.2 s answers fit the window-list time-out, not the re-check's 0.15 s.
  desktop->setLatency(5, 0.2);
  // No attribute is named in setLatency() here, so the slowness is not tied to one kind of
  // request. 0.2 s is past the 0.15 s limit, while the 0.1 s set below fits it.
  EXPECT_TRUE(validate({remembered(2, *identity)}, snapshot).empty());
  desktop->setLatency(5, 0.1);
  EXPECT_EQ(validate({remembered(2, *identity)}, snapshot), (std::vector<uint32_t>{2}));
}

TEST_F(RememberedWindowsSim, StopsAsSoonAsTheCallerSaysSo) {
  std::vector<RememberedWindow> list = {remembered(2, *identity), remembered(3, *identity)};
  // Checks 1 and 2 let window 2 through; check 3, ahead of window 3, fails. What was collected up
  // to then is still returned.
  int checks = 0;
  // Two checks per window that gets far enough: before it, and before its role.
  EXPECT_EQ(validate(list, snapshot, [&] { return ++checks <= 2; }), (std::vector<uint32_t>{2}));
  // The run above has read roles, which would spoil the count of 0 below.
  desktop->clearRequestLog();
  EXPECT_TRUE(validate(list, snapshot, [] { return false; }).empty());
  EXPECT_EQ(desktop->requestCount("AXRole"), 0u);
}

// ---------------------------------------------------------------- window-cache batches

TEST(RememberableWindowBatchSim, KeepsRowsWhoseNumberTheSnapshotTiesToTheirProcess) {
  VirtualClock clock;
  auto desktop = simDesktop(clock, {{"processes", {process(5), process(6)}},
                                    {"applications", {app(5, "a"), app(6, "b")}},
                                    {"windows", {window(1, 5), window(2, 5), window(3, 6), window(4, 5)}}});
  ASSERT_TRUE(desktop);
  auto a = ProcessIdentityResolver::identity(*desktop, 5, std::nullopt);
  auto b = ProcessIdentityResolver::identity(*desktop, 6, std::nullopt);
  auto apps = desktop->runningApplications();
  // Number and element are given separately, so a row can pair a number with another window's
  // element, as the row for 99 does with window 1. The application is the same in every row, even
  // for process 6, so the batches can only be told apart by the process identity.
  auto row = [&](std::optional<ProcessIdentity> identity, std::optional<uint32_t> number, bool element,
                 uint32_t elementOf) {
    WindowItem item;
    item.app = apps[0];
    item.processIdentity = identity;
    item.serverWindowID = number;
    if (element) item.window = desktop->windowElement(elementOf);
    return item;
  };
  auto snapshot = screenWindowSnapshot(*desktop);
  // The same number twice under the right process: the rows for 4 fail on uniqueness, not on
  // ownership.
  snapshot->push_back(ScreenWindowSnapshot{5, std::nullopt, true, 4u, std::nullopt});  // 4 listed twice
  std::vector<WindowItem> rows = {
      row(a, 1u, true, 1),             // kept
      row(a, 2u, false, 0),            // placeholder: no element
      row(std::nullopt, 2u, true, 2),  // no identity
      row(a, std::nullopt, true, 2),   // no number
      row(a, 3u, true, 3),             // the server says 3 is process 6's
      row(b, 3u, true, 3),             // kept, in its own batch
      row(a, 4u, true, 4),             // listed twice
      row(a, 99u, true, 1),            // unknown to the server
      row(a, 2u, true, 2),             // kept
  };
  auto batches = rememberableWindowBatch(rows, snapshot, nullptr);
  // The map is keyed by process number: one batch for 5 and one for 6. Its size is checked first,
  // because indexing a map with a missing key would add an empty batch.
  ASSERT_EQ(batches.size(), 2u);
  ASSERT_EQ(batches[5].size(), 2u);
  // Within a batch the order of the rows is kept, 1 before 2, although rejected rows lie between
  // them.
  EXPECT_EQ(batches[5][0].id, 1u);
  EXPECT_EQ(batches[5][1].id, 2u);
  EXPECT_EQ(batches[5][1].process, *a);
  // Elements are compared with axEqual, since the one looked up here need not be the same object
  // as the one in the row.
  EXPECT_TRUE(axEqual(batches[5][1].element, desktop->windowElement(2)));
  ASSERT_EQ(batches[6].size(), 1u);
  EXPECT_EQ(batches[6][0].id, 3u);

  // Without a snapshot, or with an empty one, no number can be tied to a process, so nothing is
  // remembered rather than everything.
  EXPECT_TRUE(rememberableWindowBatch(rows, std::nullopt, nullptr).empty());
  EXPECT_TRUE(rememberableWindowBatch(rows, std::vector<ScreenWindowSnapshot>{}, nullptr).empty());
  // A given index is used as it is.
  WindowServerIdentityIndex index(*snapshot, false);
  // Built from the same snapshot, the index must lead to the same two batches.
  EXPECT_EQ(rememberableWindowBatch(rows, snapshot, &index).size(), 2u);
}

}  // namespace
}  // namespace velkor
