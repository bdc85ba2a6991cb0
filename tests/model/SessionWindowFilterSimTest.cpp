/*
 * Passes rows of a window list through filteredSessionRow over a simulated desktop and checks
 * which are kept, which are dropped and which are counted as undecidable. The fixture builds the
 * desktop, points inputs at it and offers helpers that make rows; the tests then vary a fact of
 * the row or a field of inputs. run turns the returned row and the tally into one Outcome. inputs
 * is shared by the steps of a test, so a change stays in force until it is overwritten. The last
 * two tests call the filter directly, with one tally over several rows.
 */
#include "model/SessionWindowFilter.h"

#include <gtest/gtest.h>

#include "SimDesktopSupport.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"

namespace velkor {
namespace {

using nlohmann::json;

// dropped means the row is known not to match; counted means that it cannot be decided, so it is
// left out but adds one to unknownCount.
enum class Outcome { kept, dropped, counted };

std::ostream& operator<<(std::ostream& os, Outcome o) {
  return os << (o == Outcome::kept ? "kept" : o == Outcome::dropped ? "dropped" : "counted");
}

// Process 5 runs a visible application, 6 a hidden one, 7 one whose bundle the
// profile excludes.
class SessionWindowFilterSim : public ::testing::Test {
 protected:
  void SetUp() override {
    json processes = json::array(), apps = json::array();
    for (int pid : {5, 6, 7}) {
      processes.push_back({{"pid", pid}, {"executable", "/usr/bin/p" + std::to_string(pid)}, {"startSeconds", pid}});
    }
    apps.push_back({{"pid", 5}, {"bundleId", "local.visible"}, {"name", "Visible"}});
    apps.push_back({{"pid", 6}, {"bundleId", "local.hidden"}, {"name", "Hidden"}, {"hidden", true}});
    apps.push_back({{"pid", 7}, {"bundleId", "local.excluded"}, {"name", "Excluded"}});
    // Window 1 lies within the 1440 by 900 display used below, window 2 starts at x 2000, beyond
    // its right edge, and window 3 has no frame given and belongs to the hidden application.
    desktop = testing::simDesktop(clock, {{"processes", processes},
                                          {"applications", apps},
                                          {"windows",
                                           {{{"id", 1}, {"pid", 5}, {"title", "one"}, {"frame", {100, 100, 400, 300}}},
                                            {{"id", 2}, {"pid", 5}, {"title", "two"}, {"frame", {2000, 100, 400, 300}}},
                                            {{"id", 3}, {"pid", 6}, {"title", "three"}}}}});
    ASSERT_TRUE(desktop);
    for (const auto& app : desktop->runningApplications()) apps_[app->processIdentifier()] = app;
    inputs.kernel = desktop.get();
    inputs.workspace = desktop.get();
    inputs.profile.excludedApps = {"local.excluded"};
  }

  // A row for an application without a window. pid must be 5, 6 or 7, since at throws for others.
  WindowItem placeholder(int32_t pid) {
    WindowItem row;
    row.app = apps_.at(pid);
    row.title = "app";
    return row;
  }
  // A row whose facts are filled in, so that a test can take away or change one and see its effect
  // alone. The frame is the same for any id, even for window 2, whose place on the desktop is
  // elsewhere.
  WindowItem windowRow(int32_t pid, uint32_t id) {
    WindowItem row = placeholder(pid);
    row.window = desktop->windowElement(id);
    row.title = "Window " + std::to_string(id);
    row.filterTitle = row.title;
    row.minimized = false;
    row.frame = Rect{{100, 100}, {400, 300}};
    row.processIdentity = ProcessIdentityResolver::identity(*desktop, pid, std::nullopt);
    row.serverWindowID = id;
    return row;
  }
  // A row with a cold candidate in place of a window element; the caller's frame goes into both
  // the candidate and the row.
  WindowItem coldRow(int32_t pid, uint32_t id, Rect frame) {
    WindowItem row = placeholder(pid);
    row.coldCandidate = ColdWindowCandidate{id, "cold", frame, 99};
    row.frame = frame;
    row.serverWindowID = id;
    return row;
  }

  // Filters one row with a tally of its own and checks that result and tally agree: a kept row is
  // recorded at its position and adds nothing to unknownCount, a row left out is not recorded.
  // position also selects the entry of inputs.matches.
  Outcome run(const WindowItem& row, size_t position = 0, std::optional<WindowItem>* out = nullptr) {
    SessionWindowFilterTally tally;
    auto result = filteredSessionRow(position, row, inputs, tally);
    if (out) *out = result;
    if (result) {
      EXPECT_EQ(tally.includedPositions, std::set<size_t>{position});
      EXPECT_EQ(tally.unknownCount, 0);
      return Outcome::kept;
    }
    EXPECT_TRUE(tally.includedPositions.empty());
    EXPECT_LE(tally.unknownCount, 1);
    return tally.unknownCount == 1 ? Outcome::counted : Outcome::dropped;
  }

  // Declared before desktop, which is built on it, and so destroyed after it.
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop;
  std::map<int32_t, RunningApplicationRef> apps_;
  SessionWindowFilterInputs inputs;
};

TEST_F(SessionWindowFilterSim, ExcludedTitles) {
  auto unknownList = placeholder(5);
  // The window list could not be read, so the application might have a window with an excluded
  // title. That matters once titles are given; with none the row is kept.
  unknownList.enumerationUnknown = true;
  auto unreadableTitle = windowRow(5, 1);
  unreadableTitle.titleUnknown = true;
  unreadableTitle.filterTitle.reset();
  auto capitals = windowRow(5, 1);
  // Fragment and title are compared without case and accents, so report is found in RÉPORT and
  // ANNUAL in Annual.
  capitals.filterTitle = "Annual RÉPORT (draft)";
  auto filterTitleWins = windowRow(5, 1);
  filterTitleWins.title = "report shown";
  filterTitleWins.filterTitle = "something else";
  auto fallbackToTitle = windowRow(5, 1);
  fallbackToTitle.filterTitle.reset();
  fallbackToTitle.title = "Report";
  auto cold = coldRow(5, 2, Rect{{0, 0}, {10, 10}});
  cold.title = "old report";

  struct Case {
    const char* name;
    std::vector<std::string> titles;
    WindowItem row;
    Outcome expected;
  };
  const Case cases[] = {
      {"no titles: an unknown list is kept under all", {}, unknownList, Outcome::kept},
      {"titles: an unknown list is counted", {"report"}, unknownList, Outcome::counted},
      {"a placeholder is never dropped by a fragment", {"app", "report"}, placeholder(5), Outcome::kept},
      {"an unreadable title is counted", {"report"}, unreadableTitle, Outcome::counted},
      {"case and accents ignored", {"report"}, capitals, Outcome::dropped},
      {"upper-case fragment", {"ANNUAL"}, capitals, Outcome::dropped},
      {"an empty fragment hides nothing", {""}, capitals, Outcome::kept},
      {"the filter title is tested, not the shown title", {"report"}, filterTitleWins, Outcome::kept},
      {"the shown title when no filter title", {"report"}, fallbackToTitle, Outcome::dropped},
      {"a cold row is tested on its title", {"report"}, cold, Outcome::dropped},
      {"no fragment matches", {"invoice", "memo"}, capitals, Outcome::kept},
  };
  for (const auto& c : cases) {
    inputs.excludedWindowTitles = c.titles;
    EXPECT_EQ(run(c.row), c.expected) << c.name;
  }
}

TEST_F(SessionWindowFilterSim, ExcludedApplicationsAreDroppedUnderEveryFilterWithoutCounting) {
  // Exclusion comes before the filter: even bogus, which would leave other rows undecided and
  // counted, drops these.
  for (const char* filter : {"all", "minimized", "visible", "onScreen", "currentSpace", "currentDisplay", "bogus"}) {
    inputs.profile.windowFilter = filter;
    auto row = windowRow(7, 1);
    row.enumerationUnknown = false;
    EXPECT_EQ(run(row), Outcome::dropped) << filter;
    EXPECT_EQ(run(placeholder(7)), Outcome::dropped) << filter;
  }
}

TEST_F(SessionWindowFilterSim, PlaceholdersUnderEachFilter) {
  auto failed = placeholder(5);
  // A failed enumeration may hide matching windows, so filters other than all count it, where a
  // plain placeholder is known to have no window and is dropped by the valid ones.
  failed.enumerationUnknown = true;
  inputs.filterDisplayFrame = Rect{{0, 0}, {1440, 900}};
  struct Case {
    const char* filter;
    Outcome plain, enumerationFailed;
  };
  const Case cases[] = {
      {"all", Outcome::kept, Outcome::kept},
      {"minimized", Outcome::dropped, Outcome::counted},
      {"visible", Outcome::dropped, Outcome::counted},
      {"onScreen", Outcome::dropped, Outcome::counted},
      {"currentSpace", Outcome::dropped, Outcome::counted},
      {"currentDisplay", Outcome::dropped, Outcome::counted},
      {"somethingElse", Outcome::counted, Outcome::counted},
  };
  for (const auto& c : cases) {
    inputs.profile.windowFilter = c.filter;
    EXPECT_EQ(run(placeholder(5)), c.plain) << c.filter;
    EXPECT_EQ(run(failed), c.enumerationFailed) << c.filter << " (enumeration failed)";
  }
  inputs.profile.windowFilter = "currentDisplay";
  inputs.filterDisplayFrame.reset();
  EXPECT_EQ(run(placeholder(5)), Outcome::counted) << "no display frame";
}

TEST_F(SessionWindowFilterSim, MinimizedVisibleAndOnScreen) {
  auto row = [&](std::optional<bool> minimized, int32_t pid = 5) {
    auto r = windowRow(pid, pid == 5 ? 1 : 3);
    r.minimized = minimized;
    return r;
  };
  auto match = [](std::optional<bool> onScreen) {
    return std::optional<ScreenWindowSnapshot>(ScreenWindowSnapshot{5, std::nullopt, onScreen, 1u, std::nullopt});
  };
  struct Case {
    const char* name;
    const char* filter;
    WindowItem row;
    std::optional<ScreenWindowSnapshot> match;
    Outcome expected;
  };
  // onScreen accepts an off-screen report by itself, but an on-screen report must agree with the
  // row: if the row is minimized or its application hidden, the sources contradict each other and
  // the row is counted.
  const Case cases[] = {
      {"minimized: yes", "minimized", row(true), std::nullopt, Outcome::kept},
      {"minimized: no", "minimized", row(false), std::nullopt, Outcome::dropped},
      {"minimized: unreadable", "minimized", row(std::nullopt), std::nullopt, Outcome::counted},
      {"visible: known visible", "visible", row(false), std::nullopt, Outcome::kept},
      {"visible: minimized", "visible", row(true), std::nullopt, Outcome::dropped},
      {"visible: hidden application", "visible", row(false, 6), std::nullopt, Outcome::dropped},
      {"visible: unknown minimized state", "visible", row(std::nullopt), std::nullopt, Outcome::counted},
      {"onScreen: server says on screen", "onScreen", row(false), match(true), Outcome::kept},
      {"onScreen: server says off screen", "onScreen", row(false), match(false), Outcome::dropped},
      {"onScreen: no paired server window", "onScreen", row(false), std::nullopt, Outcome::counted},
      {"onScreen: pair without the flag", "onScreen", row(false), match(std::nullopt), Outcome::counted},
      {"onScreen: on screen yet minimized", "onScreen", row(true), match(true), Outcome::counted},
      {"onScreen: on screen yet hidden", "onScreen", row(false, 6), match(true), Outcome::counted},
      {"onScreen: minimized and off screen", "onScreen", row(true), match(false), Outcome::dropped},
  };
  for (const auto& c : cases) {
    inputs.profile.windowFilter = c.filter;
    // The match belongs to position 1 and the entry at 0 is empty, so using the wrong position
    // would count the onScreen rows that should be kept or dropped.
    inputs.matches = {std::nullopt, c.match};
    EXPECT_EQ(run(c.row, 1), c.expected) << c.name;
  }
}

TEST_F(SessionWindowFilterSim, CurrentSpace) {
  inputs.profile.windowFilter = "currentSpace";
  auto pair = [](std::optional<uint32_t> id) {
    return std::optional<ScreenWindowSnapshot>(ScreenWindowSnapshot{5, std::nullopt, true, id, std::nullopt});
  };
  struct Case {
    const char* name;
    std::optional<ScreenWindowSnapshot> match;
    // Window number to whether it is on a shown Space; a missing number means unreadable, which
    // differs from false.
    std::unordered_map<uint32_t, bool> membership;
    Outcome expected;
  };
  // A decision needs a paired window, its number and an entry for that number. With the pair at 1
  // and the map holding 2 alone there is no answer, so the row is counted.
  const Case cases[] = {
      {"on a shown Space", pair(1u), {{1, true}}, Outcome::kept},
      {"on another Space", pair(1u), {{1, false}}, Outcome::dropped},
      {"no paired server window", std::nullopt, {{1, true}}, Outcome::counted},
      {"pair without a number", pair(std::nullopt), {{1, true}}, Outcome::counted},
      {"Space unreadable for this window", pair(1u), {{2, true}}, Outcome::counted},
      {"Space data unavailable", pair(1u), {}, Outcome::counted},
  };
  for (const auto& c : cases) {
    inputs.matches = {c.match};
    inputs.spaceMembership = c.membership;
    EXPECT_EQ(run(windowRow(5, 1)), c.expected) << c.name;
  }
}

TEST_F(SessionWindowFilterSim, CurrentDisplayCompletesAMissingFrameOnlyWithoutDoubt) {
  inputs.profile.windowFilter = "currentDisplay";
  inputs.filterDisplayFrame = Rect{{0, 0}, {1440, 900}};
  auto snapshot = *screenWindowSnapshot(*desktop);
  WindowServerIdentityIndex index(snapshot, true);
  ASSERT_TRUE(index.visibleFrames.count(1));
  inputs.index = &index;
  // How many rows carry a window number; a frame is completed when the count is exactly 1.
  inputs.windowNumberCounts = {{1, 1}, {2, 1}, {3, 1}};

  // The missing frame forces the filter to take the server's, and the checks below take away one
  // condition for that at a time.
  auto frameless = [&](uint32_t id, int32_t pid = 5) {
    auto row = windowRow(pid, id);
    row.frame.reset();
    return row;
  };
  std::optional<WindowItem> kept;
  EXPECT_EQ(run(frameless(1), 0, &kept), Outcome::kept) << "server frame on the display";
  ASSERT_TRUE(kept && kept->frame);
  EXPECT_EQ(*kept->frame, (Rect{{100, 100}, {400, 300}}));
  EXPECT_EQ(run(frameless(2)), Outcome::dropped) << "server frame off the display";

  auto minimized = frameless(1);
  minimized.minimized = true;
  EXPECT_EQ(run(minimized), Outcome::counted) << "a minimized window keeps no frame";
  auto unknownMinimized = frameless(1);
  unknownMinimized.minimized.reset();
  EXPECT_EQ(run(unknownMinimized), Outcome::counted);
  EXPECT_EQ(run(frameless(3, 6)), Outcome::counted) << "hidden application";

  auto noNumber = frameless(1);
  noNumber.serverWindowID.reset();
  EXPECT_EQ(run(noNumber), Outcome::counted);

  inputs.windowNumberCounts = {{1, 2}};
  EXPECT_EQ(run(frameless(1)), Outcome::counted) << "number carried by two rows";
  inputs.windowNumberCounts = {};
  EXPECT_EQ(run(frameless(1)), Outcome::counted) << "no counts at all";
  inputs.windowNumberCounts = {{1, 1}};

  auto twice = snapshot;
  // A second entry with number 1, so the server's frame for it is ambiguous.
  twice.push_back(ScreenWindowSnapshot{5, Rect{{0, 0}, {5, 5}}, true, 1u, std::nullopt});
  WindowServerIdentityIndex twiceIndex(twice, true);
  inputs.index = &twiceIndex;
  EXPECT_EQ(run(frameless(1)), Outcome::counted) << "number listed twice by the server";
  inputs.index = nullptr;
  EXPECT_EQ(run(frameless(1)), Outcome::counted) << "no index";
  inputs.index = &index;

  auto placeholderIdentity = frameless(1);
  placeholderIdentity.processIdentity.reset();
  placeholderIdentity.placeholderPID = -3;
  EXPECT_EQ(run(placeholderIdentity), Outcome::counted) << "substitute process number";

  // Built before the reuse, so it holds the old identity. This check comes last because the change
  // to desktop is not undone.
  auto gone = frameless(1);
  desktop->reusePid(5, "/usr/bin/impostor");
  EXPECT_EQ(run(gone), Outcome::counted) << "the identity no longer names a live process";
}

TEST_F(SessionWindowFilterSim, CurrentDisplayJudgesFramesAgainstTheDisplay) {
  inputs.profile.windowFilter = "currentDisplay";
  inputs.filterDisplayFrame = Rect{{0, 0}, {1440, 900}};
  auto with = [&](std::optional<Rect> frame) {
    auto row = windowRow(5, 1);
    row.frame = frame;
    return row;
  };
  // x 1400 to 1440 and y 800 to 900 are shared, an area of 40 by 100. The next frame starts
  // exactly at the right edge, 1440, so its shared width is 0.
  EXPECT_EQ(run(with(Rect{{1400, 800}, {400, 300}})), Outcome::kept) << "partly on the display";
  EXPECT_EQ(run(with(Rect{{1440, 0}, {400, 300}})), Outcome::dropped) << "touching with zero area";
  EXPECT_EQ(run(with(Rect{{0, 0}, {0, 300}})), Outcome::counted) << "invalid frame";
  EXPECT_EQ(run(coldRow(5, 2, Rect{{10, 10}, {100, 100}})), Outcome::kept) << "cold row by its server frame";
  EXPECT_EQ(run(coldRow(5, 2, Rect{{5000, 10}, {100, 100}})), Outcome::dropped);
  inputs.filterDisplayFrame = Rect{{0, 0}, {0, 900}};
  EXPECT_EQ(run(with(Rect{{0, 0}, {10, 10}})), Outcome::counted) << "invalid display";
}

TEST_F(SessionWindowFilterSim, AnUnknownFilterValueCountsEveryRow) {
  // Differs from a valid value by the case of its first letter alone: values are compared exactly,
  // and an unknown one leaves the row undecided.
  inputs.profile.windowFilter = "CurrentSpace";
  SessionWindowFilterTally tally;
  std::vector<WindowItem> rows = {windowRow(5, 1), placeholder(5), coldRow(5, 2, Rect{{0, 0}, {10, 10}})};
  for (size_t i = 0; i < rows.size(); ++i) EXPECT_FALSE(filteredSessionRow(i, rows[i], inputs, tally));
  EXPECT_EQ(tally.unknownCount, 3);
  EXPECT_TRUE(tally.includedPositions.empty());
}

TEST_F(SessionWindowFilterSim, TallyAccumulatesOverARun) {
  inputs.profile.windowFilter = "minimized";
  auto minimized = windowRow(5, 1);
  minimized.minimized = true;
  auto unknown = windowRow(5, 2);
  unknown.minimized.reset();
  // Positions 0 and 3 are kept, 1 is dropped as not minimized, 2 is counted, and 4 is dropped by
  // its excluded bundle without being counted.
  std::vector<WindowItem> rows = {minimized, windowRow(5, 2), unknown, minimized, placeholder(7)};
  SessionWindowFilterTally tally;
  std::vector<WindowItem> kept;
  for (size_t i = 0; i < rows.size(); ++i)
    if (auto row = filteredSessionRow(i, rows[i], inputs, tally)) kept.push_back(*row);
  EXPECT_EQ(kept.size(), 2u);
  EXPECT_EQ(tally.includedPositions, (std::set<size_t>{0, 3}));
  EXPECT_EQ(tally.unknownCount, 1);
}

}  // namespace
}  // namespace velkor
