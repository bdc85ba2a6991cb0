// The other-desktop activation's start: every check that refuses the window
// before anything changes on the desktop, answered with nothing (later, on the
// main loop) or with the "verify" toast; and the near misses that still pass.
#include <functional>

#include "ColdSpaceActivationRig.h"

namespace velkor::testing {
namespace {

// One row of the start table. The defaults together form a call that passes, and a row overrides
// just what its case needs, so a refusal can be traced to that change. The scenario hook edits the
// JSON before the rig is built; the other hook acts on the finished rig.
struct StartCase {
  const char* name;
  std::function<void(nlohmann::json&)> scenario = [](nlohmann::json&) {};
  // Runs on the built rig before the call.
  std::function<void(ColdRig&)> before = [](ColdRig&) {};
  std::optional<ColdWindowCandidate> expected = ColdRig::away();
  uint32_t windowID = 1011;
  // The identity handed in; none: App0's own.
  std::function<ProcessIdentity(ColdRig&)> process{};
  // Refusal is the default expectation, so a row that should pass has to say so.
  bool passes = false;
};

// Starts from the candidate that passes and applies one change to a copy, leaving everything else
// matching.
ColdWindowCandidate awayWith(std::function<void(ColdWindowCandidate&)> change) {
  auto c = ColdRig::away();
  change(c);
  return c;
}

// A window list with the entry of `number` listed a second time under `pid`.
LooseValue listWithSecondEntry(const SimDesktop& desktop, uint32_t number, int32_t pid) {
  // The loop below walks a copy of this list, because appending to the array being iterated would
  // invalidate the iteration.
  auto list = *desktop.windowListValue()->array();
  for (const auto& entry : LooseArray(list)) {
    auto dict = *entry.dictionary();
    if (dict[windowkey::number] == LooseValue(int64_t(number))) {
      // Only the owner changes; the number and the rest of the record stay equal to the original,
      // so the number alone no longer tells whose window it is.
      dict[windowkey::ownerPid] = LooseValue(int64_t(pid));
      list.push_back(LooseValue(dict));
    }
  }
  return LooseValue(list);
}

std::vector<StartCase> startCases() {
  std::vector<StartCase> cases;
  cases.push_back({.name = "all checks hold", .passes = true});
  // Without an expected record there is no title, frame or desktop to compare, and the start still
  // passes.
  cases.push_back({.name = "no record expected", .expected = std::nullopt, .passes = true});
  cases.push_back({.name = "server title with white space and a line break around it",
                   .scenario = [](auto& s) { s["windows"][1]["serverTitle"] = "  Away\n"; },
                   .passes = true});
  // The bound includes its limit: a difference of 2.0 passes here, while the rows further down
  // with 2.01 are refused.
  cases.push_back({.name = "frame off by exactly 2.0 on every edge",
                   .expected = awayWith([](auto& c) {
                     c.frame = Rect{{102, 118}, {642, 478}};
                   }),
                   .passes = true});
  cases.push_back({.name = "switcher session open", .before = [](ColdRig& r) { r.switcher->setActive(true); }});
  cases.push_back({.name = "window number 0", .windowID = 0});
  // The application handed in is still 101, so the identity of 102 contradicts it.
  cases.push_back({.name = "identity of another process", .process = [](ColdRig& r) { return r.identity(102); }});
  cases.push_back({.name = "pid below 1", .process = [](ColdRig& r) {
                     auto p = r.identity(101);
                     p.pid = 0;
                     return p;
                   }});
  // The pid is right but the start time is a second off, as when a pid has been used again.
  // Matching on the pid alone would let this through.
  cases.push_back({.name = "identity of an earlier process", .process = [](ColdRig& r) {
                     auto p = r.identity(101);
                     p.startSeconds += 1;
                     return p;
                   }});
  // The 10 ms run lets the desktop process the termination before the start is asked for.
  cases.push_back({.name = "application terminated", .before = [](ColdRig& r) {
                     r.app(101)->terminate();
                     r.run(0.01);
                   }});
  cases.push_back({.name = "no Space reader", .scenario = [](auto& s) {
                     s["functions"] = {{"spacesForWindows", false}};
                   }});
  cases.push_back({.name = "no window list", .scenario = [](auto& s) { s["functions"] = {{"windowList", false}}; }});
  cases.push_back({.name = "number listed twice", .before = [](ColdRig& r) {
                     r.desktop->setRawWindowList(listWithSecondEntry(*r.desktop, 1011, 102));
                   }});
  // No record is expected, so neither title nor frame can cause the refusal; what is left is that
  // 1020 does not belong to the process 101 handed in.
  cases.push_back({.name = "number belongs to another process", .expected = std::nullopt, .windowID = 1020});
  cases.push_back({.name = "expected number differs", .expected = awayWith([](auto& c) { c.id = 1010; })});
  cases.push_back({.name = "expected title differs", .expected = awayWith([](auto& c) { c.title = "Away!"; })});
  cases.push_back({.name = "server title missing", .scenario = [](auto& s) { s["windows"][1]["title"] = nullptr; }});
  cases.push_back({.name = "x off by 2.01", .expected = awayWith([](auto& c) { c.frame.origin.x += 2.01; })});
  cases.push_back({.name = "height off by 2.01", .expected = awayWith([](auto& c) { c.frame.size.height -= 2.01; })});
  // The window is on Space 2, the one a passing start ends up showing, so an expected desktop of 1
  // must be refused.
  cases.push_back(
      {.name = "expected desktop is not the window's", .expected = awayWith([](auto& c) { c.desktop = 1; })});
  // Expecting no record rules out a desktop mismatch as the cause: being on Spaces 1 and 2 at once
  // has to be enough for a refusal.
  cases.push_back({.name = "window on two desktops",
                   .scenario =
                       [](auto& s) {
                         s["windows"][1]["spaces"] = {1, 2};
                       },
                   .expected = std::nullopt});
  // Space 2 is still listed, but with type 2 instead of the 0 that the passing cases use, so being
  // listed is not sufficient.
  cases.push_back({.name = "window's desktop no display lists as switchable", .scenario = [](auto& s) {
                     s["displays"] = {{{"id", 1},
                                       {"identifier", "D1"},
                                       {"bounds", {0, 0, 1440, 900}},
                                       {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 2}}}}}};
                   }});
  // The scenario gives D1 Spaces 1 and 2 and D2 Space 3. The hook then replaces the raw list so
  // that both displays report Spaces 1 and 2 with 1 as current, which leaves Space 2 with two
  // possible displays.
  cases.push_back({.name = "window's desktop listed by two displays",
                   .scenario =
                       [](auto& s) {
                         s["displays"] = {{{"id", 1},
                                           {"identifier", "D1"},
                                           {"bounds", {0, 0, 1440, 900}},
                                           {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}},
                                          {{"id", 2},
                                           {"identifier", "D2"},
                                           {"bounds", {1440, 0, 1440, 900}},
                                           {"spaces", {{{"id", 3}, {"type", 0}}}}}};
                       },
                   .before =
                       [](ColdRig& r) {
                         LooseDictionary current{{spacekey::managedSpaceId, LooseValue(int64_t(1))}};
                         LooseArray spaces{LooseValue(LooseDictionary{{spacekey::type, LooseValue(int64_t(0))},
                                                                      {spacekey::id64, LooseValue(int64_t(1))}}),
                                           LooseValue(LooseDictionary{{spacekey::type, LooseValue(int64_t(0))},
                                                                      {spacekey::id64, LooseValue(int64_t(2))}})};
                         auto display = [&](const char* id) {
                           return LooseValue(LooseDictionary{{spacekey::displayIdentifier, LooseValue(std::string(id))},
                                                             {spacekey::currentSpace, LooseValue(current)},
                                                             {spacekey::spaces, LooseValue(spaces)}});
                         };
                         r.desktop->setRawManagedDisplaySpaces(LooseValue(LooseArray{display("D1"), display("D2")}));
                       }});
  return cases;
}

// Runs each row twice, because a refusal is reported in two ways: a caller with a completion gets
// one empty answer later and no toast, and a caller without one gets the toast at once. Both forms
// must leave the desktop as it was. The rows that pass go through the same call, which shows that
// the refusals come from the changed input and not from the rig.
TEST(ColdSpaceActivationChecksSim, RefusedStartAnswersNothingLaterOrShowsTheVerifyToast) {
  for (const auto& c : startCases()) {
    for (bool withCompletion : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (withCompletion ? ", with a completion" : ", without a completion"));
      auto scenario = coldScenario();
      c.scenario(scenario);
      ColdRig rig(scenario);
      // Read before `before` may end the process.
      const ProcessIdentity process = c.process ? c.process(rig) : rig.identity(101);
      c.before(rig);
      // Taken after the hook, so that only changes made by the start itself count in the
      // comparison at the end.
      const auto shownBefore = rig.shown();
      Answers answers;
      // The generation has to change for refused rows as well as for passing ones, so it is
      // compared before the two paths part.
      const Uuid generationBefore = rig.activation->state.activationGeneration;
      rig.cold->activateColdSpaceWindow(rig.app(101), process, c.windowID, c.expected, std::nullopt,
                                        ColdWindowAction::resolve, withCompletion ? answers.completion() : nullptr);
      EXPECT_NE(rig.activation->state.activationGeneration, generationBefore) << "pending work is cancelled first";
      EXPECT_TRUE(answers.got.empty()) << "never answered inside the call";
      if (c.passes) {
        // The gate is already set when the call returns, but a resolution is pending only if there
        // is a completion to answer.
        EXPECT_TRUE(rig.activation->state.activationGate);
        EXPECT_EQ(rig.cold->resolutionPending(), withCompletion);
        // Half a second is 50 steps of virtual time, within which the helper must have been asked
        // exactly once and Space 2 must be showing.
        rig.run(0.5);
        EXPECT_EQ(rig.helper->opens, 1);
        EXPECT_EQ(rig.shown(), std::vector<uint64_t>{2});
        if (withCompletion) {
          ASSERT_EQ(answers.got.size(), 1u);
          EXPECT_TRUE(answers.got.front().has_value());
        }
        EXPECT_TRUE(rig.panel.toasts.empty());
        continue;
      }
      EXPECT_FALSE(rig.activation->state.activationGate);
      EXPECT_FALSE(rig.cold->resolutionPending()) << "a refused completion is not stored";
      // Checked before any time passes: the toast belongs to the call itself, whereas the
      // completion has not been answered yet.
      if (withCompletion) {
        EXPECT_TRUE(rig.panel.toasts.empty());
      } else {
        EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{ColdSpaceTexts::unverified});
      }
      // Runs well past the half second in which a passing start completes, so a late switch, a
      // second answer or a delayed toast would show up below.
      rig.run(3.0);
      if (withCompletion) {
        ASSERT_EQ(answers.got.size(), 1u);
        EXPECT_FALSE(answers.got.front().has_value());
        EXPECT_TRUE(rig.panel.toasts.empty());
      }
      EXPECT_EQ(rig.helper->opens, 0) << "nothing is put up for a refused window";
      EXPECT_EQ(rig.shown(), shownBefore);
    }
  }
}

// Calls the check directly with handmade snapshots, for window number 7 and process 5, so no
// desktop is involved. The number must occur exactly once in the whole snapshot and belong to the
// process; title and frame are compared only when a record is expected.
TEST(ColdSpaceActivationChecksSim, WindowServerCheckReadsOnlyTheRecordThatCarriesTheNumber) {
  // The desktop, 3, has no counterpart in the records built below, and the matching record still
  // passes, so this check does not cover it.
  const ColdWindowCandidate expected{7, "Notes", Rect{{10, 10}, {100, 50}}, 3};
  // The number, title and frame are optional because a snapshot may lack any of them, and the
  // table needs each gap separately.
  auto record = [](int32_t pid, std::optional<uint32_t> id, std::optional<std::string> title,
                   std::optional<Rect> frame) {
    ScreenWindowSnapshot s;
    s.pid = pid;
    s.windowID = id;
    s.title = std::move(title);
    s.frame = frame;
    return s;
  };
  // Each of the four frame values is exactly 2 away from the expected one (12 against 10, 8
  // against 10, 98 against 100, 52 against 50), and the title has white space around it. The
  // record thus sits on the edge of what passes.
  const auto good = record(5, 7, "\tNotes \n", Rect{{12, 8}, {98, 52}});
  struct Case {
    const char* name;
    std::vector<ScreenWindowSnapshot> snapshot;
    std::optional<ColdWindowCandidate> expected;
    bool passes;
  };
  // Rows that should fail mostly spoil a single property. White space counts inside the title
  // though not around it, letter case counts, and 102.01 against a width of 100 or 7.99 against a
  // y of 10 is just over the bound. A repeated number is refused even when both records belong to
  // the right process.
  const std::vector<Case> cases = {
      {"the one record, within the bound", {good}, expected, true},
      {"records without a number are ignored", {record(6, std::nullopt, "x", std::nullopt), good}, expected, true},
      {"other numbers of other processes are ignored", {record(6, 8, "Notes", Rect{}), good}, expected, true},
      {"no record", {record(5, 8, "Notes", good.frame)}, expected, false},
      {"the number twice, once elsewhere", {good, record(6, 7, "Notes", good.frame)}, expected, false},
      {"the number twice, both ours", {good, good}, expected, false},
      {"the record is another process's", {record(6, 7, "Notes", good.frame)}, expected, false},
      {"another process's record without expectations",
       {record(6, 7, std::nullopt, std::nullopt)},
       std::nullopt,
       false},
      {"our record without title or frame, nothing expected",
       {record(5, 7, std::nullopt, std::nullopt)},
       std::nullopt,
       true},
      {"title missing", {record(5, 7, std::nullopt, good.frame)}, expected, false},
      {"frame missing", {record(5, 7, "Notes", std::nullopt)}, expected, false},
      {"title differs inside", {record(5, 7, "No tes", good.frame)}, expected, false},
      {"title differs in case", {record(5, 7, "notes", good.frame)}, expected, false},
      {"width off by 2.01", {record(5, 7, "Notes", Rect{{10, 10}, {102.01, 50}})}, expected, false},
      {"y off by 2.01", {record(5, 7, "Notes", Rect{{10, 7.99}, {100, 50}})}, expected, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(ColdSpaceActivation::windowServerCheckPasses(c.snapshot, 7, 5, c.expected), c.passes);
  }
}

}  // namespace
}  // namespace velkor::testing
