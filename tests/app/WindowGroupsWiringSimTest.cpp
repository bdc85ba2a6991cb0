// Window groups as the program wires them, on the simulated desktop: G and R
// in a session reach the dialogs, a save stores what the desktop proves, a
// restore raises, places, reopens and moves windows and sums it up, windows
// that change between the two captures are left alone, and groups that cannot
// be read are never written over.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "AppRigSupport.h"
#include "platform/linux/JsonFilePreferences.h"
#include "support/SwitcherTestAccess.h"
#include "window_groups/WindowGroupStore.h"
#include "window_groups/WindowGroupTexts.h"
#include "window_groups/WindowGroups.h"

namespace velkor::testing {
namespace {

// The uuids of desktops 1 and 2 in the scenario, which saved records must repeat under spaceUUID.
const char* uuidOne = "0F3C6A8E-2B1D-4C5E-9A7B-1D2E3F405162";
const char* uuidTwo = "1A2B3C4D-2B1D-4C5E-9A7B-1D2E3F405162";

// Answers each alert with the next scripted step and keeps what it was shown.
class ScriptedDialogs final : public WindowGroupDialogs {
 public:
  using Step = std::function<int(GroupAlert&)>;
  // The copy is taken before the step runs, so shown keeps the alert as it was presented, without
  // the step's edits. Tests rely on this when a step clears the selection and they still check
  // what was offered first.
  int runAlertOnSwitcherDisplay(GroupAlert& alert) override {
    shown.push_back(alert);
    // With no step left the first button is pressed. Tests that open the restore dialog without a
    // script therefore answer Restore, and summaries are dismissed the same way.
    if (steps.empty()) return alertFirstButton;
    // The step is taken out of the list before it is called, so the list is already in order for
    // the next alert while the step runs and changes other things.
    auto step = std::move(steps.front());
    steps.erase(steps.begin());
    return step(alert);
  }
  std::vector<Step> steps;
  std::vector<GroupAlert> shown;
};

// The desktop's Spaces, with a third desktop added to the layout from its
// second reading on (as if the user added one while a group was saved).
class DesktopAddedMidSave final : public SpacesSource {
 public:
  explicit DesktopAddedMidSave(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  int32_t connectionId() const override { return desktop_->connectionId(); }
  bool managedDisplaySpacesAvailable() const override { return true; }
  std::optional<LooseValue> managedDisplaySpaces() const override {
    auto answer = desktop_->managedDisplaySpaces();
    // The count goes up first in the condition, so each reading is counted even when nothing is
    // added. Reading 1 gives 1 < 2 and passes the layout through; reading 2 goes on and gets the
    // third desktop, if added is set.
    if (++reads < 2 || !added || !answer || !answer->array() || answer->array()->empty()) return answer;
    // The nested values are copied level by level, so the simulated desktop's own answer is not
    // changed.
    LooseArray displays = *answer->array();
    LooseDictionary first = *displays[0].dictionary();
    LooseArray spaces = *first.at(spacekey::spaces).array();
    // The new desktop has the same shape as the others, with id 3 under both id keys and a uuid of
    // its own, so it differs from them by identity and not by a malformed entry.
    spaces.emplace_back(LooseDictionary{{spacekey::id64, LooseValue(int64_t{3})},
                                        {spacekey::managedSpaceId, LooseValue(int64_t{3})},
                                        {spacekey::type, LooseValue(0)},
                                        {spacekey::uuid, LooseValue("2C3D4E5F-2B1D-4C5E-9A7B-1D2E3F405162")}});
    // The copies are put back from the inside out: desktops into the display, the display into the
    // list, the list into the answer.
    first[spacekey::spaces] = LooseValue(std::move(spaces));
    displays[0] = LooseValue(std::move(first));
    return LooseValue(std::move(displays));
  }
  bool spacesForWindowsAvailable() const override { return desktop_->spacesForWindowsAvailable(); }
  std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> ids) const override {
    return desktop_->spacesForWindows(mask, ids);
  }
  // Moving and switching are refused, as a capture of desktops only has to read them.
  bool moveWindowsAvailable() const override { return false; }
  bool moveWindowsToSpace(std::span<const uint32_t>, uint64_t) override { return false; }
  bool switchSpaceAvailable() const override { return false; }
  bool switchToSpace(uint64_t) override { return false; }

  bool added = false;
  // Mutable because the reading it counts is a const method.
  mutable int reads = 0;

 private:
  std::shared_ptr<SimDesktop> desktop_;
};

class WindowGroupsWiringTest : public ::testing::Test {
 protected:
  // The process id keeps test processes that run at the same time out of each other's folder, and
  // the static gives one path for the whole process. The folder itself is made and removed around
  // each test.
  static std::filesystem::path folder() {
    static const auto path =
        std::filesystem::temp_directory_path() / ("velkor-groups-sim-" + std::to_string(::getpid()));
    return path;
  }
  // The name is joined on as it stands, without percent encoding, so it should be a plain one like
  // those used here.
  static std::string fileUrl(const std::string& name) { return "file://" + (folder() / name).string(); }

  // Desktop 1 is shown, so both editor windows are in reach while photo.png starts on hidden
  // desktop 2. Many tests first move window 1020 to desktop 1 for that reason. The editor has a
  // bundle path, which the reopening test expects as the launched application.
  static nlohmann::json scenario() {
    return {
        {"displays",
         {{{"id", 1},
           {"identifier", "D1"},
           {"bounds", {0, 0, 1440, 900}},
           {"spaces", {{{"id", 1}, {"type", 0}, {"uuid", uuidOne}}, {{"id", 2}, {"type", 0}, {"uuid", uuidTwo}}}},
           {"currentSpace", 1}}}},
        {"frontmost", 101},
        {"applications",
         {{{"pid", 101},
           {"bundleId", "local.test.editor"},
           {"name", "Editor"},
           {"executable", "/usr/bin/editor"},
           {"bundlePath", "/apps/editor.desktop"}},
          {{"pid", 102}, {"bundleId", "local.test.viewer"}, {"name", "Viewer"}, {"executable", "/usr/bin/viewer"}}}},
        {"windows",
         {{{"id", 1010},
           {"pid", 101},
           {"title", "notes.txt"},
           {"document", fileUrl("notes.txt")},
           {"spaces", {1}},
           {"frame", {10, 40, 500, 400}}},
          {{"id", 1011},
           {"pid", 101},
           {"title", "todo.txt"},
           {"document", fileUrl("todo.txt")},
           {"spaces", {1}},
           {"frame", {60, 80, 500, 400}}},
          {{"id", 1020}, {"pid", 102}, {"title", "photo.png"}, {"spaces", {2}}, {"frame", {300, 200, 400, 300}}}}}};
  }

  void SetUp() override {
    std::filesystem::create_directories(folder());
    // The documents exist as real files. report.txt has a file but no window in the scenario,
    // which makes it the one to reopen.
    for (const char* name : {"notes.txt", "todo.txt", "report.txt"}) std::ofstream(folder() / name) << "text\n";
    rig.composed->composition->attachWindowGroups(rig.switcher, dialogs, {});
    groups = rig.composed->composition->windowGroups;
  }
  void TearDown() override { std::filesystem::remove_all(folder()); }

  // Opens a session and types a letter into it.
  void pressInSession(int64_t code, const std::string& letter) {
    // The session has to be open before the letter is typed, because the letter is meant as a
    // command of the session.
    rig.begin();
    rig.press(code, letter);
  }

  // "Tool": an application without a bundle identifier (never part of a group)
  // with one titled window on the first desktop.
  void launchToolWithoutBundleIdentifier() {
    SimAppSpec tool;
    tool.pid = 103;
    tool.name = "Tool";
    tool.executable = "/usr/bin/tool";
    // The process is launched before its window is added, as the window names its pid.
    rig.desktop->launch(tool);
    SimWindowSpec toolWindow;
    toolWindow.id = 1030;
    toolWindow.pid = 103;
    toolWindow.title = std::string("tool");
    toolWindow.spaces = {1};
    rig.desktop->addWindow(toolWindow);
  }

  // The editor's window for report.txt, as a reopened document shows it.
  void openReportWindow(uint32_t id) {
    SimWindowSpec opened;
    opened.id = id;
    opened.pid = 101;
    opened.title = std::string("report.txt");
    opened.document = LooseValue(fileUrl("report.txt"));
    opened.spaces = {1};
    // The opening frame differs from the saved frames in the tests, so it shows whether a reopened
    // window was placed.
    opened.frame = Rect{{0, 0}, {300, 300}};
    rig.desktop->addWindow(opened);
  }

  // Saves every offered window as "Work" through G and its dialog.
  void saveWork() {
    // The step is queued before the key is pressed, since the dialog is answered while the loop
    // runs. The name has blanks and a line break around it, so each use also goes through the
    // trimming to "Work".
    dialogs.steps.push_back([](GroupAlert& alert) {
      alert.selection->name = "  Work \n";
      return alertFirstButton;
    });
    pressInSession(5, "g");
    rig.run(1);
  }

  // Looks the title up in the stored "Work" group, where a group that does not exist reads as an
  // empty list. When nothing matches, the test is marked failed and an empty record is returned,
  // so a later check that a key is absent cannot pass the test by accident.
  WindowGroupRecord recordTitled(const std::string& title) {
    auto stored = WindowGroupStore::savedWindowGroups(rig.preferences);
    for (const auto& r : stored["Work"])
      if (r.at("title") == title) return r;
    ADD_FAILURE() << "no record titled " << title;
    return {};
  }

  // The last alert's informative text, when it is the restore summary.
  std::string summary() const {
    // Only the last alert counts. Anything else gives an empty string, in which a search for
    // summary text fails with a plain message instead of reading the wrong alert.
    if (dialogs.shown.empty() || dialogs.shown.back().message != WindowGroupTexts::summaryMessage) return "";
    return dialogs.shown.back().informative;
  }

  AppRig rig{scenario(), {"window-actions", "menu-switcher", "groups"}};
  ScriptedDialogs dialogs;
  std::shared_ptr<WindowGroups> groups;
};

TEST_F(WindowGroupsWiringTest, GSavesTheSessionsWindowsWithFramesDesktopsAndVerifiedDocuments) {
  saveWork();
  ASSERT_GE(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].message, "Save Window Group");
  ASSERT_TRUE(dialogs.shown[0].selection);
  // Three labels, because the window on the hidden desktop is offered as well.
  EXPECT_EQ(dialogs.shown[0].selection->labels.size(), 3u);
  EXPECT_FALSE(rig.switcher->active()) << "the session closes before the dialog";

  auto stored = WindowGroupStore::savedWindowGroups(rig.preferences);
  ASSERT_EQ(stored.count("Work"), 1u) << "the name is stored trimmed";
  ASSERT_EQ(stored["Work"].size(), 3u);
  // Numbers are stored as text with a decimal: the frame 10, 40, 500, 400 of the scenario becomes
  // "10.0", "40.0", "500.0" and "400.0". The whole record is compared, so an extra key would fail
  // too.
  EXPECT_EQ(recordTitled("notes.txt"), (WindowGroupRecord{{"bundle", "local.test.editor"},
                                                          {"title", "notes.txt"},
                                                          {"x", "10.0"},
                                                          {"y", "40.0"},
                                                          {"width", "500.0"},
                                                          {"height", "400.0"},
                                                          {"document", fileUrl("notes.txt")},
                                                          {"spaceUUID", uuidOne}}));
  // A window on the other desktop keeps its desktop; its document cannot be read there.
  EXPECT_EQ(recordTitled("photo.png"), (WindowGroupRecord{{"bundle", "local.test.viewer"},
                                                          {"title", "photo.png"},
                                                          {"x", "300.0"},
                                                          {"y", "200.0"},
                                                          {"width", "400.0"},
                                                          {"height", "300.0"},
                                                          {"spaceUUID", uuidTwo}}));
  ASSERT_FALSE(rig.panel.toasts.empty());
  // The one unverified window is photo.png on the hidden desktop; both editor documents were
  // stored.
  EXPECT_EQ(rig.panel.toasts.back(), "Window group saved; document paths could not be verified for 1 windows.");
}

// A desktop added while the group is saved: no desktop of the group is
// trusted, and every window counts as without one.
TEST_F(WindowGroupsWiringTest, ADesktopAddedWhileSavingDropsEveryDesktopOfTheGroup) {
  rig.begin();
  std::vector<SelectedWindow> pairs;
  // The records start with a title alone, so a spaceUUID found in them later can only come from
  // the capture under test.
  for (const auto& row : rig.switcher->session().items)
    if (row.representsWindow()) pairs.emplace_back(WindowGroupRecord{{"title", row.title}}, row);
  ASSERT_EQ(pairs.size(), 3u);
  // The unchanged pass is the control: it shows that these windows do get their desktops from this
  // reader, so the loss in the second pass is due to the added desktop.
  for (bool added : {false, true}) {
    SCOPED_TRACE(added ? "a desktop added" : "unchanged");
    // A new source for each pass starts its count of readings at zero again.
    auto spaces = std::make_shared<DesktopAddedMidSave>(rig.desktop);
    spaces->added = added;
    const WorkspaceDesktop& wired = groups->desktop();
    // The probe and window server are the wired ones; only the reader of desktops is replaced.
    const WorkspaceDesktop desktop{wired.probe, wired.windowServer, SpaceMembershipReader::create(spaces)};
    const auto captured = captureWorkspaceSpaces(desktop, pairs);
    EXPECT_EQ(spaces->reads, 2) << "the layout is read before and after";
    // All or nothing: windows 1010, 1011 and 1020 did not move, yet one added desktop makes the
    // count 3 and removes the uuid from each record.
    EXPECT_EQ(captured.withoutSpace, added ? 3 : 0);
    ASSERT_EQ(captured.records.size(), 3u);
    for (const auto& record : captured.records) EXPECT_EQ(record.count("spaceUUID"), added ? 0u : 1u);
  }
}

TEST_F(WindowGroupsWiringTest, AnUnreadableStoreIsNeverWrittenOver) {
  // Here x is a number, while a save writes such values as text, for example "12.0".
  const PreferenceValue unreadable(PreferenceValue::Dictionary{
      {"Old", PreferenceValue::Array{PreferenceValue::Dictionary{{"bundle", "b"}, {"x", 12.0}}}}});
  rig.preferences.set(WindowGroupStore::key, unreadable);
  // Would name the group if a save dialog were (wrongly) shown; the later restore alert has no selection.
  dialogs.steps.push_back([](GroupAlert& alert) {
    if (alert.selection) alert.selection->name = "New";
    return alertFirstButton;
  });
  pressInSession(5, "g");
  rig.run(1);
  EXPECT_TRUE(dialogs.shown.empty()) << "nothing is asked that cannot be stored";
  ASSERT_FALSE(rig.panel.toasts.empty());
  // The refusal is a toast, given before the user is asked for a name.
  EXPECT_EQ(rig.panel.toasts.back(), WindowGroupTexts::storeUnreadable);
  // The whole value is compared, so even a rewrite that only tidied the entry would be noticed.
  EXPECT_EQ(rig.preferences.get(WindowGroupStore::key), unreadable);

  // The restore side reads it as no groups and writes nothing either.
  pressInSession(15, "r");
  rig.run(1);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // The same stored value that stops a save reads as an empty list here, which is harmless only as
  // long as this path does not write.
  EXPECT_EQ(dialogs.shown[0].message, "No saved window groups");
  EXPECT_EQ(rig.preferences.get(WindowGroupStore::key), unreadable);
}

// The program over the settings file: a saved group holding a value the file's
// own reader can't take (a JSON null) is not "no groups". G says so and writes
// nothing; a change of another setting writes the groups back as they stood.
TEST_F(WindowGroupsWiringTest, GroupsTheSettingsFileCouldNotReadAreNeverWrittenOver) {
  // The settings lie inside the test folder, so they are removed with it.
  const auto settings = folder() / "settings" / "local.swivane.app.json";
  std::filesystem::create_directories(settings.parent_path());
  const std::string old = R"("savedWindowGroups": {"Old": [{"bundle": "local.test.editor", "title": null}]})";
  std::ofstream(settings) << "{\"other\": 1, " << old << "}\n";
  JsonFilePreferences file(settings.string());
  // Makes sure the case is the intended one: the file was read, but some of its values could not
  // be taken.
  ASSERT_EQ(file.status().problem, PreferencesProblem::someValuesUnreadable);
  AppRigSetup setup;
  setup.scenario = scenario();
  setup.features = {"window-actions", "menu-switcher", "groups"};
  // The file object is declared before the program, so it outlives the rig that holds a pointer to
  // it.
  setup.preferences = &file;
  AppRig program(setup);
  // This program has its own dialogs; the fixture's rig and script play no part in the test.
  ScriptedDialogs asked;
  program.composed->composition->attachWindowGroups(program.switcher, asked, {});
  // If a save dialog did appear, this step would name the group and accept, so a wrong save would
  // reach the file and not stop at an empty name.
  asked.steps.push_back([](GroupAlert& alert) {
    if (alert.selection) alert.selection->name = "New";
    return alertFirstButton;
  });
  program.begin();
  program.press(5, "g");
  program.run(1);
  EXPECT_TRUE(asked.shown.empty()) << "nothing is asked that cannot be stored";
  ASSERT_FALSE(program.panel.toasts.empty());
  EXPECT_EQ(program.panel.toasts.back(), WindowGroupTexts::storeUnreadable);

  // A change from 1 to 2 in another key makes the settings be written out again, which is when the
  // unread groups could get lost.
  file.set("other", PreferenceValue(2));
  // The file is read as plain text, since the preferences reader cannot show the null that has to
  // survive. The search is exact, down to the spacing.
  std::ifstream in(settings);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find(R"("savedWindowGroups": {"Old": [{"bundle": "local.test.editor", "title": null}]})"),
            std::string::npos)
      << text;
  // A second reader opened on the same path shows that the 2 reached the file, and not just the
  // memory of the first one.
  EXPECT_EQ(JsonFilePreferences(settings.string()).get("other"), PreferenceValue(2));
}

TEST_F(WindowGroupsWiringTest, AGroupChangedWhileSavingIsNotWritten) {
  // The step runs while the dialog is open. The save began with no "Work" in the store, and when
  // it gets its answer one is there.
  dialogs.steps.push_back([this](GroupAlert& alert) {
    alert.selection->name = "Work";
    // Another save of the same new name finishes first.
    WindowGroupStore::writeAll(rig.preferences, {{"Work", {{{"bundle", "x"}, {"title", "y"}}}}});
    return alertFirstButton;
  });
  pressInSession(5, "g");
  rig.run(1);
  ASSERT_FALSE(rig.panel.toasts.empty());
  EXPECT_EQ(rig.panel.toasts.back(), "The group changed while saving. Try again.");
  // One record is the other save's group; this save would have left three.
  EXPECT_EQ(WindowGroupStore::savedWindowGroups(rig.preferences)["Work"].size(), 1u);
}

// The title part of an offered label ("Editor — notes.txt").
std::string offeredTitle(const std::string& label) {
  // The separator is a space, a long dash and a space, five bytes in UTF-8. In "Editor —
  // notes.txt" it is found at 6, so the title starts at byte 11. The label must contain the
  // separator.
  const std::string dash = " \u2014 ";
  return label.substr(label.find(dash) + dash.size());
}

TEST_F(WindowGroupsWiringTest, TheSavingDialogComesBackUntilANameAndAWindowAreChosen) {
  // Five answers in a row: accept with nothing filled in, dismiss the complaint about the name,
  // give a name, dismiss the complaint about the windows, then choose two windows and accept.
  dialogs.steps = {
      [](GroupAlert& alert) {
        // Empties the choice of windows, and the name is still empty too, so both complaints would
        // apply at this point.
        alert.selection->clear();
        return alertFirstButton;
      },
      [](GroupAlert&) { return alertFirstButton; },
      [](GroupAlert& alert) {
        alert.selection->name = "Desk";
        return alertFirstButton;
      },
      [](GroupAlert&) { return alertFirstButton; },
      [](GroupAlert& alert) {
        // The third window is ticked before the first on purpose, to tell the order of the clicks
        // from the order of the list.
        alert.selection->checked[2] = true;
        alert.selection->checked[0] = true;
        return alertFirstButton;
      },
  };
  pressInSession(5, "g");
  rig.run(1);
  ASSERT_EQ(dialogs.shown.size(), 5u);
  const auto& first = dialogs.shown[0];
  EXPECT_EQ(first.message, "Save Window Group");
  EXPECT_EQ(first.informative,
            "Choose the windows to save, including their positions, available local document paths, and identifiable "
            "desktops.");
  EXPECT_EQ(first.buttons, (std::vector<std::string>{"Save", "Cancel"}));
  ASSERT_TRUE(first.selection);
  EXPECT_EQ(first.selection->checked, std::vector<bool>(3, true)) << "every window starts chosen";
  // Sorted in a copy, because this check is about which windows are offered; the original order is
  // needed again further down.
  std::vector<std::string> labels = first.selection->labels;
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Editor \u2014 notes.txt", "Editor \u2014 todo.txt", "Viewer \u2014 photo.png"}));
  // A missing name is reported before a missing choice of windows.
  EXPECT_EQ(dialogs.shown[1].message, "Enter a group name");
  EXPECT_EQ(dialogs.shown[1].informative, "A window group needs a name and at least one selected window.");
  EXPECT_TRUE(dialogs.shown[1].buttons.empty()) << "one default button";
  // The dialog comes back as the user left it.
  ASSERT_TRUE(dialogs.shown[2].selection);
  // Nothing is ticked any more, although each window was at first: the cleared choice came back
  // instead of a new default.
  EXPECT_EQ(dialogs.shown[2].selection->checked, std::vector<bool>(3, false));
  EXPECT_EQ(dialogs.shown[3].message, "Choose at least one window");
  // The name typed in the third alert is still there in the fifth, as that copy was taken before
  // its step ran.
  EXPECT_EQ(dialogs.shown[4].selection->name, "Desk");

  // The records follow the offered order, not the order of the clicks.
  auto stored = WindowGroupStore::savedWindowGroups(rig.preferences);
  ASSERT_EQ(stored.count("Desk"), 1u);
  ASSERT_EQ(stored["Desk"].size(), 2u);
  // Records 0 and 1 must match labels 0 and 2. Had the clicks decided, label 2 would come first.
  EXPECT_EQ(stored["Desk"][0].at("title"), offeredTitle(first.selection->labels[0]));
  EXPECT_EQ(stored["Desk"][1].at("title"), offeredTitle(first.selection->labels[2]));
}

// Only rows that stand for a window of an application with a bundle
// identifier and a title are offered; before the session's windows are listed
// nothing is.
TEST_F(WindowGroupsWiringTest, OnlyNamedWindowsOfKnownApplicationsAreOffered) {
  launchToolWithoutBundleIdentifier();
  // A short run lets the new application and its window be taken in before the session lists its
  // rows.
  rig.run(0.1);
  // The second button is Cancel, so this part stores nothing and the last check of the test can
  // expect no groups at all.
  dialogs.steps = {[](GroupAlert&) { return alertSecondButton; }};
  rig.begin();
  // A reference to the live session's rows, so what is appended below is what the save will look
  // at.
  auto& items = SwitcherTestAccess::session(*rig.switcher).items;
  // Without this check, the tool's absence from the labels would prove nothing: its window might
  // not have been listed in the first place.
  ASSERT_TRUE(std::any_of(items.begin(), items.end(), [](const WindowItem& r) { return r.pid() == 103 && r.window; }))
      << "the tool's window is a row of the session";
  // A copy of a real row that loses only its title, so the title is the one reason to leave it
  // out.
  WindowItem untitled = items.front();
  untitled.title.clear();
  // The opposite case: an application and a title, but no window behind them.
  WindowItem placeholder;
  placeholder.app = items.front().app;
  placeholder.title = "Editor";
  items.push_back(untitled);
  items.push_back(placeholder);
  // The key is pressed directly, as pressInSession would begin the session again before typing.
  rig.press(5, "g");
  rig.run(1);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  ASSERT_TRUE(dialogs.shown[0].selection);
  std::vector<std::string> labels = dialogs.shown[0].selection->labels;
  std::sort(labels.begin(), labels.end());
  EXPECT_EQ(labels,
            (std::vector<std::string>{"Editor \u2014 notes.txt", "Editor \u2014 todo.txt", "Viewer \u2014 photo.png"}))
      << "the other desktop's window is offered; the tool's, the untitled and the placeholder are not";

  dialogs.shown.clear();
  rig.begin();
  // The rows are there, but the session is marked as not having loaded its windows, and the save
  // must go by the mark.
  SwitcherTestAccess::session(*rig.switcher).windowsLoaded = false;
  rig.press(5, "g");
  rig.run(1);
  ASSERT_EQ(dialogs.shown.size(), 1u);
  EXPECT_EQ(dialogs.shown[0].message, "No windows available yet");
  EXPECT_EQ(dialogs.shown[0].informative, "Open the switcher again after window names have loaded.");
  EXPECT_FALSE(dialogs.shown[0].selection);
  // The key does not exist at all: neither the cancelled dialog nor the refused save wrote even an
  // empty value.
  EXPECT_FALSE(rig.preferences.get(WindowGroupStore::key));
}

TEST_F(WindowGroupsWiringTest, AnExistingNameIsReplacedOnlyWhenTheUserSaysSo) {
  // One record before and three after a replacement, so the size alone tells which group is
  // stored.
  const WindowGroupsMap before{{"Work", {{{"bundle", "local.test.editor"}, {"title", "old.txt"}}}}};
  for (bool replace : {false, true}) {
    SCOPED_TRACE(replace ? "replace" : "cancel");
    // Both passes start from the same store, whatever the pass before left in it.
    WindowGroupStore::writeAll(rig.preferences, before);
    dialogs.shown.clear();
    rig.panel.toasts.clear();
    // The name is typed with a tab and a space around it. The question still says "Replace Work?",
    // so the name is compared with the stored ones after trimming.
    dialogs.steps = {[](GroupAlert& alert) {
                       alert.selection->name = "\tWork ";
                       return alertFirstButton;
                     },
                     [replace](GroupAlert&) { return replace ? alertFirstButton : alertSecondButton; }};
    pressInSession(5, "g");
    rig.run(1);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].message, "Replace Work?");
    EXPECT_EQ(dialogs.shown[1].informative, "A group with this name already exists.");
    EXPECT_EQ(dialogs.shown[1].buttons, (std::vector<std::string>{"Replace", "Cancel"}));
    auto stored = WindowGroupStore::savedWindowGroups(rig.preferences);
    if (replace) {
      // The new group takes the place of the old one; merging the two would give four records.
      EXPECT_EQ(stored["Work"].size(), 3u);
      ASSERT_FALSE(rig.panel.toasts.empty());
      // rfind from position 0 tests for a beginning. The rest of the toast tells of unverified
      // documents and is checked elsewhere.
      EXPECT_EQ(rig.panel.toasts.back().rfind("Window group saved", 0), 0u);
    } else {
      EXPECT_EQ(stored, before);
      // The text after << is evaluated only when the check fails, so back() is not called on an
      // empty list.
      EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.back();
    }
  }
}

TEST_F(WindowGroupsWiringTest, TheSavedToastNamesMissingDesktopsBeforeUnverifiedDocuments) {
  // A window on every desktop has no one desktop to save.
  SimWindowSpec pinned;
  // Desktops 1 and 2 are all there are in the scenario, so this window is on each of them.
  pinned.id = 1013;
  pinned.pid = 101;
  pinned.title = std::string("pinned.txt");
  pinned.spaces = {1, 2};
  pinned.frame = Rect{{500, 300}, {300, 200}};
  rig.desktop->addWindow(pinned);
  saveWork();
  ASSERT_FALSE(rig.panel.toasts.empty());
  // The two counts are separate: the pinned window is the one without a desktop, while the
  // document count stays at 1 as in a save without it.
  EXPECT_EQ(rig.panel.toasts.back(),
            "Window group saved; 1 desktop locations unavailable; document paths could not be verified for 1 windows.");
  // The record is kept without the key, so the window can still be restored by title and frame.
  EXPECT_EQ(recordTitled("pinned.txt").count("spaceUUID"), 0u);
}

TEST_F(WindowGroupsWiringTest, TheRestoreDialogListsNamesInPlainOrderAndDeletesOnlyAnUnchangedGroup) {
  const WindowGroupRecords one{{{"bundle", "local.test.editor"}, {"title", "notes.txt"}}};
  const WindowGroupRecords other{{{"bundle", "local.test.viewer"}, {"title", "photo.png"}}};
  // Written as beta, Zed, Alpha, so the order in the dialog cannot simply be the order given here.
  WindowGroupStore::writeAll(rig.preferences, {{"beta", one}, {"Zed", one}, {"Alpha", one}});
  // Delete… on "beta", then Delete.
  dialogs.steps = {[](GroupAlert& alert) {
                     // Index 2 counts in the dialog's order Alpha, Zed, beta, and so means "beta".
                     alert.choice->selected = 2;
                     return alertSecondButton;
                   },
                   [](GroupAlert&) { return alertFirstButton; }};
  pressInSession(15, "r");
  rig.run(1);
  ASSERT_EQ(dialogs.shown.size(), 2u);
  const auto& dialog = dialogs.shown[0];
  EXPECT_EQ(dialog.message, "Restore Window Group");
  EXPECT_EQ(dialog.buttons, (std::vector<std::string>{"Restore", "Delete\u2026", "Cancel"}));
  ASSERT_TRUE(dialog.choice);
  // Compared by character code: A is 65, Z is 90 and b is 98, which puts "beta" last.
  EXPECT_EQ(dialog.choice->names, (std::vector<std::string>{"Alpha", "Zed", "beta"})) << "upper case sorts first";
  EXPECT_EQ(dialog.choice->selected, 0);
  EXPECT_EQ(dialogs.shown[1].message, "Delete beta?");
  EXPECT_EQ(dialogs.shown[1].informative, "This removes the saved group, not its windows.");
  EXPECT_EQ(dialogs.shown[1].buttons, (std::vector<std::string>{"Delete", "Cancel"}));
  EXPECT_EQ(WindowGroupStore::savedWindowGroups(rig.preferences), (WindowGroupsMap{{"Zed", one}, {"Alpha", one}}));
  EXPECT_TRUE(rig.panel.toasts.empty());

  // A group that another save replaced while the question was open stays.
  dialogs.shown.clear();
  dialogs.steps = {[](GroupAlert& alert) {
                     // With "beta" gone the list is Alpha, Zed, and index 1 now means "Zed".
                     alert.choice->selected = 1;
                     return alertSecondButton;
                   },
                   [this, &one, &other](GroupAlert&) {
                     // "Zed" is given other records while the question is open. The answer was for
                     // the group that was shown, so it must not delete this one.
                     WindowGroupStore::writeAll(rig.preferences, {{"Zed", other}, {"Alpha", one}});
                     return alertFirstButton;
                   }};
  pressInSession(15, "r");
  rig.run(1);
  ASSERT_FALSE(rig.panel.toasts.empty());
  EXPECT_EQ(rig.panel.toasts.back(), "The group changed. Open it again and try again.");
  EXPECT_EQ(WindowGroupStore::savedWindowGroups(rig.preferences), (WindowGroupsMap{{"Zed", other}, {"Alpha", one}}));

  // Deleting the last group leaves an empty value, not none.
  WindowGroupStore::writeAll(rig.preferences, {{"Only", one}});
  // The caller passes the records it saw along with the name; they match the stored ones here, so
  // the group goes and the answer is true.
  EXPECT_TRUE(groups->deleteWindowGroup("Only", one));
  EXPECT_EQ(rig.preferences.get(WindowGroupStore::key), PreferenceValue(PreferenceValue::Dictionary{}));
}

TEST_F(WindowGroupsWiringTest, AGroupChangedWhileTheRestoreDialogWasOpenIsNotRestored) {
  saveWork();
  const uint32_t photo[1] = {1020};
  // Puts photo.png on desktop 1 while its record says desktop 2. A restore that went ahead would
  // move it back, which the last check would see.
  rig.desktop->moveWindowsToSpace(photo, 1);
  dialogs.shown.clear();
  rig.panel.toasts.clear();
  dialogs.steps = {[this](GroupAlert&) {
    auto groups = WindowGroupStore::savedWindowGroups(rig.preferences);
    // The same records in another order count as a changed group. The order matters, because the
    // last window of a group is the one that comes forward.
    std::swap(groups["Work"][0], groups["Work"][1]);  // only the order changed
    WindowGroupStore::writeAll(rig.preferences, groups);
    return alertFirstButton;
  }};
  pressInSession(15, "r");
  // As long as a complete restore is given in the other tests, so the lack of a summary does not
  // come from stopping early.
  rig.run(4);
  ASSERT_EQ(dialogs.shown.size(), 1u) << "no summary: nothing was restored";
  ASSERT_FALSE(rig.panel.toasts.empty());
  EXPECT_EQ(rig.panel.toasts.back(), "The group changed. Open it again and try again.");
  EXPECT_EQ(rig.desktop->window(1020)->spaces, std::vector<uint64_t>{1});
}

// What a restore can match saved windows against: every window it can name,
// a placeholder for a window on a hidden desktop it cannot, and the
// applications whose list may be incomplete.
TEST_F(WindowGroupsWiringTest, TheRestoreCaptureListsWhatItCanProveAndMarksTheRest) {
  SimWindowSpec untitled;  // the editor's window whose title cannot be read
  untitled.id = 1014;
  untitled.pid = 101;
  // An empty value stands for a title that cannot be read, although the window server has one. The
  // next window has a title that can be read and is blank, and the two are treated differently.
  untitled.title = LooseValue();
  untitled.serverTitle = "ghost";
  untitled.spaces = {1};
  rig.desktop->addWindow(untitled);
  SimWindowSpec nameless;  // a viewer window on the hidden desktop without a title
  nameless.id = 1021;
  nameless.pid = 102;
  nameless.title = std::string();
  nameless.spaces = {2};
  nameless.frame = Rect{{40, 40}, {300, 200}};
  rig.desktop->addWindow(nameless);
  // Leaves a window that should appear neither among the candidates nor among the inaccessible
  // applications.
  launchToolWithoutBundleIdentifier();
  rig.run(0.1);

  const auto capture = captureWorkspaceSnapshot(groups->desktop(), rig.workspace().runningApplications(), {});
  std::vector<std::tuple<std::string, std::string, bool, bool>> seen;  // bundle, title, handle, other desktop
  for (const auto& c : capture.candidates) {
    // A candidate without a handle is a placeholder that takes part in matching but cannot be
    // acted on. A handle with a coldCandidate belongs to a window on a desktop that is not shown.
    auto handle = capture.handles.find(c.id);
    const bool cold = handle != capture.handles.end() && handle->second.coldCandidate.has_value();
    seen.emplace_back(c.bundle, c.title, handle != capture.handles.end(), cold);
  }
  // Sorted so that the check does not depend on the order of discovery; the blank title comes
  // before "photo.png".
  std::sort(seen.begin(), seen.end());
  // Four candidates out of six windows: the one with the unreadable title and the tool's window
  // are left out, and the blank viewer window stays as a placeholder.
  EXPECT_EQ(seen, (std::vector<std::tuple<std::string, std::string, bool, bool>>{
                      {"local.test.editor", "notes.txt", true, false},
                      {"local.test.editor", "todo.txt", true, false},
                      {"local.test.viewer", "", false, false},
                      {"local.test.viewer", "photo.png", true, true}}));
  // Only the editor is listed. The viewer's blank window is already represented by its
  // placeholder.
  EXPECT_EQ(capture.inaccessible, std::set<std::string>{"local.test.editor"})
      << "an unreadable title may hide a saved window";
  // Each id equals the candidate's place in the list, 0 to 3 here, and the handles are looked up
  // by that id.
  for (size_t i = 0; i < capture.candidates.size(); ++i) EXPECT_EQ(capture.candidates[i].id, int(i));
}

// A document names its window only while every window of the application
// tells its document.
TEST_F(WindowGroupsWiringTest, ADocumentStillNamesItsWindowOnlyWhileEveryWindowTellsItsDocument) {
  rig.begin();
  std::optional<WindowItem> notes;
  // Takes the row by window number and asks for a real window behind it, because the check below
  // works on that window.
  for (const auto& row : rig.switcher->session().items)
    if (row.serverWindowID == 1010u && row.window) notes = row;
  ASSERT_TRUE(notes);
  EXPECT_TRUE(workspaceDocumentStillUnique(groups->desktop(), *notes, fileUrl("notes.txt")));
  // The document does belong to a single window, but not to the one that was asked about.
  EXPECT_FALSE(workspaceDocumentStillUnique(groups->desktop(), *notes, fileUrl("todo.txt"))) << "another window's";
  SimWindowSpec plain;  // an editor window without a document
  plain.id = 1014;
  plain.pid = 101;
  plain.title = std::string("untitled");
  plain.spaces = {1};
  rig.desktop->addWindow(plain);
  rig.run(0.1);
  // The same question as the first one now gets the opposite answer, though notes.txt itself did
  // not change: the added window tells no document, so it can no longer be ruled out.
  EXPECT_FALSE(workspaceDocumentStillUnique(groups->desktop(), *notes, fileUrl("notes.txt")));
}

TEST_F(WindowGroupsWiringTest, RRestoresFramesMinimizedWindowsAndDesktops) {
  saveWork();
  // Each window is disturbed in its own way: 1010 is moved and resized, 1011 minimized, and 1020
  // taken to the wrong desktop.
  rig.desktop->setFrame(1010, Rect{{700, 500}, {300, 200}});
  rig.desktop->setMinimized(1011, true);
  const uint32_t photo[1] = {1020};
  rig.desktop->moveWindowsToSpace(photo, 1);
  dialogs.shown.clear();
  // No step is queued, so the dialog is answered with Restore and the summary with its first
  // button.
  pressInSession(15, "r");
  rig.run(4);
  ASSERT_GE(dialogs.shown.size(), 2u);
  EXPECT_EQ(dialogs.shown[0].message, "Restore Window Group");
  // The full text is compared. Three windows rise and are placed; the one confirmed move is
  // photo.png going from desktop 1 to 2, and the two already there are the editor's.
  EXPECT_EQ(
      summary(),
      "Window raise requests accepted: 3. Confirmed positions before desktop moves: 3. Reopen requests accepted: "
      "0. Positions not confirmed: 0. Reopened windows not identified: 0. Desktop moves confirmed: 1; already on "
      "saved desktop: 2; desktop locations not confirmed: 0. Unavailable or failed: 0. Position requests failed: 0. "
      "Apps may adjust or ignore requested positions.");
  EXPECT_EQ(rig.desktop->window(1010)->frame, (Rect{{10, 40}, {500, 400}}));
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  // Exactly desktop 2: the window was moved and not merely added to a second desktop.
  EXPECT_EQ(rig.desktop->window(1020)->spaces, std::vector<uint64_t>{2});
}

// The window server carries a desktop move out late: it is read back every
// fifth of a second, eight times.
TEST_F(WindowGroupsWiringTest, ADesktopMoveIsConfirmedUpToTheEighthCheck) {
  saveWork();
  const auto work = WindowGroupStore::savedWindowGroups(rig.preferences)["Work"];
  struct Case {
    double arrival;
    const char* tally;
  };
  // Eight checks 0.2 seconds apart end at 1.6 seconds. A move that arrives after 1.5 is seen by
  // the eighth check; one that arrives after 1.7 is too late to be counted.
  const Case cases[] = {
      {1.5, "Desktop moves confirmed: 1; already on saved desktop: 2; desktop locations not confirmed: 0."},
      {1.7, "Desktop moves confirmed: 0; already on saved desktop: 2; desktop locations not confirmed: 1."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arrival);
    const uint32_t photo[1] = {1020};
    // Goes straight to the simulated desktop and not through the delayed moves, so the window is
    // on the wrong desktop before each pass begins.
    rig.desktop->moveWindowsToSpace(photo, 1);
    // New for each pass, so the delay and the count of requests belong to this case alone.
    auto slow = std::make_shared<DelayedSpaceMoves>(rig.desktop, rig.loop);
    slow->delay = c.arrival;
    const SwitcherPlatform& p = *rig.platform;
    WindowGroupsPeers peers;
    peers.panel = &rig.panel;
    peers.dialogs = &dialogs;
    peers.tracking = rig.tracking;
    // The source of desktops is given when the groups are created, so a second set is built around
    // the slow one and the fixture's own is left as it is.
    auto late = WindowGroups::create(WindowGroupsPlatform{p.workspace, p.accessibility, p.windowServer, p.kernel,
                                                          p.screens, slow, *rig.desktop, rig.preferences},
                                     rig.executors.executors(), peers);
    late->attach(rig.switcher, rig.activation);
    dialogs.shown.clear();
    late->restoreWindowGroup(work);
    rig.run(5);
    // One request in both cases: a move that is late is read back again, not asked for again.
    EXPECT_EQ(slow->requests, 1);
    EXPECT_NE(summary().find(c.tally), std::string::npos) << summary();
    // The run of 5 seconds outlasts both delays. In the second case the window arrives all the
    // same, so the summary speaks of what was confirmed and not of what happened in the end.
    EXPECT_EQ(rig.desktop->window(1020)->spaces, std::vector<uint64_t>{2}) << "the move itself happened";
  }
}

// Open windows raised and placed where they already are, without saved
// desktops, need no summary; the last window of the group comes forward, or
// the one before it when the last refused to rise.
TEST_F(WindowGroupsWiringTest, TheLastRaisedWindowComesForwardAndAQuietRestoreHasNoSummary) {
  const uint32_t photo[1] = {1020};
  // Brings the viewer's window to the shown desktop, so that all three can be raised without
  // reaching for another one.
  rig.desktop->moveWindowsToSpace(photo, 1);
  auto record = [](const char* bundle, const char* title, const char* x, const char* y, const char* w, const char* h) {
    return WindowGroupRecord{{"bundle", bundle}, {"title", title}, {"x", x}, {"y", y}, {"width", w}, {"height", h}};
  };
  const WindowGroupRecords group{record("local.test.editor", "notes.txt", "10.0", "40.0", "500.0", "400.0"),
                                 record("local.test.viewer", "photo.png", "300.0", "200.0", "400.0", "300.0"),
                                 record("local.test.editor", "todo.txt", "60.0", "80.0", "500.0", "400.0")};
  struct Case {
    const char* name;
    bool lastRefuses;
    int32_t front;
  };
  // The refusing case goes second, because the fault it puts on the desktop is not taken back
  // within the loop.
  for (const Case& c : {Case{"all raised", false, 101}, Case{"the last refuses", true, 102}}) {
    SCOPED_TRACE(c.name);
    if (c.lastRefuses) {
      SimFaultSpec refuse;
      refuse.target = SimFaultSpec::Target::window;
      refuse.operation = SimFaultSpec::Operation::action;
      refuse.windowId = 1011;
      refuse.name = ax::raiseAction;
      refuse.error = AXError::failure;
      refuse.count = -1;
      rig.desktop->injectFault(refuse);
    }
    dialogs.shown.clear();
    // Called directly and not through the dialog, so an alert in the list can only come from the
    // restore itself.
    groups->restoreWindowGroup(group);
    rig.run(4);
    if (c.lastRefuses) {
      // Two accepted and one failed: the refusal alone is enough to bring up a summary, even
      // though the frames were right.
      EXPECT_NE(summary().find("Window raise requests accepted: 2."), std::string::npos) << summary();
      EXPECT_NE(summary().find("Unavailable or failed: 1."), std::string::npos) << summary();
    } else {
      EXPECT_TRUE(dialogs.shown.empty()) << "no summary: " << dialogs.shown.front().informative;
      EXPECT_EQ(rig.desktop->focusedWindowOf(101), 1011u);
    }
    EXPECT_EQ(rig.frontmostPID(), c.front) << "the last window that rose comes forward";
  }
}

// A saved desktop that is no uuid is counted as not confirmed, not as asked
// for; a session opened while the summary shows keeps the last window back.
TEST_F(WindowGroupsWiringTest, AnUnreadableSavedDesktopIsCountedAndASessionKeepsTheLastWindowBack) {
  // The first record has text that is no uuid as its desktop, the second has none. Only the first
  // may turn up in the desktop counts.
  const WindowGroupRecords group{
      {{"bundle", "local.test.viewer"}, {"title", "photo.png"}, {"spaceUUID", "desktop two"}},
      {{"bundle", "local.test.editor"}, {"title", "todo.txt"}}};
  const uint32_t photo[1] = {1020};
  rig.desktop->moveWindowsToSpace(photo, 1);
  // The restore is started without its dialog, so the first alert this step answers is the
  // summary.
  dialogs.steps = {[this](GroupAlert&) {
    rig.begin();
    // Cleared while the summary is still up, so raises made by the restore so far do not count and
    // a raise after it would.
    rig.desktop->clearRequestLog();
    return alertFirstButton;
  }};
  groups->restoreWindowGroup(group);
  rig.run(4);
  // The three desktop counts are 0, 0 and 1. The record without a desktop is in none of them.
  EXPECT_NE(
      summary().find("Desktop moves confirmed: 0; already on saved desktop: 0; desktop locations not confirmed: 1."),
      std::string::npos)
      << summary();
  // The session must still be open here, or the lack of a raise would have another cause.
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_EQ(rig.desktop->requestCount(ax::raiseAction), 0) << "nothing came forward under the open switcher";
}

TEST_F(WindowGroupsWiringTest, AWindowClosedBetweenTheTwoCapturesIsLeftAloneAsStale) {
  saveWork();
  const uint32_t photo[1] = {1020};
  rig.desktop->moveWindowsToSpace(photo, 1);
  dialogs.shown.clear();
  pressInSession(15, "r");
  rig.loop.advance(0.02);  // the dialog answers Restore; the first capture waits in the pool
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Runs exactly one job of the pool, the first capture, which therefore still sees window 1011.
  // Only then is the window closed, so the second capture differs from the first.
  ASSERT_TRUE(rig.executors.userInitiated.runOne()) << "no first capture";
  rig.desktop->closeWindow(1011);
  rig.run(4);
  const std::string text = summary();
  EXPECT_NE(text.find("Window raise requests accepted: 2."), std::string::npos) << text;
  EXPECT_NE(text.find("Unavailable or failed: 1."), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nWindows changed during restoration. Try again."), std::string::npos) << text;
}

TEST_F(WindowGroupsWiringTest, ADocumentOpenedBetweenTheTwoCapturesIsNotReopenedAsStale) {
  // At the first capture no window shows this document, so the plan at that point is to reopen it.
  WindowGroupStore::writeAll(
      rig.preferences,
      {{"Report", {{{"bundle", "local.test.editor"}, {"title", "report.txt"}, {"document", fileUrl("report.txt")}}}}});
  pressInSession(15, "r");
  rig.loop.advance(0.02);  // the dialog answers Restore; the first capture waits in the pool
  ASSERT_EQ(dialogs.shown.size(), 1u);
  ASSERT_TRUE(rig.executors.userInitiated.runOne()) << "no first capture";
  // Added after the first capture and before the second, so reopening would ask for a document
  // that is already on the screen.
  SimWindowSpec opened;  // the user opened the document meanwhile
  opened.id = 1030;
  opened.pid = 101;
  opened.title = std::string("report.txt");
  opened.document = LooseValue(fileUrl("report.txt"));
  opened.spaces = {1};
  rig.desktop->addWindow(opened);
  rig.run(4);
  EXPECT_TRUE(rig.desktop->launchRecords().empty()) << "nothing was reopened";
  const std::string text = summary();
  // The entry is counted as failed and not as reopened, and the window the user opened is left to
  // the user.
  EXPECT_NE(text.find("Reopen requests accepted: 0."), std::string::npos) << text;
  EXPECT_NE(text.find("Unavailable or failed: 1."), std::string::npos) << text;
  EXPECT_NE(text.find("\n\nWindows changed during restoration. Try again."), std::string::npos) << text;
}

TEST_F(WindowGroupsWiringTest, AMissingDocumentIsReopenedInItsApplicationAndPlaced) {
  WindowGroupStore::writeAll(rig.preferences, {{"Report",
                                                {{{"bundle", "local.test.editor"},
                                                  {"title", "report.txt"},
                                                  {"document", fileUrl("report.txt")},
                                                  {"x", "200.0"},
                                                  {"y", "100.0"},
                                                  {"width", "600.0"},
                                                  {"height", "500.0"}}}}});
  pressInSession(15, "r");
  // Long enough for the request to go out. The simulated application does not open a window by
  // itself, so the test adds one afterwards.
  rig.run(0.1);
  auto launches = rig.desktop->launchRecords();
  ASSERT_EQ(launches.size(), 1u);
  EXPECT_EQ(launches[0].target, fileUrl("report.txt"));
  // The editor's bundle path from the scenario: the document goes to the application named in the
  // record and not to a default one.
  EXPECT_EQ(launches[0].applicationPath, std::optional<std::string>("/apps/editor.desktop"));
  openReportWindow(1030);
  rig.run(4);
  const std::string text = summary();
  EXPECT_NE(text.find("Confirmed positions before desktop moves: 1. Reopen requests accepted: 1."), std::string::npos)
      << text;
  EXPECT_NE(text.find("Reopened windows not identified: 0."), std::string::npos) << text;
  // The window opened at 0,0 with 300x300 and ends at 200,100 with 600x500, so it was found by its
  // document and then placed.
  EXPECT_EQ(rig.desktop->window(1030)->frame, (Rect{{200, 100}, {600, 500}}));
}

// A reopened document whose window shows twice is not placed and is named
// ambiguous; one without a saved frame or desktop is not looked for at all.
TEST_F(WindowGroupsWiringTest, AReopenedDocumentIsPlacedOnlyWhenItsWindowIsOneAndAsked) {
  struct Case {
    const char* name;
    // Whether the record has a saved frame. Without one there is nothing to place, as neither case
    // has a saved desktop.
    bool frame;
    std::vector<uint32_t> windows;
    std::vector<std::string> parts;
    // The last words of the summary. They show both that the note on ambiguity is there in the
    // first case and that nothing follows in the second.
    std::string ending;
  };
  const std::string ambiguous =
      "\n\nSome windows could not be identified safely. Check for duplicate or unidentified windows, then try again.";
  const Case cases[] = {
      {"shown twice",
       true,
       {1030, 1031},
       {"Confirmed positions before desktop moves: 0. Reopen requests accepted: 1.",
        "Reopened windows not identified: 1."},
       "Apps may adjust or ignore requested positions." + ambiguous},
      {"nothing to place",
       false,
       {1030},
       {"Confirmed positions before desktop moves: 0. Reopen requests accepted: 1. Positions not confirmed: 0. "
        "Reopened "
        "windows not identified: 0."},
       "Apps may adjust or ignore requested positions."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WindowGroupRecord record{
        {"bundle", "local.test.editor"}, {"title", "report.txt"}, {"document", fileUrl("report.txt")}};
    if (c.frame) {
      // The four numbers go in together, so the record has either a whole frame or none.
      record.insert({{"x", "200.0"}, {"y", "100.0"}, {"width", "600.0"}, {"height", "500.0"}});
    }
    WindowGroupStore::writeAll(rig.preferences, {{"Report", {record}}});
    dialogs.shown.clear();
    pressInSession(15, "r");
    rig.run(0.1);
    // Two windows with the same title and document in the first case, so neither can be taken for
    // the reopened one.
    for (uint32_t id : c.windows) openReportWindow(id);
    rig.run(4);
    const std::string text = summary();
    for (const auto& part : c.parts) EXPECT_NE(text.find(part), std::string::npos) << text;
    // The sizes are unsigned; a text shorter than the ending would make the subtraction below wrap
    // round to a huge position.
    ASSERT_GE(text.size(), c.ending.size()) << text;
    EXPECT_EQ(text.substr(text.size() - c.ending.size()), c.ending);
    // The frame stays as opened in both cases, once because the window is ambiguous and once
    // because no frame was saved.
    for (uint32_t id : c.windows) EXPECT_EQ(rig.desktop->window(id)->frame, (Rect{{0, 0}, {300, 300}}));
    // Closed again before the next pass, or report.txt would already be open there and would not
    // be reopened.
    for (uint32_t id : c.windows) rig.desktop->closeWindow(id);
    rig.run(0.5);
  }
}

TEST_F(WindowGroupsWiringTest, ANewerRestoreEndsTheEarlierOneSilently) {
  saveWork();
  const uint32_t photo[1] = {1020};
  rig.desktop->moveWindowsToSpace(photo, 1);
  dialogs.shown.clear();
  pressInSession(15, "r");
  rig.loop.advance(0.02);  // the first restore waits for its first capture
  ASSERT_EQ(dialogs.shown.size(), 1u);
  // Starts the second restore without a dialog while the capture of the first is still waiting in
  // the pool.
  groups->restoreWindowGroup(WindowGroupStore::savedWindowGroups(rig.preferences)["Work"]);
  rig.run(4);
  int summaries = 0;
  // A true comparison adds one. Two would mean that the replaced restore still reported, none that
  // both had ended.
  for (const auto& alert : dialogs.shown) summaries += alert.message == WindowGroupTexts::summaryMessage;
  EXPECT_EQ(summaries, 1);
}

TEST_F(WindowGroupsWiringTest, AKeyWhileTheLastWindowWaitsToComeForwardCancelsIt) {
  saveWork();
  // The last window to come forward is an editor window on the shown desktop.
  for (bool press : {true, false}) {
    // The second pass restores the same group without a key. It is the control that shows the
    // window would have come forward.
    pressInSession(15, "r");
    // Step until the focus step's background check is queued, not yet run.
    for (int i = 0; i < 2000 && !groups->workspaceFocusPending(); ++i)
      if (!rig.executors.userInitiated.runOne()) rig.loop.advance(0.01);
    // Fails here if the restore did not reach this step within the 2000 turns, which also keep the
    // loop from running on without end.
    ASSERT_TRUE(groups->workspaceFocusPending());
    // The restore has raised windows already. With the log cleared, a raise seen below can only be
    // the last window coming forward.
    rig.desktop->clearRequestLog();
    if (press) {
      InputEvent key;
      key.type = InputEventType::keyDown;
      key.keyCode = 0;
      key.charactersIgnoringModifiers = "a";
      // The key goes straight to the input handler, as one typed by a user who has gone on
      // working; no session is begun for it.
      rig.input->handle(InputEventType::keyDown, key);
      // Checked at once, before the loop runs again: the key itself ends the wait and closes the
      // gate, not a later check.
      EXPECT_FALSE(groups->workspaceFocusPending());
      EXPECT_FALSE(groups->workspaceRestoreGate()->isOpen());
    }
    rig.run(2);
    // With the key no raise may follow, without it at least one must, so both passes are held to
    // one line.
    EXPECT_EQ(rig.desktop->requestCount(ax::raiseAction) > 0, !press) << (press ? "cancelled" : "not cancelled");
    // Cancelling is silent. The only toast that may stand last is the one left by saveWork.
    EXPECT_TRUE(rig.panel.toasts.empty() || rig.panel.toasts.back().rfind("Window group saved", 0) == 0);
  }
}

// The last window is proven again before it comes forward; what went away
// meanwhile is named in a toast instead.
TEST_F(WindowGroupsWiringTest, TheLastWindowThatWentAwayBeforeComingForwardIsNamed) {
  struct Case {
    const char* name;
    std::function<void(SimDesktop&)> change;
    const char* toast;
  };
  const Case cases[] = {
      {"its windows closed",
       [](SimDesktop& d) {
         // Both editor windows are closed while the process keeps running, so the application can
         // still be found but its window cannot. In the other case the process itself is gone, and
         // the toast names that instead.
         d.closeWindow(1010);
         d.closeWindow(1011);
       },
       WindowGroupTexts::windowUnverified},
      {"its application quit", [](SimDesktop& d) { d.exitProcess(101); }, WindowGroupTexts::applicationGone},
  };
  // Saved once in the fixture's rig. The cases restore the group elsewhere, so what they destroy
  // does not touch it.
  saveWork();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets a simulated desktop of its own, since closing windows or ending the editor
    // would spoil the next one.
    AppRig other{scenario(), {"window-actions", "menu-switcher", "groups"}};
    ScriptedDialogs answers;
    const SwitcherPlatform& p = *other.platform;
    WindowGroupsPeers peers;
    peers.panel = &other.panel;
    peers.dialogs = &answers;
    auto restoring =
        WindowGroups::create(WindowGroupsPlatform{p.workspace, p.accessibility, p.windowServer, p.kernel, p.screens,
                                                  other.desktop, *other.desktop, other.preferences},
                             other.executors.executors(), peers);
    restoring->attach(other.switcher, other.activation);
    // The records come from the fixture's preferences, as the new rig has its own. They fit,
    // because both desktops are built from the same scenario.
    restoring->restoreWindowGroup(WindowGroupStore::savedWindowGroups(rig.preferences)["Work"]);
    // Runs one job of the pool at a time and moves the clock by 0.01 only when none is waiting. It
    // stops with the last check queued but not yet run, and the change has to fall into that gap.
    for (int i = 0; i < 2000 && !restoring->workspaceFocusPending(); ++i)
      if (!other.executors.userInitiated.runOne()) other.loop.advance(0.01);
    ASSERT_TRUE(restoring->workspaceFocusPending());
    c.change(*other.desktop);
    // Cleared after the change and before the check runs, so the raises of the restore itself are
    // not counted.
    other.desktop->clearRequestLog();
    other.run(2);
    EXPECT_FALSE(restoring->workspaceFocusPending());
    // The whole list is compared: exactly one toast, with the reason for this case.
    EXPECT_EQ(other.panel.toasts, std::vector<std::string>{c.toast});
    // The window is not raised on the strength of the earlier captures; the late check has the
    // last word.
    EXPECT_EQ(other.desktop->requestCount(ax::raiseAction), 0);
  }
}

}  // namespace
}  // namespace velkor::testing
