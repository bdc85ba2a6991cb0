// The status menu tree, the Open Windows fill reaching an open menu, stale
// choices and the toast for a window that went away.
#include <functional>

#include "support/MenuDescription.h"
#include "SwitcherRigSupport.h"
#include "core/StatusMenuModel.h"

namespace velkor::testing {
namespace {

// Drives the status menu with a fake windows source and checks the menu text, the redraws and what
// a chosen entry leads to. The fake answers from plain fields and writes activations and toasts to
// a log, so a test edits a field and then opens the menu. Opening shows placeholders; rig.settle()
// lets the reads finish and fills them in. Choosing a window runs a check before activating, and
// that too needs settle(). Entry ids belong to one fill and go stale with the next.
class FakeWindowsSource : public OpenWindowsSource {
 public:
  bool menuSwitcherEnabled() const override { return enabled; }
  bool accessibilityTrusted() const override { return trusted; }
  std::vector<MenuApplication> applications() override { return apps; }
  MenuApplicationWindows readWindows(const MenuApplication& app, const WindowEnumerationGateRef&) override {
    return windows[app.app->processIdentifier()];
  }
  bool windowStillAvailable(const WindowItem& row) override { return !gone.contains(row.title); }
  bool choiceStillQualifies(const WindowItem&) const override { return true; }
  // Without joinsActivation this gives no generation and logs nothing, so the simpler tests see
  // just activations and toasts. With it, the gate is kept so that a test can cancel it and
  // endActivationCheck() can tell whether the same gate comes back.
  std::optional<Uuid> beginActivationCheck(const WindowActivationGateRef& gate) override {
    if (!joinsActivation) return std::nullopt;
    log.push_back("begin");
    pendingGate = gate;
    return generation;
  }
  // Reads the field afresh: changing generation after beginActivationCheck() returned makes it
  // look as if a newer activation took over.
  std::optional<Uuid> activationGeneration() const override {
    return joinsActivation ? std::optional<Uuid>(generation) : std::nullopt;
  }
  void endActivationCheck(const WindowActivationGateRef& gate) override {
    if (joinsActivation) log.push_back(gate == pendingGate ? "end" : "end:other");
  }
  void activate(const WindowItem& row) override { log.push_back("activate:" + row.title); }
  void showStatusToast(const std::string& message) override { log.push_back("toast:" + message); }
  void menuChanged() override { ++changes; }

  bool joinsActivation = false;
  Uuid generation = Uuid::random();
  WindowActivationGateRef pendingGate;
  bool enabled = true;
  bool trusted = true;
  std::vector<MenuApplication> apps;
  std::map<int32_t, MenuApplicationWindows> windows;
  std::set<std::string> gone;
  std::vector<std::string> log;
  int changes = 0;
};

using menutest::describe;

// Searches depth first and returns the first hit, so "Open Application" finds the entry under
// App0. 0 means not found and therefore can't serve as a real id here.
int idOf(const std::vector<MenuEntry>& list, const std::string& title) {
  for (const auto& e : list) {
    if (e.title == title) return e.id;
    if (e.submenu)
      if (int id = idOf(*e.submenu, title)) return id;
  }
  return 0;
}

class StatusMenuModelSimTest : public ::testing::Test {
 protected:
  // The rows are made by hand: two per application, named like "App0-w0" and "App0-w1", the second
  // minimized. The applications come from the rig's desktop, so their pids, 101 and 102, are the
  // keys into source.windows.
  StatusMenuModelSimTest() : rig(scenarioOf(2, 2)) {
    for (const auto& app : rig.desktop->runningApplications()) {
      WindowItem appRow;
      appRow.app = app;
      appRow.title = app->localizedName().value_or("");
      source.apps.push_back({app, appRow});
      MenuApplicationWindows found;
      for (int w = 0; w < 2; ++w) {
        WindowItem row;
        row.app = app;
        row.title = appRow.title + "-w" + std::to_string(w);
        row.window = rig.desktop->applicationElement(app->processIdentifier());  // any element stands in
        row.minimized = w == 1;
        found.rows.push_back(row);
      }
      source.windows[app->processIdentifier()] = found;
    }
    menu = StatusMenuModel::create(source, rig.executors.executors(), StatusMenuModel::versionTitle("2.4", "118"));
  }
  SwitcherRig rig;
  FakeWindowsSource source;
  std::shared_ptr<StatusMenuModel> menu;
};

TEST_F(StatusMenuModelSimTest, TheTreeAndEachDelivery) {
  EXPECT_STREQ(StatusMenuText::statusItemTitle, "\u21E5");
  EXPECT_EQ(describe(menu->entries()),
            "Velkor 2.4 (118) (off) | --- | Settings\u2026 | Open Windows | --- | Reload Plugins | "
            "Open Plugin Folder\u2026 | Configure Plugin Shortcuts\u2026 | Plugins | --- | "
            "Updates not configured (off) | Quit Velkor");
  menu->menuWillOpen();
  // While the menu is open each application still shows its placeholder.
  EXPECT_EQ(describe(*menu->openWindows().submenu),
            "App0 [Open Application | --- | Finding windows\u2026 (off)] | "
            "App1 [Open Application | --- | Finding windows\u2026 (off)]");
  rig.loop.setMenuTracking(true);  // the menu is open and tracking
  // Taken before settling, when both reads are still to be delivered; two applications give two
  // redraws.
  const int before = source.changes;
  rig.settle();
  EXPECT_EQ(source.changes, before + 2);  // one redraw per application
  EXPECT_EQ(describe(*menu->openWindows().submenu),
            "App0 [Open Application | --- | App0-w0 | App0-w1 \u00B7 Minimized] | "
            "App1 [Open Application | --- | App1-w0 | App1-w1 \u00B7 Minimized]");
}

TEST_F(StatusMenuModelSimTest, FillTextsForMissingPermissionNoAppsAndClosedApps) {
  source.trusted = false;
  menu->menuWillOpen();
  EXPECT_EQ(describe(*menu->openWindows().submenu), "Accessibility access required (off)");
  source.trusted = true;
  // With access back, the empty list is the reason shown; before, missing access came first
  // although two applications existed.
  source.apps.resize(0);
  menu->menuWillOpen();
  EXPECT_EQ(describe(*menu->openWindows().submenu), "No open applications (off)");
}

TEST_F(StatusMenuModelSimTest, ApplicationClosedAndNoWindows) {
  // The first member is applicationClosed: neither application has rows, and this flag alone picks
  // the text.
  source.windows[101] = {true, {}};
  source.windows[102] = {false, {}};
  menu->menuWillOpen();
  rig.settle();
  EXPECT_EQ(describe(*menu->openWindows().submenu),
            "App0 [Open Application | --- | Application closed (off)] | "
            "App1 [Open Application | --- | No accessible windows (off)]");
}

TEST_F(StatusMenuModelSimTest, ClosingTheMenuDropsLateResults) {
  menu->menuWillOpen();
  // Closed before the reads were delivered, so settling must leave the placeholders in place.
  menu->menuDidClose();
  rig.settle();
  EXPECT_EQ(describe(*menu->openWindows().submenu),
            "App0 [Open Application | --- | Finding windows\u2026 (off)] | "
            "App1 [Open Application | --- | Finding windows\u2026 (off)]");
}

TEST_F(StatusMenuModelSimTest, ChoicesActivateToastOrDoNothingWhenStale) {
  menu->menuWillOpen();
  rig.settle();
  // A copy, so the ids of the first fill are still at hand after the menu is reopened.
  const auto list = *menu->openWindows().submenu;
  menu->choose(idOf(list, "App0-w0"));
  rig.settle();
  source.gone.insert("App1-w0");
  menu->choose(idOf(list, "App1-w0"));
  rig.settle();
  EXPECT_EQ(source.log, (std::vector<std::string>{"activate:App0-w0", "toast:That window is no longer available."}));
  // Reopened: the entries of the first fill are stale.
  menu->menuWillOpen();
  source.log.clear();
  menu->choose(idOf(list, "App0-w0"));
  menu->choose(idOf(list, "Open Application"));
  rig.settle();
  EXPECT_TRUE(source.log.empty());
  // The application entry of the new fill activates at once.
  menu->choose(idOf(*menu->openWindows().submenu, "Open Application"));
  // No settle() before this: an application entry has no window to check.
  EXPECT_EQ(source.log, std::vector<std::string>{"activate:App0"});
}

TEST_F(StatusMenuModelSimTest, SwitchedOffHidesAndStartsNoFill) {
  source.enabled = false;
  // A blank version leaves the name alone and drops the build number with it; a blank build drops
  // just the brackets.
  auto off = StatusMenuModel::create(source, rig.executors.executors(), StatusMenuModel::versionTitle(" ", "1"));
  EXPECT_TRUE(off->openWindows().hidden);
  off->menuWillOpen();
  EXPECT_TRUE(off->openWindows().submenu->empty());
  EXPECT_EQ(off->entries().front().title, "Velkor");
  EXPECT_EQ(StatusMenuModel::versionTitle("2.4", " \n"), "Velkor 2.4");
}

TEST_F(StatusMenuModelSimTest, SwitchingTheListOffAndOnRedrawsEachTime) {
  menu->menuWillOpen();
  rig.settle();
  // Kept to show that switching off starts a new generation as well as emptying the submenu.
  const Uuid filled = menu->generation();
  int before = source.changes;
  menu->setMenuSwitcherEnabled(false);
  EXPECT_TRUE(menu->openWindows().hidden);
  EXPECT_TRUE(menu->openWindows().submenu->empty());
  EXPECT_NE(menu->generation(), filled);
  EXPECT_EQ(source.changes, before + 1);

  // Back on: an open menu has to show the item again at once.
  before = source.changes;
  menu->setMenuSwitcherEnabled(true);
  EXPECT_FALSE(menu->openWindows().hidden);
  EXPECT_EQ(source.changes, before + 1);
}

TEST_F(StatusMenuModelSimTest, WindowsOnAHiddenDesktopAreMarkedBeforeAnyOtherState) {
  auto& editor = source.windows[101];
  editor.rows[0].serverWindowID = 7;
  editor.rows[1].serverWindowID = 8;  // also minimized
  // Both minimized and on another desktop: one mark is shown, and the desktop wins.
  editor.rows[1].otherDesktop = true;
  auto& viewer = source.windows[102];
  viewer.rows[0].serverWindowID = 8;  // the number of a marked row elsewhere marks nothing here
  menu->menuWillOpen();
  rig.settle();
  EXPECT_EQ(describe(*menu->openWindows().submenu),
            "App0 [Open Application | --- | App0-w0 | App0-w1 \u00B7 Another desktop] | "
            "App1 [Open Application | --- | App1-w0 | App1-w1 \u00B7 Minimized]");
}

TEST_F(StatusMenuModelSimTest, AChosenWindowsCheckIsAnActivationThatANewerOneReplaces) {
  source.joinsActivation = true;
  menu->menuWillOpen();
  rig.settle();
  const auto list = *menu->openWindows().submenu;
  // The log below fixes the order: the check has ended by the time the window is activated.
  menu->choose(idOf(list, "App0-w0"));
  rig.settle();
  EXPECT_EQ(source.log, (std::vector<std::string>{"begin", "end", "activate:App0-w0"}));

  // Another activation started while the window was being checked.
  source.log.clear();
  menu->choose(idOf(list, "App1-w0"));
  // Runs between choose(), which has already begun the check, and settle(), which finishes it. The
  // check still ends, but it neither activates the window nor shows a toast.
  source.generation = Uuid::random();
  rig.settle();
  EXPECT_EQ(source.log, (std::vector<std::string>{"begin", "end"}));

  // The activation cancelled the check's gate.
  source.log.clear();
  menu->choose(idOf(list, "App1-w0"));
  // pendingGate is the gate of the choice just above, because choose() begins the check at once.
  source.pendingGate->cancel();
  rig.settle();
  EXPECT_EQ(source.log, (std::vector<std::string>{"begin", "end"}));
}

}  // namespace
}  // namespace velkor::testing
