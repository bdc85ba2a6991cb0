// The program's panel interaction on the simulated desktop: the buttons the
// panel reports reach the click handlers, a row's menu is the window actions'
// model as a real menu, and a choice in it acts on that row.
#include <QApplication>
#include <QMenu>

#include "AppRigSupport.h"
#include "app/SwivanePanelInteraction.h"
#include "panel/qt/QtPanelMenu.h"
#include "settings/UserDefaultsKeys.h"
#include "support/QtTestApplication.h"
#include "window_groups/WindowGroups.h"

namespace velkor::testing {
namespace {

void ensureApplication() { test::qtApplication(); }

std::vector<std::string> titles(const QMenu& menu) {
  std::vector<std::string> out;
  for (auto* action : menu.actions()) out.push_back(action->text().toStdString());
  return out;
}

// A persistent session with the interaction attached to the rig's peers.
class InteractionRig : public AppRig {
 public:
  explicit InteractionRig(std::set<std::string> features = windowActionFeatures())
      : AppRig(twoDesktopScenario(), std::move(features)) {
    ensureApplication();
    interaction.attach(switcher, activation, actions);
    preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(true));
    begin();
  }

  int rowOf(uint32_t windowID) const {
    const auto& items = switcher->session().items;
    for (size_t i = 0; i < items.size(); ++i)
      if (items[i].serverWindowID == windowID && items[i].window) return static_cast<int>(i);
    ADD_FAILURE() << "no row shows window " << windowID;
    return -1;
  }

  // The button the panel draws over that row.
  ButtonSpec rowButton(uint32_t windowID, ButtonAction action = ButtonAction::clickWindow) const {
    const int i = rowOf(windowID);
    ButtonSpec spec;
    spec.action = action;
    spec.tag = i;
    spec.session = switcher->session().sessionID;
    spec.boundItem = switcher->session().items[static_cast<size_t>(i)];
    spec.contextMenu = ContextMenuSpec{i, true};
    return spec;
  }

  // The row's menu as the panel shows it.
  std::unique_ptr<QMenu> menu(const ButtonSpec& spec) {
    auto model = interaction.contextMenu(spec);
    return std::unique_ptr<QMenu>(model ? buildQtPanelMenu(std::move(*model), nullptr) : nullptr);
  }

  SwivanePanelInteraction interaction;
};

TEST(SwivanePanelInteractionUiTest, RowMenuFollowsTheFeatureAndTheRow) {
  struct Case {
    const char* name;
    bool actionsOn;
    bool includeWindow;
    std::vector<std::string> titles;
  };
  const Case cases[] = {
      {"window row",
       true,
       true,
       {"Close Window", "Minimize Window", "Toggle Full Screen", "Zoom Window", "Hide Application", "Quit Application",
        "Reopen Application"}},
      {"application cell", true, false, {"Hide Application", "Quit Application", "Reopen Application"}},
      {"window row, actions off", false, true, {"Close Window"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InteractionRig rig(c.actionsOn ? windowActionFeatures() : std::set<std::string>{});
    auto spec = rig.rowButton(1020);
    spec.contextMenu->includeWindow = c.includeWindow;
    auto menu = rig.menu(spec);
    ASSERT_TRUE(menu);
    EXPECT_EQ(titles(*menu), c.titles);
  }
  // An application cell with the feature off offers nothing: no menu at all.
  InteractionRig rig(std::set<std::string>{});
  auto spec = rig.rowButton(1020);
  spec.contextMenu->includeWindow = false;
  EXPECT_FALSE(rig.menu(spec));
}

TEST(SwivanePanelInteractionUiTest, ChoosingAnItemActsOnThatRowOfTheOpenSession) {
  InteractionRig rig;
  rig.preferences.set(SettingsKey::afterMinimizeSelection, PreferenceValue(std::string("retain")));
  auto menu = rig.menu(rig.rowButton(1011));
  ASSERT_TRUE(menu);
  ASSERT_EQ(menu->actions().at(1)->text(), QString("Minimize Window"));
  menu->actions().at(1)->trigger();
  rig.run(1.0);
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_TRUE(rig.switcher->active()) << "the persistent switcher stays";
  EXPECT_EQ(rig.switcher->session().index, rig.rowOf(1011));
}

TEST(SwivanePanelInteractionUiTest, ButtonsOfAnotherSessionGetNoMenuAndDoNothing) {
  InteractionRig rig;
  auto stale = rig.rowButton(1011);
  stale.session = Uuid::random();
  EXPECT_FALSE(rig.menu(stale));
  rig.interaction.buttonClicked(stale);
  rig.interaction.thumbnailActionClicked(stale, "t");
  rig.run(1.0);
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
}

TEST(SwivanePanelInteractionUiTest, RowClickCommitsThatWindow) {
  InteractionRig rig;
  ASSERT_EQ(rig.frontmostPID(), 101);
  rig.interaction.buttonClicked(rig.rowButton(1020));
  rig.run(1.0);
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_EQ(rig.frontmostPID(), 102);
}

TEST(SwivanePanelInteractionUiTest, ThumbnailButtonsAreTheRowsActions) {
  InteractionRig rig;
  rig.preferences.set(SettingsKey::afterMinimizeSelection, PreferenceValue(std::string("retain")));
  const int row = rig.rowOf(1011);
  auto specs = rig.interaction.thumbnailActions(ThumbnailActionsHook{row, true}, Size{200, 150});
  ASSERT_EQ(specs.size(), 3u);
  EXPECT_EQ(specs[0].identifier, "w");
  EXPECT_EQ(specs[0].accessibilityLabel, "Close todo.txt");
  EXPECT_EQ(specs[1].identifier, "t");
  EXPECT_EQ(specs[1].accessibilityLabel, "Minimize todo.txt");
  EXPECT_EQ(specs[2].accessibilityLabel, "Toggle full screen for todo.txt");
  EXPECT_EQ(specs[1].frame, (Rect{{200 - 52, 150 - 28}, {22, 22}}));
  for (const auto& s : specs) {
    EXPECT_EQ(s.button.session, rig.switcher->session().sessionID);
    EXPECT_EQ(s.button.tag, row);
    ASSERT_TRUE(s.button.boundItem);
    EXPECT_EQ(s.button.boundItem->serverWindowID, 1011u);
  }

  rig.interaction.thumbnailActionClicked(specs[1].button, specs[1].identifier);
  rig.run(1.0);
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_TRUE(rig.switcher->active());
  // Outside the rows: no buttons.
  EXPECT_TRUE(rig.interaction.thumbnailActions(ThumbnailActionsHook{99, true}, Size{200, 150}).empty());
}

TEST(SwivanePanelInteractionUiTest, AnOpenMenuHoldsSpaceRefreshesAndItsChoiceThen) {
  InteractionRig rig;
  // The program hears the desktop's switches once it has started.
  rig.program().start();
  // A session of the current desktop's windows, which a desktop switch refreshes.
  SwitcherProfile currentSpace = allWindowsProfile();
  currentSpace.windowFilter = "currentSpace";
  ASSERT_TRUE(rig.switcher->begin(currentSpace));
  rig.run(0.5);
  ASSERT_TRUE(rig.switcher->session().windowsLoaded);
  auto menu = rig.menu(rig.rowButton(1011));
  ASSERT_TRUE(menu);
  menu->popup(QPoint(100, 100));
  EXPECT_TRUE(rig.switcher->refresh().contextMenuTracking);
  // The desktop changes while the menu is open: its refresh waits, and the
  // choice does nothing.
  ASSERT_TRUE(rig.desktop->switchToSpace(2));
  rig.run(0.1);
  EXPECT_TRUE(rig.switcher->refresh().spaceRefreshPending);
  menu->hide();
  menu->actions().at(1)->trigger();
  rig.run(1.0);
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  // The close runs after the choice and clears both.
  QApplication::processEvents();
  EXPECT_FALSE(rig.switcher->refresh().contextMenuTracking);
  EXPECT_FALSE(rig.switcher->refresh().spaceRefreshPending);
}

TEST(SwivanePanelInteractionUiTest, AMenuDeletedWithItsButtonStillEndsTheTracking) {
  InteractionRig rig;
  auto menu = rig.menu(rig.rowButton(1011));
  ASSERT_TRUE(menu);
  menu->popup(QPoint(100, 100));
  ASSERT_TRUE(rig.switcher->refresh().contextMenuTracking);
  // A redraw replaces the row's button while its menu is open.
  menu.reset();
  QApplication::processEvents();
  EXPECT_FALSE(rig.switcher->refresh().contextMenuTracking) << "keys would stay ignored";
}

// The dialogs of the group buttons, recorded and cancelled.
class GroupButtonDialogs final : public WindowGroupDialogs {
 public:
  int runAlertOnSwitcherDisplay(GroupAlert& alert) override {
    shown.push_back(alert.message);
    return alert.buttons.empty() ? alertFirstButton : alertSecondButton;
  }
  std::vector<std::string> shown;
};

// The panel's "Save group" and "Restore" buttons open the groups' dialogs only
// from a persistent session with window groups on.
TEST(SwivanePanelInteractionUiTest, GroupButtonsOpenTheDialogsOnlyFromAPersistentSessionWithGroupsOn) {
  struct Case {
    const char* name;
    bool groupsOn;
    bool persistent;
    std::vector<std::string> shown;
  };
  const Case cases[] = {
      {"persistent, groups on", true, true, {"Save Window Group", "No saved window groups"}},
      {"not persistent", true, false, {}},
      {"groups off", false, true, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto features = windowActionFeatures();
    if (c.groupsOn) features.insert("groups");
    InteractionRig rig(features);
    GroupButtonDialogs dialogs;
    const SwitcherPlatform& p = *rig.platform;
    WindowGroupsPeers peers;
    peers.panel = &rig.panel;
    peers.dialogs = &dialogs;
    auto groups = WindowGroups::create(WindowGroupsPlatform{p.workspace, p.accessibility, p.windowServer, p.kernel,
                                                            p.screens, rig.desktop, *rig.desktop, rig.preferences},
                                       rig.executors.executors(), peers);
    groups->attach(rig.switcher, rig.activation);
    rig.interaction.attachWindowGroups(groups);
    rig.preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(c.persistent));
    for (ButtonAction action : {ButtonAction::saveGroup, ButtonAction::restoreGroup}) {
      // A session opened as the setting now says.
      if (!rig.switcher->active() || rig.switcher->session().sessionPersistent != c.persistent) rig.begin();
      ASSERT_EQ(rig.switcher->session().sessionPersistent, c.persistent);
      ButtonSpec button;
      button.action = action;
      button.session = rig.switcher->session().sessionID;
      rig.interaction.buttonClicked(button);
      rig.run(0.5);
      EXPECT_EQ(rig.switcher->active(), c.shown.empty()) << "the dialogs close the switcher first";
    }
    EXPECT_EQ(dialogs.shown, c.shown);
  }
}

}  // namespace
}  // namespace velkor::testing
