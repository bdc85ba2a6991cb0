// The Open Windows source over a simulated desktop: which applications
// qualify, each one's window rows, read failures, and the re-checks before a
// chosen window is brought forward.
#include "core/ModelOpenWindowsSource.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "foundation/VirtualMainLoop.h"
#include "platform/sim/SimDesktop.h"

namespace velkor::testing {
namespace {

// Builds a ModelOpenWindowsSource on a simulated desktop and checks which applications it lists,
// which window rows it reads for them and whether a chosen row still holds later. The main fixture
// parses a JSON scenario into a SimDesktop and gives the source hooks that read the fixture's own
// filter fields, so a test changes a field and asks again. Listing comes first: an entry from
// applications() is handed to readWindows() with a gate, and rows from that read go to the two
// re-checks. The second fixture adds a second desktop, with or without desktop data.
constexpr int32_t ownPID = 104;

// Six applications, one per rule: 101 is plain and frontmost, 102 an accessory, 103 excluded by
// its bundle identifier, 104 the caller's own process, 105 terminated, and 106 has no bundle
// identifier. Editor's windows cover a normal, an empty, an unreadable (null) and a minimized
// case. Tests depend on this order and on 1012 being focused but listed second.
nlohmann::json scenario() {
  return {{"frontmost", 101},
          {"applications",
           {{{"pid", 101},
             {"bundleId", "local.test.editor"},
             {"name", "Editor"},
             {"executable", "/usr/bin/editor"},
             {"focusedWindow", 1012}},
            {{"pid", 102},
             {"bundleId", "local.test.helper"},
             {"name", "Helper"},
             {"executable", "/usr/bin/helper"},
             {"policy", "accessory"}},
            {{"pid", 103}, {"bundleId", "local.test.excluded"}, {"name", "Excluded"}, {"executable", "/usr/bin/ex"}},
            {{"pid", ownPID}, {"bundleId", "local.test.own"}, {"name", "Own"}, {"executable", "/usr/bin/own"}},
            {{"pid", 105},
             {"bundleId", "local.test.gone"},
             {"name", "Gone"},
             {"executable", "/usr/bin/gone"},
             {"terminated", true}},
            {{"pid", 106}, {"name", "Plain"}, {"executable", "/usr/bin/plain"}}}},
          {"windows",
           {{{"id", 1011}, {"pid", 101}, {"title", "notes.txt"}},
            {{"id", 1012}, {"pid", 101}, {"title", ""}},
            {{"id", 1013}, {"pid", 101}, {"title", nullptr}},
            {{"id", 1014}, {"pid", 101}, {"title", "Secret plan"}, {"minimized", true}},
            {{"id", 1021}, {"pid", 102}, {"title", "Palette"}},
            {{"id", 1022}, {"pid", 102}, {"title", "Alert"}, {"subrole", "AXDialog"}},
            {{"id", 1061}, {"pid", 106}, {"title", "plain"}}}}};
}

class ModelOpenWindowsSourceSimTest : public ::testing::Test {
 protected:
  ModelOpenWindowsSourceSimTest() {
    auto parsed = parseSimScenario(scenario().dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock());
    // The hooks capture this and read the fields when called, so a filter changed after the source
    // exists counts from its next call.
    hooks.excludedBundleIdentifiers = [this] { return excludedApps; };
    hooks.excludedWindowTitles = [this] { return excludedTitles; };
    hooks.includeAccessoryApps = [this] { return includeAccessory; };
    hooks.activate = [this](const WindowItem& row) { log.push_back("activate:" + row.title); };
    hooks.showStatusToast = [this](const std::string& message) { log.push_back("toast:" + message); };
  }

  // Creation waits for the first call, so a test can still set another hook beforehand, as the
  // ordering test does. The null last member means no desktop data, which leaves out rows for
  // windows known only to the window server.
  ModelOpenWindowsSource& source() {
    if (!source_)
      source_ = std::make_unique<ModelOpenWindowsSource>(
          ModelOpenWindowsSource::Desktop{*desktop, *desktop, *desktop, *desktop, nullptr}, hooks, ownPID);
    return *source_;
  }

  // Looks the application up through applications(), so the filters apply: pid 102 throws until
  // includeAccessory is set.
  MenuApplication application(int32_t pid) {
    for (auto& app : source().applications())
      if (app.app->processIdentifier() == pid) return app;
    throw std::runtime_error("no such application");
  }

  MenuApplicationWindows read(int32_t pid) {
    return source().readWindows(application(pid), std::make_shared<WindowEnumerationGate>());
  }

  static std::vector<std::string> titles(const MenuApplicationWindows& windows) {
    std::vector<std::string> out;
    for (const auto& row : windows.rows) out.push_back(row.title);
    return out;
  }

  VirtualMainLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  ModelOpenWindowsSource::Hooks hooks;
  std::set<std::string> excludedApps{"local.test.excluded"};
  std::vector<std::string> excludedTitles;
  bool includeAccessory = false;
  std::vector<std::string> log;
  // Declared last so that it is destroyed first, while the desktop it was built on and the fields
  // its hooks read still exist.
  std::unique_ptr<ModelOpenWindowsSource> source_;
};

std::vector<std::string> names(const std::vector<MenuApplication>& apps) {
  std::vector<std::string> out;
  for (const auto& app : apps) out.push_back(app.app->localizedName().value_or("?"));
  return out;
}

TEST_F(ModelOpenWindowsSourceSimTest, ApplicationsLeaveOutOwnExcludedTerminatedAndAccessoryOnes) {
  auto apps = source().applications();
  EXPECT_EQ(names(apps), (std::vector<std::string>{"Editor", "Plain"}));
  ASSERT_TRUE(apps[0].applicationRow);
  EXPECT_EQ(apps[0].applicationRow->title, "Editor");
  EXPECT_FALSE(apps[0].applicationRow->window);
  ASSERT_TRUE(apps[0].applicationRow->processIdentity);
  EXPECT_EQ(apps[0].applicationRow->processIdentity->pid, 101);

  includeAccessory = true;
  apps = source().applications();
  EXPECT_EQ(names(apps), (std::vector<std::string>{"Editor", "Helper", "Plain"}));
  EXPECT_FALSE(apps[1].applicationRow) << "an accessory application offers no \"Open Application\"";

  // No bundle identifier counts as the empty one.
  excludedApps = {""};
  // Replacing the set also lifts the exclusion of 103, so Excluded appears while Plain, whose
  // missing identifier now matches "", drops out. Helper stays because includeAccessory is still
  // true.
  EXPECT_EQ(names(source().applications()), (std::vector<std::string>{"Editor", "Helper", "Excluded"}));
}

TEST_F(ModelOpenWindowsSourceSimTest, ApplicationsComeInTheOrderTheHookGives) {
  std::vector<std::string> fronts;
  // Set before source() builds the source, so it is among the hooks handed over. [Editor, Plain]
  // comes back reversed, and the single entry in fronts shows one call per listing.
  hooks.orderApplications = [&](std::vector<RunningApplicationRef> apps, RunningApplicationRef front) {
    fronts.push_back(front ? front->localizedName().value_or("") : "none");
    std::reverse(apps.begin(), apps.end());
    return apps;
  };
  EXPECT_EQ(names(source().applications()), (std::vector<std::string>{"Plain", "Editor"}));
  EXPECT_EQ(fronts, (std::vector<std::string>{"Editor"}));
}

TEST_F(ModelOpenWindowsSourceSimTest, WindowRowsPutTheFocusedFirstAndFillInTitles) {
  const auto windows = read(101);
  EXPECT_FALSE(windows.applicationClosed);
  // The empty title and the unreadable one fall back to the application's name.
  EXPECT_EQ(titles(windows), (std::vector<std::string>{"Editor", "notes.txt", "Editor", "Secret plan"}));
  // Two rows are both titled "Editor", so the window numbers are needed to prove the order: 1012
  // moves to the front and the others keep scenario order.
  std::vector<std::optional<uint32_t>> numbers;
  for (const auto& row : windows.rows) numbers.push_back(row.serverWindowID);
  EXPECT_EQ(numbers, (std::vector<std::optional<uint32_t>>{1012u, 1011u, 1013u, 1014u}));
  EXPECT_FALSE(windows.rows[0].titleUnknown);
  // The filter title keeps what was read, not the fallback: "" for the empty title of 1012,
  // nothing for the unreadable one of 1013. That difference decides what happens to them under a
  // title filter.
  EXPECT_EQ(windows.rows[0].filterTitle, std::optional<std::string>(""));
  EXPECT_TRUE(windows.rows[2].titleUnknown);
  EXPECT_FALSE(windows.rows[2].filterTitle);
  EXPECT_EQ(windows.rows[3].minimized, std::optional<bool>(true));
  EXPECT_EQ(windows.rows[1].minimized, std::optional<bool>(false));
  for (const auto& row : windows.rows) {
    ASSERT_TRUE(row.processIdentity);
    EXPECT_EQ(row.processIdentity->pid, 101);
    EXPECT_TRUE(row.window);
  }
}

TEST_F(ModelOpenWindowsSourceSimTest, ExcludedTitlesDropMatchingAndUnreadableWindows) {
  excludedTitles = {"SECRET"};
  // "SECRET" matches "Secret plan", so a filter ignores case and may match part of a title. 1013
  // goes too because its title can't be checked, while 1012 stays: its title was read and is
  // simply empty.
  EXPECT_EQ(titles(read(101)), (std::vector<std::string>{"Editor", "notes.txt"}));
}

TEST_F(ModelOpenWindowsSourceSimTest, AccessoryApplicationsKeepOnlyStandardWindows) {
  // Needed for the lookup in read(); without it application(102) throws. Then the dialog 1022 is
  // dropped, and 1021, which sets no subrole, stays.
  includeAccessory = true;
  EXPECT_EQ(titles(read(102)), (std::vector<std::string>{"Palette"}));
}

TEST_F(ModelOpenWindowsSourceSimTest, WindowListFailures) {
  struct Case {
    const char* name;
    AXError error;
    // How many window-list requests fail before the attribute answers again. With 1, a second
    // attempt can still get all four rows; with 2, both attempts fail and the result is empty.
    int count;
    size_t rows;
  };
  const Case cases[] = {
      {"cannot complete once is read again", AXError::cannotComplete, 1, 4},
      {"invalid element once is read again", AXError::invalidUIElement, 1, 4},
      {"cannot complete twice gives up", AXError::cannotComplete, 2, 0},
      {"other errors are final", AXError::attributeUnsupported, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Looked up before the fault is set, so the fault is left for the read below. The desktop is
    // shared by the cases, so each has to use up its own faults: one left over would fail the next
    // case's read.
    const MenuApplication editor = application(101);
    SimFaultSpec fault;
    fault.pid = 101;
    fault.target = SimFaultSpec::Target::application;
    fault.name = ax::windows;
    fault.error = c.error;
    fault.count = c.count;
    desktop->injectFault(fault);
    const auto windows = source().readWindows(editor, std::make_shared<WindowEnumerationGate>());
    EXPECT_EQ(windows.rows.size(), c.rows);
    EXPECT_FALSE(windows.applicationClosed);
  }
}

TEST_F(ModelOpenWindowsSourceSimTest, CancelledGateOrChangedProcessGiveNoRows) {
  const MenuApplication editor = application(101);
  auto gate = std::make_shared<WindowEnumerationGate>();
  gate->cancel();
  EXPECT_TRUE(source().readWindows(editor, gate).rows.empty());
  EXPECT_EQ(desktop->requestCount(ax::windows, 101), 0u) << "a cancelled fill asks nothing";

  // The entry was fetched while the process still ran. Reading it after the exit returns no rows
  // and sets applicationClosed, so a caller can tell this from an application without windows.
  desktop->exitProcess(101);
  const auto closed = source().readWindows(editor, std::make_shared<WindowEnumerationGate>());
  EXPECT_TRUE(closed.rows.empty());
  EXPECT_TRUE(closed.applicationClosed);
}

TEST_F(ModelOpenWindowsSourceSimTest, ChosenWindowIsCheckedAgainBeforeActivation) {
  const auto rows = read(101).rows;
  const WindowItem notes = rows[1];
  ASSERT_EQ(notes.title, "notes.txt");
  EXPECT_TRUE(source().choiceStillQualifies(notes));
  EXPECT_TRUE(source().windowStillAvailable(notes));

  desktop->closeWindow(1011);
  EXPECT_FALSE(source().windowStillAvailable(notes));
  EXPECT_TRUE(source().windowStillAvailable(rows[0]));
}

TEST_F(ModelOpenWindowsSourceSimTest, ChoiceOfAReplacedOrExcludedProcessDoesNotQualify) {
  const auto apps = source().applications();
  const WindowItem appRow = *apps[0].applicationRow;
  const WindowItem notes = read(101).rows[1];

  excludedApps.insert("local.test.editor");
  EXPECT_FALSE(source().choiceStillQualifies(appRow));
  excludedApps.erase("local.test.editor");

  excludedTitles = {"notes"};
  EXPECT_FALSE(source().choiceStillQualifies(notes));
  EXPECT_TRUE(source().choiceStillQualifies(appRow)) << "title filters leave the application row alone";
  excludedTitles = {"plan"};
  EXPECT_TRUE(source().choiceStillQualifies(notes));
  // Renamed into the filter between the choice and the background check.
  desktop->setTitle(1011, LooseValue(std::string("plan B")));
  // The row still carries "notes.txt", which "plan" does not match, so this fails only if the
  // current title is read again.
  EXPECT_FALSE(source().windowStillAvailable(notes));
  excludedTitles.clear();

  // The filters are cleared by now, so the changed process is the sole reason left. The pid is the
  // same 101: comparing pids alone would accept the row and bring another program forward.
  desktop->reusePid(101, "/usr/bin/other");
  EXPECT_FALSE(source().choiceStillQualifies(appRow));
  EXPECT_FALSE(source().choiceStillQualifies(notes));
  EXPECT_FALSE(source().windowStillAvailable(notes));
}

// Two desktops, the first shown: windows on the second are known only to the
// window server and become rows of their own, after the ones read here.
class OtherDesktopWindowsSimTest : public ::testing::Test {
 protected:
  OtherDesktopWindowsSimTest() {
    nlohmann::json s = {
        {"displays",
         {{{"id", 1},
           {"identifier", "D1"},
           {"bounds", {0, 0, 1440, 900}},
           {"spaces", {{{"id", 1}, {"type", 0}}, {{"id", 2}, {"type", 0}}}}}}},
        {"frontmost", 101},
        {"applications",
         {{{"pid", 101}, {"bundleId", "local.test.editor"}, {"name", "Editor"}, {"executable", "/usr/bin/editor"}},
          {{"pid", 102},
           {"bundleId", "local.test.helper"},
           {"name", "Helper"},
           {"executable", "/usr/bin/helper"},
           {"policy", "accessory"}}}},
        {"windows",
         {{{"id", 1011}, {"pid", 101}, {"title", "here.txt"}, {"spaces", {1}}, {"frame", {0, 0, 300, 200}}},
          {{"id", 1012}, {"pid", 101}, {"title", "there.txt"}, {"spaces", {2}}, {"frame", {10, 10, 300, 200}}},
          {{"id", 1013}, {"pid", 101}, {"title", "Private notes"}, {"spaces", {2}}, {"frame", {20, 20, 300, 200}}},
          {{"id", 1021}, {"pid", 102}, {"title", "Palette"}, {"spaces", {2}}, {"frame", {30, 30, 100, 100}}}}}};
    auto parsed = parseSimScenario(s.dump());
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock());
    // Helper is listed in this fixture, so its empty result later comes from the rule for its
    // windows and not from the application being left out.
    hooks.includeAccessoryApps = [] { return true; };
    hooks.excludedWindowTitles = [this] { return excludedTitles; };
  }

  std::vector<std::string> rows(int32_t pid, std::shared_ptr<const SpacesSource> spaces) {
    // A new source for each call, so the same desktop can be read with and without desktop data.
    // Its own pid is 1, which matches no application here.
    ModelOpenWindowsSource source({*desktop, *desktop, *desktop, *desktop, std::move(spaces)}, hooks, 1);
    for (auto& app : source.applications()) {
      if (app.app->processIdentifier() != pid) continue;
      auto read = source.readWindows(app, std::make_shared<WindowEnumerationGate>());
      std::vector<std::string> out;
      // Writes each row as its title, then "@" and the desktop number if it has a cold candidate,
      // then a mark if it has no element, as in "there.txt@2 (no element)". One string then checks
      // all three.
      for (const auto& row : read.rows)
        out.push_back(row.title + (row.coldCandidate ? "@" + std::to_string(row.coldCandidate->desktop) : "") +
                      (row.window ? "" : " (no element)"));
      return out;
    }
    // Not an empty list, so a missing application can't pass for one without rows.
    return {"no such application"};
  }

  VirtualMainLoop loop;
  std::shared_ptr<SimDesktop> desktop;
  ModelOpenWindowsSource::Hooks hooks;
  std::vector<std::string> excludedTitles;
};

TEST_F(OtherDesktopWindowsSimTest, WindowsOnAnotherDesktopFollowTheOnesHere) {
  EXPECT_EQ(rows(101, desktop),
            (std::vector<std::string>{"here.txt", "there.txt@2 (no element)", "Private notes@2 (no element)"}));
  // Without desktop data nothing is guessed.
  EXPECT_EQ(rows(101, nullptr), std::vector<std::string>{"here.txt"});
}

TEST_F(OtherDesktopWindowsSimTest, ExcludedTitlesAndAccessoryApplicationsGetNoOtherDesktopRows) {
  excludedTitles = {"private"};
  EXPECT_EQ(rows(101, desktop), (std::vector<std::string>{"here.txt", "there.txt@2 (no element)"}));
  // Helper's one window is on the second desktop, so nothing remains.
  EXPECT_TRUE(rows(102, desktop).empty());
}

}  // namespace
}  // namespace velkor::testing
