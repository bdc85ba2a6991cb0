/*
 * Checks the ordering of windows by recent use, within one application and across the rows of
 * several. The fixture builds a simulated desktop with two processes and takes their identities
 * from it; the tests combine these with the desktop's elements into histories, newest entry first.
 * Results are turned back into window ids or row titles for comparison. Windows that the history
 * cannot place with certainty are expected after the placed ones, in their input order.
 */
#include "model/WindowRecency.h"

#include <gtest/gtest.h>

#include "SimDesktopSupport.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor {
namespace {

using nlohmann::json;

// Keys in extra are added to the window or replace its defaults; the fixture uses this to make an
// element report another window's number.
json recencyWindow(int id, int pid, json extra = json::object()) {
  json w = {{"id", id}, {"pid", pid}, {"title", "W" + std::to_string(id)}};
  for (auto it = extra.begin(); it != extra.end(); ++it) w[it.key()] = it.value();
  return w;
}

// Process 5 has windows 1 to 4 and process 6 has windows 7 and 8. Window 4's element reports
// number 3, which gives the tests two different elements with one number. GoogleTest creates a new
// fixture object for each test, so a test may change the desktop without affecting the others.
class WindowRecencySim : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop = testing::simDesktop(
        clock, {{"processes",
                 {{{"pid", 5}, {"executable", "/usr/bin/a"}, {"startSeconds", 10}},
                  {{"pid", 6}, {"executable", "/usr/bin/b"}, {"startSeconds", 20}}}},
                {"applications", {{{"pid", 5}, {"bundleId", "a"}}, {{"pid", 6}, {"bundleId", "b"}}}},
                {"windows",
                 {recencyWindow(1, 5), recencyWindow(2, 5), recencyWindow(3, 5),
                  recencyWindow(4, 5, {{"axWindowNumber", 3}}), recencyWindow(7, 6), recencyWindow(8, 6)}}});
    // A fatal failure in SetUp keeps the test body from running, so the tests can use the desktop
    // without checking it again.
    ASSERT_TRUE(desktop);
    a = *ProcessIdentityResolver::identity(*desktop, 5, std::nullopt);
    b = *ProcessIdentityResolver::identity(*desktop, 6, std::nullopt);
  }

  AXElementRef el(uint32_t id) { return desktop->windowElement(id); }
  // The recorded number and the element are given separately, so a test can make them disagree:
  // entry(a, 9, 3) records number 9 with window 3's element.
  RecentWindowEntry entry(const ProcessIdentity& process, uint32_t id, uint32_t elementOf) {
    return RecentWindowEntry{process, id, el(elementOf)};
  }
  std::vector<AXElementRef> els(std::initializer_list<uint32_t> list) {
    std::vector<AXElementRef> out;
    for (auto id : list) out.push_back(el(id));
    return out;
  }
  // Which window each element is, by the sim's own numbering (not the one the
  // element reports).
  std::vector<uint32_t> which(const std::vector<AXElementRef>& list) {
    std::vector<uint32_t> out;
    for (const auto& e : list) {
      // Stays 0 for an element that matches none of the fixture's windows, so a foreign or empty
      // element shows up in the comparison.
      uint32_t found = 0;
      for (uint32_t id : {1u, 2u, 3u, 4u, 7u, 8u})
        if (axEqual(e, el(id))) found = id;
      out.push_back(found);
    }
    return out;
  }

  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop;
  ProcessIdentity a, b;
};

TEST_F(WindowRecencySim, PerApplicationPlacesOnlyWindowsIdentifiedBeyondDoubt) {
  auto newer = a;
  // The pid stays the same and the start time differs, which is enough to make it another process.
  newer.startSeconds += 1;  // a later process with the same number
  struct Case {
    const char* name;
    std::vector<uint32_t> windows;
    std::vector<RecentWindowEntry> history;
    std::vector<uint32_t> expected;
  };
  // An entry places a window when process, number and element all agree. With the history 2, 3, 2
  // the first entry already places window 2, and the last one changes nothing: 2, 3, then the
  // unplaced 1. In the final case 3 and 4 both report number 3, so their entries are passed over
  // and window 2 alone moves to the front.
  const Case cases[] = {
      {"empty history", {1, 2, 3}, {}, {1, 2, 3}},
      {"empty window list", {}, {entry(a, 1, 1)}, {}},
      {"newest first, unplaced keep their order", {1, 2, 3}, {entry(a, 3, 3), entry(a, 1, 1)}, {3, 1, 2}},
      {"other processes' entries do not count", {1, 2, 3}, {entry(b, 7, 7), entry(a, 2, 2)}, {2, 1, 3}},
      {"a reused process number inherits nothing", {1, 2, 3}, {entry(newer, 3, 3)}, {1, 2, 3}},
      {"the newer of two entries decides", {1, 2, 3}, {entry(a, 2, 2), entry(a, 3, 3), entry(a, 2, 2)}, {2, 3, 1}},
      {"entry number differs from the element's", {1, 2, 3}, {entry(a, 9, 3)}, {1, 2, 3}},
      {"an element listed twice is placed nowhere", {1, 2, 1, 3}, {entry(a, 1, 1), entry(a, 3, 3)}, {3, 1, 2, 1}},
      // Window 4's element reports number 3, so 3 and 4 share a number.
      {"two windows with one number are both left",
       {1, 3, 4, 2},
       {entry(a, 3, 3), entry(a, 3, 4), entry(a, 2, 2)},
       {2, 1, 3, 4}},
  };
  for (const auto& c : cases) {
    std::vector<AXElementRef> input;
    for (auto id : c.windows) input.push_back(el(id));
    EXPECT_EQ(which(windowsByRecentUse(input, a, c.history, *desktop)), c.expected) << c.name;
  }
}

TEST_F(WindowRecencySim, WithoutIdentityOrOwnEntriesNoWindowNumberIsAsked) {
  int lookups = 0;
  // Passes the question on to the desktop and counts it, so the test can tell a skipped lookup
  // from one that found nothing.
  WindowNumberLookup counting = [&](const AXElementRef& e) -> std::optional<uint32_t> {
    ++lookups;
    return desktop->windowNumber(e).ok() ? std::optional<uint32_t>(*desktop->windowNumber(e)) : std::nullopt;
  };
  auto input = els({1, 2, 3});
  EXPECT_EQ(which(windowsByRecentUse(input, std::nullopt, {entry(a, 3, 3)}, counting)),
            (std::vector<uint32_t>{1, 2, 3}));
  // The history has entries, but none for this process, so the input order comes back without a
  // single lookup.
  EXPECT_EQ(which(windowsByRecentUse(input, a, {entry(b, 7, 7)}, counting)), (std::vector<uint32_t>{1, 2, 3}));
  EXPECT_EQ(lookups, 0);
  // One entry of its own is enough for the number of each input window to be asked, which is what
  // lets two windows with the same number be noticed.
  EXPECT_EQ(which(windowsByRecentUse(input, a, {entry(a, 3, 3)}, counting)), (std::vector<uint32_t>{3, 1, 2}));
  EXPECT_EQ(lookups, 3) << "once per element";
}

TEST_F(WindowRecencySim, AWindowWhoseNumberCannotBeReadStaysUnplaced) {
  // The lookup fails for window 2 alone. Window 3 is still placed, and window 2 loses the first
  // place its entry would have given it.
  WindowNumberLookup noNumberFor2 = [&](const AXElementRef& e) -> std::optional<uint32_t> {
    if (axEqual(e, el(2))) return std::nullopt;
    return *desktop->windowNumber(e);
  };
  EXPECT_EQ(which(windowsByRecentUse(els({1, 2, 3}), a, {entry(a, 2, 2), entry(a, 3, 3)}, noNumberFor2)),
            (std::vector<uint32_t>{3, 1, 2}));

  SimFunctions functions;
  // Affects the desktop for the rest of this test, so it has to come after the checks that need
  // window numbers.
  functions.windowNumber = false;
  desktop->setFunctions(functions);
  EXPECT_EQ(which(windowsByRecentUse(els({1, 2, 3}), a, {entry(a, 2, 2), entry(a, 3, 3)}, *desktop)),
            (std::vector<uint32_t>{1, 2, 3}))
      << "without the window-number function nothing is placed";
}

TEST_F(WindowRecencySim, AcrossApplicationsInterleavesByRecency) {
  auto apps = desktop->runningApplications();
  // Identity, number and element can each be left out, to build rows that lack one part of the
  // match. Rows of process b carry the first application too, so the order expected below depends
  // on processIdentity and not on app.
  auto row = [&](std::optional<ProcessIdentity> identity, std::optional<uint32_t> number,
                 std::optional<uint32_t> element, std::string title) {
    WindowItem item;
    item.app = apps[0];
    item.title = std::move(title);
    item.processIdentity = identity;
    item.serverWindowID = number;
    if (element) item.window = el(*element);
    return item;
  };
  auto titles = [](const std::vector<WindowItem>& rows) {
    std::vector<std::string> out;
    for (const auto& r : rows) out.push_back(r.title);
    return out;
  };
  std::vector<WindowItem> rows = {
      row(a, std::nullopt, std::nullopt, "A placeholder"),
      row(a, 1u, 1u, "A1"),
      row(a, 2u, 2u, "A2"),
      row(b, 7u, 7u, "B1"),
      row(std::nullopt, 8u, 8u, "B no identity"),
      row(b, 8u, std::nullopt, "B cold"),
      row(a, 3u, 1u, "A3 wrong element"),
  };
  // The entries for b's window 8 and a's window 3 find no complete row: one row for 8 has no
  // identity, the other no element, and the row for 3 holds window 1's element. What remains is
  // A1, B1, A2, followed by the other rows in their input order.
  std::vector<RecentWindowEntry> history = {entry(a, 1, 1), entry(b, 7, 7), entry(a, 2, 2), entry(b, 8, 8),
                                            entry(a, 3, 3)};
  EXPECT_EQ(
      titles(windowsAcrossAppsByRecentUse(rows, history)),
      (std::vector<std::string>{"A1", "B1", "A2", "A placeholder", "B no identity", "B cold", "A3 wrong element"}));

  // Two rows with the same process and number: neither is placed, whichever
  // holds the matching element.
  std::vector<WindowItem> twins = {row(a, 1u, 2u, "twin"), row(a, 2u, 2u, "other"), row(a, 1u, 1u, "real")};
  // The newest entry would put "real" first, but "twin" claims the same number, so "other" is the
  // one row placed.
  EXPECT_EQ(titles(windowsAcrossAppsByRecentUse(twins, {entry(a, 1, 1), entry(a, 2, 2)})),
            (std::vector<std::string>{"other", "twin", "real"}));

  // With no history the rows come back in the order given.
  EXPECT_EQ(titles(windowsAcrossAppsByRecentUse(rows, {})), titles(rows)) << "empty history";
  EXPECT_TRUE(windowsAcrossAppsByRecentUse({}, history).empty());
}

TEST_F(WindowRecencySim, BothFunctionsAgreeWithinOneApplication) {
  auto apps = desktop->runningApplications();
  std::vector<WindowItem> rows;
  for (uint32_t id : {1u, 2u, 3u}) {
    WindowItem item;
    item.app = apps[0];
    item.processIdentity = a;
    item.serverWindowID = id;
    item.window = el(id);
    rows.push_back(item);
  }
  // The entries of b stand around those of a, so both functions have to pass over them and reach
  // the same order.
  std::vector<RecentWindowEntry> history = {entry(b, 7, 7), entry(a, 2, 2), entry(a, 3, 3), entry(b, 8, 8)};
  auto perApp = which(windowsByRecentUse(els({1, 2, 3}), a, history, *desktop));
  std::vector<AXElementRef> across;
  // Reduced to elements, so both results can be compared through the same numbering.
  for (const auto& r : windowsAcrossAppsByRecentUse(rows, history)) across.push_back(r.window);
  EXPECT_EQ(perApp, which(across));
  // Pins the order itself; the comparison above would also hold if both functions were wrong in
  // the same way.
  EXPECT_EQ(perApp, (std::vector<uint32_t>{2, 3, 1}));
}

}  // namespace
}  // namespace velkor
