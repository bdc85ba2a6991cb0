#include "spaces/ScreenWindowMatcher.h"

#include <gtest/gtest.h>

#include <limits>

namespace velkor {
namespace {

using Snapshots = std::vector<ScreenWindowSnapshot>;

Rect rect(double x, double y, double w, double h) { return Rect{{x, y}, {w, h}}; }

// An Accessibility row: pid and frame only, or also the window's number where
// the backend knows it.
ScreenWindowSnapshot ax(int32_t pid, std::optional<Rect> frame) { return {pid, frame, {}, {}, {}}; }
ScreenWindowSnapshot ax(int32_t pid, std::optional<Rect> frame, uint32_t id) { return {pid, frame, {}, id, {}}; }
ScreenWindowSnapshot server(int32_t pid, std::optional<Rect> frame, uint32_t id) {
  return {pid, frame, true, id, "Window"};
}

const Rect A = rect(100, 100, 800, 600);
const Rect B = rect(1000, 200, 500, 400);

TEST(ScreenWindowMatcher, PairsOnlyWhenUniqueInBothDirections) {
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  struct Row {
    const char* name;
    Snapshots accessibility;
    std::optional<Snapshots> serverList;
    std::ptrdiff_t index;
    std::optional<uint32_t> expected;
  } rows[] = {
      {"one window each", {ax(10, A)}, Snapshots{server(10, A, 100)}, 0, 100},
      {"within 2.9 points on every side",
       {ax(10, A)},
       Snapshots{server(10, rect(102.9, 97.1, 802.9, 597.1), 100)},
       0,
       100},
      {"3.0 points off in x", {ax(10, A)}, Snapshots{server(10, rect(103, 100, 800, 600), 100)}, 0, std::nullopt},
      {"3.0 points off in height", {ax(10, A)}, Snapshots{server(10, rect(100, 100, 800, 603), 100)}, 0, std::nullopt},
      {"picks the second row's window",
       {ax(10, A), ax(10, B)},
       Snapshots{server(10, A, 100), server(10, B, 101)},
       1,
       101},
      {"same frame under another process is ignored",
       {ax(10, A)},
       Snapshots{server(11, A, 200), server(10, A, 100)},
       0,
       100},
      {"no server window of the process", {ax(10, A)}, Snapshots{server(11, A, 200)}, 0, std::nullopt},
      {"no snapshot", {ax(10, A)}, std::nullopt, 0, std::nullopt},
      {"position below the list", {ax(10, A)}, Snapshots{server(10, A, 100)}, -1, std::nullopt},
      {"position past the list", {ax(10, A)}, Snapshots{server(10, A, 100)}, 1, std::nullopt},
      {"row of pid 0", {ax(0, A)}, Snapshots{server(0, A, 100)}, 0, std::nullopt},
      {"row without frame", {ax(10, std::nullopt)}, Snapshots{server(10, A, 100)}, 0, std::nullopt},
      {"row with zero width",
       {ax(10, rect(100, 100, 0, 600))},
       Snapshots{server(10, rect(100, 100, 0, 600), 100)},
       0,
       std::nullopt},
      // One unreadable frame in the process refuses every pairing in it.
      {"another row without frame", {ax(10, A), ax(10, std::nullopt)}, Snapshots{server(10, A, 100)}, 0, std::nullopt},
      {"a server window without frame",
       {ax(10, A)},
       Snapshots{server(10, A, 100), server(10, std::nullopt, 101)},
       0,
       std::nullopt},
      {"a server window with NaN frame",
       {ax(10, A)},
       Snapshots{server(10, A, 100), server(10, rect(nan, 0, 10, 10), 101)},
       0,
       std::nullopt},
      {"another process's bad frame does not matter",
       {ax(10, A), ax(11, std::nullopt)},
       Snapshots{server(10, A, 100), server(11, std::nullopt, 200)},
       0,
       100},
      // Windows too alike to be told apart.
      {"two rows 2 points apart",
       {ax(10, A), ax(10, rect(102, 102, 802, 602))},
       Snapshots{server(10, A, 100), server(10, rect(102, 102, 802, 602), 101)},
       0,
       std::nullopt},
      {"two rows 3 points apart in x",
       {ax(10, A), ax(10, rect(103, 100, 800, 600))},
       Snapshots{server(10, A, 100), server(10, rect(103, 100, 800, 600), 101)},
       1,
       101},
      {"two server windows fit the row",
       {ax(10, A)},
       Snapshots{server(10, A, 100), server(10, rect(101, 101, 800, 600), 101)},
       0,
       std::nullopt},
      // The row is unique, but its server window also fits a neighbour.
      {"server window fits two rows",
       {ax(10, A), ax(10, rect(104, 100, 800, 600))},
       Snapshots{server(10, rect(102, 100, 800, 600), 100)},
       0,
       std::nullopt},
      // Rows that know their window's number pair by it, frames aside.
      {"two maximised windows, the first",
       {ax(10, A, 100), ax(10, A, 101)},
       Snapshots{server(10, A, 100), server(10, A, 101)},
       0,
       100},
      {"two maximised windows, the second",
       {ax(10, A, 100), ax(10, A, 101)},
       Snapshots{server(10, A, 100), server(10, A, 101)},
       1,
       101},
      {"numbered row whose frame moved since the snapshot", {ax(10, B, 100)}, Snapshots{server(10, A, 100)}, 0, 100},
      {"numbered row without frame", {ax(10, std::nullopt, 100)}, Snapshots{server(10, A, 100)}, 0, 100},
      {"numbered row not in the snapshot", {ax(10, A, 102)}, Snapshots{server(10, A, 100)}, 0, std::nullopt},
      {"number under another process", {ax(10, A, 100)}, Snapshots{server(11, A, 100)}, 0, std::nullopt},
      {"two rows with one number", {ax(10, A, 100), ax(10, B, 100)}, Snapshots{server(10, A, 100)}, 0, std::nullopt},
      // A row without a number pairs by frame among the windows no numbered
      // row claims.
      {"unnumbered row beside a numbered twin",
       {ax(10, A, 100), ax(10, A)},
       Snapshots{server(10, A, 100), server(10, A, 101)},
       1,
       101},
      {"unnumbered twins stay apart",
       {ax(10, A), ax(10, A)},
       Snapshots{server(10, A, 100), server(10, A, 101)},
       0,
       std::nullopt},
  };
  for (const auto& row : rows) {
    ScreenWindowMatcher::Index index(row.accessibility, row.serverList);
    auto match = index.match(row.index);
    std::optional<uint32_t> got = match ? match->windowID : std::nullopt;
    EXPECT_EQ(got, row.expected) << row.name;
  }
}

TEST(ScreenWindowMatcher, ReturnsTheWholeServerRecord) {
  auto window = server(10, rect(101, 99, 799, 601), 100);
  window.title = "Report.pdf";
  window.onScreen = false;
  ScreenWindowMatcher::Index index({ax(10, A)}, Snapshots{window});
  EXPECT_EQ(index.match(0), window);
}

}  // namespace
}  // namespace velkor
