// The status menu's Open Windows list as the program's root wires it: the
// controller's settings and order, windows of every desktop with the ones on
// a hidden desktop marked, and choices brought forward through the real
// activation.
#include "support/MenuDescription.h"
#include "AppRigSupport.h"
#include "app/OpenWindowsHooks.h"
#include "core/ModelOpenWindowsSource.h"
#include "core/StatusMenuModel.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

using menutest::describe;

// The entry of `title` under the application entry `app`.
int idOf(const std::vector<MenuEntry>& list, const std::string& app, const std::string& title) {
  for (const auto& e : list)
    if (e.title == app && e.submenu)
      for (const auto& child : *e.submenu)
        if (child.title == title) return child.id;
  return 0;
}

class OpenWindowsWiringSimTest : public ::testing::Test {
 protected:
  // The program's own status menu model and the list behind it.
  OpenWindowsWiringSimTest() : source(rig.program().openWindows.get()), menu(rig.program().statusModel) {
    source->setMenuChangedHandler([this] { ++redraws; });
  }

  // Opens the menu and lets every application's windows arrive.
  std::string open() {
    menu->menuWillOpen();
    rig.run(0.5);
    return describe(*menu->openWindows().submenu);
  }
  const std::vector<MenuEntry>& list() const { return *menu->openWindows().submenu; }

  // "favorites" carries the excluded applications and titles.
  AppRig rig{twoDesktopScenario(), {"window-actions", "menu-switcher", "favorites"}};
  ModelOpenWindowsSource* source;
  std::shared_ptr<StatusMenuModel> menu;
  int redraws = 0;
};

TEST_F(OpenWindowsWiringSimTest, EveryApplicationListsItsWindowsAndMarksTheOnesOnAnotherDesktop) {
  EXPECT_FALSE(menu->openWindows().hidden);
  const std::string shown = open();
  EXPECT_NE(shown.find("Editor [Open Application | --- | "), std::string::npos) << shown;
  EXPECT_NE(shown.find("Far away \u00B7 Another desktop"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Viewer [Open Application | --- | photo.png]"), std::string::npos) << shown;
  for (const char* here : {"notes.txt", "todo.txt"}) {
    EXPECT_NE(shown.find(std::string(here)), std::string::npos) << here;
    EXPECT_EQ(shown.find(std::string(here) + " \u00B7"), std::string::npos) << here << " is on this desktop";
  }
  // The window on the other desktop comes after the ones here.
  EXPECT_LT(shown.find("todo.txt"), shown.find("Far away"));
  EXPECT_LT(shown.find("notes.txt"), shown.find("Far away"));
  EXPECT_GE(redraws, 3) << "the fill and each application's windows redraw the menu";
}

TEST_F(OpenWindowsWiringSimTest, ChoosingAWindowBringsItForward) {
  open();
  ASSERT_EQ(rig.frontmostPID(), 101);
  menu->choose(idOf(list(), "Viewer", "photo.png"));
  rig.run(2.0);
  EXPECT_EQ(rig.frontmostPID(), 102);
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1020u);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

TEST_F(OpenWindowsWiringSimTest, OpenApplicationActivatesTheApplication) {
  open();
  menu->choose(idOf(list(), "Viewer", "Open Application"));
  rig.run(2.0);
  EXPECT_EQ(rig.frontmostPID(), 102);
}

TEST_F(OpenWindowsWiringSimTest, AWindowThatWentAwayIsReportedByTheSwitchersToast) {
  open();
  const int chosen = idOf(list(), "Editor", "todo.txt");
  ASSERT_NE(chosen, 0);
  ASSERT_TRUE(rig.desktop->closeWindow(1011));
  rig.run(0.1);
  menu->choose(chosen);
  rig.run(1.0);
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{"That window is no longer available."});
}

TEST_F(OpenWindowsWiringSimTest, TheUsersSettingsDecideWhatIsListed) {
  // An excluded application and an excluded title are left out.
  rig.preferences.set(SettingsKey::favoritesExcluded, PreferenceValue::Array{std::string("local.test.viewer")});
  rig.preferences.set(SettingsKey::favoritesExcludedWindowTitles, PreferenceValue::Array{std::string("far")});
  const std::string shown = open();
  EXPECT_EQ(shown.find("Viewer"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("Far away"), std::string::npos) << shown;
  EXPECT_NE(shown.find("notes.txt"), std::string::npos) << shown;

  // Switched off: hidden and nothing is read; the program's menu hides it too.
  rig.preferences.set(SettingsKey::featureEnabled("menu-switcher"), PreferenceValue(false));
  rig.run(0.05);
  EXPECT_TRUE(menu->openWindows().hidden);
  auto off = StatusMenuModel::create(*source, rig.executors.executors(), "Velkor");
  EXPECT_TRUE(off->openWindows().hidden);
  off->menuWillOpen();
  EXPECT_TRUE(off->openWindows().submenu->empty());
}

// A title excluded while the menu is open is never listed by that fill: the
// applications whose windows had not arrived keep "Finding windows…".
TEST_F(OpenWindowsWiringSimTest, ExclusionsChangedWhileTheMenuIsOpenStopTheFill) {
  menu->menuWillOpen();
  rig.preferences.set(SettingsKey::favoritesExcludedWindowTitles, PreferenceValue::Array{std::string("far")});
  rig.run(0.5);
  const std::string shown = describe(list());
  EXPECT_EQ(shown.find("Far away"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Editor [Open Application | --- | Finding windows\u2026 (off)]"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Viewer [Open Application | --- | Finding windows\u2026 (off)]"), std::string::npos) << shown;

  // The next opening reads with the new exclusions.
  const std::string reopened = open();
  EXPECT_EQ(reopened.find("Far away"), std::string::npos) << reopened;
  EXPECT_NE(reopened.find("notes.txt"), std::string::npos) << reopened;
}

TEST_F(OpenWindowsWiringSimTest, WithoutTheControllerTheListStaysOff) {
  auto hooks = openWindowsHooks([] { return std::shared_ptr<Switcher>(); }, *rig.tracking, nullptr, rig.activation);
  EXPECT_FALSE(hooks.menuSwitcherEnabled());
  EXPECT_FALSE(hooks.accessibilityTrusted());
  EXPECT_TRUE(hooks.excludedWindowTitles().empty());
}

TEST_F(OpenWindowsWiringSimTest, TheWindowCheckIsTheActivationInProgressUntilAnotherReplacesIt) {
  open();
  menu->choose(idOf(list(), "Viewer", "photo.png"));
  EXPECT_TRUE(rig.inputHost->activationInFlight()) << "keys and clicks must be able to cancel the check";
  rig.activation->cancelPendingActivation();  // as user input does
  EXPECT_FALSE(rig.inputHost->activationInFlight());
  rig.run(2.0);
  EXPECT_EQ(rig.frontmostPID(), 101) << "a cancelled choice still brought its window forward";
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

}  // namespace
}  // namespace velkor::testing
