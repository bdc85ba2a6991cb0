/*
 * Checks the search for windows of one process that sit on exactly one Space which is not shown
 * but can be switched to. Snapshot data (process, number, title, frame, rows already known) is
 * judged first, and the Spaces functions are called only if a window survives that. The shown
 * Spaces are then read, each surviving window is looked up until the cap is reached, and a second
 * read has to match the first. Most tests bend one input of a qualifying setup and check both the
 * result and which functions were called.
 */
#include "spaces/ColdWindowCandidates.h"

#include <gtest/gtest.h>

#include <functional>

#include "spaces/FakeSpacesSource.h"
#include "spaces/RectValidity.h"

namespace velkor {
namespace {

using testing::ScriptedCurrent;
using testing::ScriptedLookup;
using Snapshots = std::vector<ScreenWindowSnapshot>;

constexpr int32_t app = 42;
const Rect frame{{10, 20}, {800, 600}};
// Space 1 is switchable too, so a window on it is turned down for being shown, whereas Space 9 in
// the table below is turned down for not being in this set.
const SpaceIdSet switchable{1, 2, 3, 4};  // 1 is shown now

ScreenWindowSnapshot window(uint32_t id, std::string title = "Notes", int32_t pid = app) {
  return {pid, frame, false, id, std::move(title)};
}

// Holds the inputs of one search with defaults that let a window on Space 2, 3 or 4 qualify, so a
// test changes just the part it is about. The lookup table starts empty and has to be filled per
// window.
struct Discovery {
  ScriptedCurrent current{{SpaceIdSet{1}}};
  ScriptedLookup lookup;
  std::set<uint32_t> known;
  SpaceIdSet switchableSpaces = switchable;

  std::vector<ColdWindowCandidate> discover(const std::optional<Snapshots>& server, int32_t pid = app) {
    return ColdWindowCandidates::discover(pid, server, known, switchableSpaces, current.function(), lookup.function());
  }
};

TEST(ColdWindowCandidates, KeepsOnlyWindowsCertainlyOnOneOtherSwitchableSpace) {
  struct Row {
    const char* name;
    std::function<void(ScreenWindowSnapshot&, Snapshots& others, Discovery&)> bend;
    bool candidate;
    // Separates the two stages: false means the snapshot or the known rows already ruled the
    // window out, true means its Spaces had to be asked for, even if the answer then disqualified
    // it.
    bool asksMembership;
  } rows[] = {
      {"qualifies", [](auto&, auto&, auto&) {}, true, true},
      {"another process", [](auto& w, auto&, auto&) { w.pid = 7; }, false, false},
      {"no window number", [](auto& w, auto&, auto&) { w.windowID.reset(); }, false, false},
      {"window number 0",
       [](auto& w, auto&, auto& r) {
         // Number 0 gets an answer that would qualify, so the rejection can only come from the
         // number.
         w.windowID = 0;
         r.lookup.answers[0] = SpaceIdSet{2};
       },
       false, false},
      {"number listed twice by the app", [](auto& w, auto& o, auto&) { o.push_back(w); }, false, false},
      {"number also listed under another process",
       [](auto& w, auto& o, auto&) { o.push_back(window(*w.windowID, "Other", 7)); }, false, false},
      {"already a row", [](auto& w, auto&, auto& r) { r.known.insert(*w.windowID); }, false, false},
      {"no title", [](auto& w, auto&, auto&) { w.title.reset(); }, false, false},
      {"empty title", [](auto& w, auto&, auto&) { w.title = ""; }, false, false},
      {"title of spaces and a line break", [](auto& w, auto&, auto&) { w.title = "  \n\t "; }, false, false},
      {"title of wide spaces", [](auto& w, auto&, auto&) { w.title = "\u3000\u00a0\u2028"; }, false, false},
      {"no frame", [](auto& w, auto&, auto&) { w.frame.reset(); }, false, false},
      {"zero-height frame",
       [](auto& w, auto&, auto&) {
         w.frame = Rect{{0, 0}, {100, 0}};
       },
       false, false},
      {"null frame", [](auto& w, auto&, auto&) { w.frame = nullRect(); }, false, false},
      {"Spaces unknown", [](auto& w, auto&, auto& r) { r.lookup.answers[*w.windowID] = std::nullopt; }, false, true},
      {"no Spaces", [](auto& w, auto&, auto& r) { r.lookup.answers[*w.windowID] = SpaceIdSet{}; }, false, true},
      {"on two Spaces",
       [](auto& w, auto&, auto& r) {
         r.lookup.answers[*w.windowID] = SpaceIdSet{2, 3};
       },
       false, true},
      {"on the shown Space", [](auto& w, auto&, auto& r) { r.lookup.answers[*w.windowID] = SpaceIdSet{1}; }, false,
       true},
      {"on a Space that cannot be switched to",
       [](auto& w, auto&, auto& r) { r.lookup.answers[*w.windowID] = SpaceIdSet{9}; }, false, true},
      {"on-screen flag does not matter", [](auto& w, auto&, auto&) { w.onScreen.reset(); }, true, true},
  };
  for (const auto& row : rows) {
    Discovery run;
    auto w = window(500);
    run.lookup.answers[500] = SpaceIdSet{2};
    Snapshots others;
    // Bending has to happen before the window is copied into the snapshot, or changes to it would
    // be lost. Extra entries go behind it, so the duplicate rows show that a repeated number also
    // disqualifies the first entry, not just the later one.
    row.bend(w, others, run);
    Snapshots server{w};
    server.insert(server.end(), others.begin(), others.end());
    auto result = run.discover(server);
    if (row.candidate) {
      EXPECT_EQ(result, (std::vector<ColdWindowCandidate>{{500, "Notes", frame, 2}})) << row.name;
    } else {
      EXPECT_TRUE(result.empty()) << row.name;
    }
    EXPECT_EQ(!run.lookup.asked.empty(), row.asksMembership) << row.name;
    // Without a window to ask about, the shown Spaces are not read either.
    EXPECT_EQ(run.current.calls > 0, row.asksMembership) << row.name;
    // This check gets no Spaces functions, so it answers from the snapshot and the known rows
    // alone. It is true for a window on two Spaces, for example, although the search then finds
    // nothing: true means worth searching, not found.
    EXPECT_EQ(ColdWindowCandidates::mayHaveCandidates(app, server, run.known), row.asksMembership) << row.name;
  }
}

TEST(ColdWindowCandidates, CarriesTheTrimmedTitleInSnapshotOrder) {
  Discovery run;
  // The table is a map and iterates as 10, 20, 30, so the expected order 30, 10, 20 can only come
  // from the snapshot.
  run.lookup.answers = {{30, SpaceIdSet{3}}, {10, SpaceIdSet{2}}, {20, SpaceIdSet{4}}};
  Snapshots server{window(30, "  Draft \n"), window(99, "Other app", 7), window(10, "Plan"), window(20, "\tBudget")};
  EXPECT_EQ(run.discover(server), (std::vector<ColdWindowCandidate>{
                                      {30, "Draft", frame, 3}, {10, "Plan", frame, 2}, {20, "Budget", frame, 4}}));
}

TEST(ColdWindowCandidates, CappedAtFiftyWithoutAskingForMore) {
  Discovery run;
  Snapshots server;
  // All 60 windows qualify, so the cap alone decides: 1 to 50 are kept, and 51 to 60 are not even
  // looked up.
  for (uint32_t id = 1; id <= 60; ++id) {
    server.push_back(window(id, "Window " + std::to_string(id)));
    run.lookup.answers[id] = SpaceIdSet{2};
  }
  auto result = run.discover(server);
  ASSERT_EQ(result.size(), 50u);
  EXPECT_EQ(result.front().id, 1u);
  EXPECT_EQ(result.back().id, 50u);
  EXPECT_EQ(run.lookup.asked.size(), 50u);
}

TEST(ColdWindowCandidates, ShownSpacesAreReadBeforeAndAfterTheWalk) {
  struct Row {
    const char* name;
    std::vector<std::optional<SpaceIdSet>> current;
    bool found;
  } rows[] = {
      {"stable", {SpaceIdSet{1}, SpaceIdSet{1}}, true},
      {"switched during the walk", {SpaceIdSet{1}, SpaceIdSet{2}}, false},
      {"unreadable afterwards", {SpaceIdSet{1}, std::nullopt}, false},
  };
  for (const auto& row : rows) {
    Discovery run;
    run.current.answers = row.current;
    // Space 3 is in none of the scripted answers, so the window is off screen both before and
    // after the switch from 1 to 2. It is still dropped, because the two reads differ.
    run.lookup.answers[500] = SpaceIdSet{3};
    auto result = run.discover(Snapshots{window(500)});
    EXPECT_EQ(result.size(), row.found ? 1u : 0u) << row.name;
    EXPECT_EQ(run.current.calls, 2) << row.name;
  }
}

TEST(ColdWindowCandidates, NothingWithoutTheInputs) {
  struct Row {
    const char* name;
    int32_t pid;
    std::optional<Snapshots> server;
    std::optional<SpaceIdSet> current;
    SpaceIdSet switchableSpaces;
    // Tells how far the search got: 0 when the process or the snapshot rules it out first, 1 when
    // it stops after the first read of the shown Spaces.
    int currentCalls;
  } rows[] = {
      {"pid 0", 0, Snapshots{window(500, "Notes", 0)}, SpaceIdSet{1}, switchable, 0},
      {"negative pid", -1, Snapshots{window(500, "Notes", -1)}, SpaceIdSet{1}, switchable, 0},
      {"no snapshot", app, std::nullopt, SpaceIdSet{1}, switchable, 0},
      {"shown Spaces unreadable", app, Snapshots{window(500)}, std::nullopt, switchable, 1},
      {"no shown Space", app, Snapshots{window(500)}, SpaceIdSet{}, switchable, 1},
      {"nothing switchable", app, Snapshots{window(500)}, SpaceIdSet{1}, SpaceIdSet{}, 1},
  };
  for (const auto& row : rows) {
    Discovery run;
    run.current.answers = {row.current};
    run.switchableSpaces = row.switchableSpaces;
    run.lookup.answers[500] = SpaceIdSet{2};
    EXPECT_TRUE(run.discover(row.server, row.pid).empty()) << row.name;
    EXPECT_EQ(run.current.calls, row.currentCalls) << row.name;
    EXPECT_TRUE(run.lookup.asked.empty()) << row.name;
  }
}

}  // namespace
}  // namespace velkor
