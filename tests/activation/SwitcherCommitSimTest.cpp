// A real controller, activation controller and window actions joined by the
// adapters, on the simulated desktop: a session begun and committed there
// activates the chosen window, and a window action on the selected row
// changes it there.
#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "WiredSwitcherRigSupport.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

// One application with one window.
WiredRigOptions oneWindow() {
  WiredRigOptions options;
  options.scenario = oneDisplayScenario(appsScenario(1, 1), 1);
  return options;
}

TEST(SwitcherCommitSimTest, CommitActivatesTheSelectedWindowOfTheOtherApplication) {
  WiredSwitcherRig rig;
  rig.begin();
  rig.select(1021);
  ASSERT_EQ(rig.frontmostPID(), 101);

  SwitcherActivation* commit = rig.activation.get();
  commit->finish(true);
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_GE(rig.panel.orderOuts, 1);
  rig.run(1.0);

  EXPECT_EQ(rig.frontmostPID(), 102);
  EXPECT_EQ(rig.desktop->focusedWindowOf(102), 1021u);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
  // The confirmed activation reached the focused-window history through the port.
  auto recent = rig.port->recentWindows();
  ASSERT_FALSE(recent.empty());
  EXPECT_EQ(recent.front().id, 1021u);
  EXPECT_EQ(recent.front().process.pid, 102);
}

TEST(SwitcherCommitSimTest, SearchedCommitTeachesTheSessionSearch) {
  WiredSwitcherRig rig;
  rig.preferences.set(SettingsKey::rememberChoices, PreferenceValue(true));
  rig.begin();
  auto& s = *rig.switcher;
  s.beginSearch("app1");
  rig.search->updateSearch(false);
  rig.select(1021);
  ASSERT_TRUE(s.search().searchMatched);

  rig.activation->finish(false);
  rig.run(1.0);
  ASSERT_EQ(rig.desktop->focusedWindowOf(102), 1021u);
  // The choice lands in the search the next session ranks with.
  auto learned = rig.search->searchChoices().choice("app1", rig.search->locale());
  ASSERT_TRUE(learned);
  const auto* row = std::get_if<WindowItem>(&*learned);
  ASSERT_TRUE(row);
  EXPECT_EQ(row->serverWindowID, 1021u);
}

TEST(SwitcherCommitSimTest, MinimizeOnTheSelectedRowMinimizesItAndEndsTheSession) {
  WiredSwitcherRig rig;
  rig.begin();
  rig.select(1011);

  rig.actions->performWindowAction(WindowAction::minimize);
  EXPECT_FALSE(rig.switcher->active());
  EXPECT_GE(rig.panel.orderOuts, 1);
  rig.run(1.0);

  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

TEST(SwitcherCommitSimTest, ThumbnailMinimizeKeepsAPersistentSessionAndMarksTheRow) {
  WiredSwitcherRig rig;
  // A persistent switcher that stays open after a minimize.
  rig.preferences.set(SettingsKey::afterMinimizeSelection, PreferenceValue(std::string("retain")));
  rig.preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(true));
  rig.begin();
  rig.select(1020);
  const int at = rig.switcher->session().index;
  const WindowItem row = rig.switcher->session().items[static_cast<size_t>(at)];

  // The panel's hover button reaches the window actions through the port.
  rig.activation->clickThumbnailAction(TargetButton{row, rig.switcher->session().sessionID, "t"});
  rig.run(1.0);

  EXPECT_TRUE(rig.desktop->window(1020)->minimized);
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_TRUE(rig.switcher->session().items[static_cast<size_t>(at)].minimized);
  EXPECT_EQ(rig.switcher->session().index, at) << "the selection stays on the row";
  EXPECT_EQ(rig.panel.orderOuts, 0);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

// The session's rows as window numbers, an application row as "app" and its
// process number.
std::vector<std::string> commitRigRows(const Switcher& switcher) {
  std::vector<std::string> out;
  for (const auto& item : switcher.session().items)
    out.push_back(item.window ? std::to_string(item.serverWindowID.value_or(0)) : "app" + std::to_string(item.pid()));
  return out;
}

TEST(SwitcherCommitSimTest, PersistentCloseAndQuitChangeTheControllersRows) {
  WiredRigOptions options;
  options.behaviours = true;
  WiredSwitcherRig rig(options);
  rig.preferences.set(SettingsKey::keepOpenAfterClose, PreferenceValue(true));
  rig.preferences.set(SettingsKey::afterQuitSelection, PreferenceValue(std::string("next")));
  rig.preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(true));
  rig.begin();
  auto rowOf = [&](uint32_t windowID) {
    for (const auto& item : rig.switcher->session().items)
      if (item.serverWindowID == windowID) return item;
    ADD_FAILURE() << "no row shows window " << windowID;
    return WindowItem{};
  };
  auto rows = commitRigRows(*rig.switcher);
  ASSERT_EQ(std::set<std::string>(rows.begin(), rows.end()), (std::set<std::string>{"1010", "1011", "1020", "1021"}));

  // A closed window's row leaves; the application's last one gives way to
  // its application row in the same place.
  rig.actions->performWindowAction(WindowAction::close, rowOf(1010));
  rig.run(1.0);
  rows = commitRigRows(*rig.switcher);
  EXPECT_EQ(std::count(rows.begin(), rows.end(), "1010"), 0);
  const auto lastAt = std::find(rows.begin(), rows.end(), "1011") - rows.begin();
  rig.actions->performWindowAction(WindowAction::close, rowOf(1011));
  rig.run(1.0);
  rows = commitRigRows(*rig.switcher);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[static_cast<size_t>(lastAt)], "app101");

  // A quit application's rows all leave, and the selection stays in the list.
  rig.actions->performWindowAction(WindowAction::quit, rowOf(1020));
  rig.run(2.0);
  EXPECT_EQ(commitRigRows(*rig.switcher), (std::vector<std::string>{"app101"}));
  EXPECT_EQ(rig.switcher->session().index, 0);
  EXPECT_TRUE(rig.switcher->active());
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
}

// An action that brings its application forward on a window behind the
// application's other window: the application comes through the chosen
// window, so the chosen window comes up and the other stays where it is.
TEST(SwitcherCommitSimTest, AWindowActionBringsItsApplicationThroughTheChosenWindow) {
  constexpr uint32_t chosen = 1011, other = 1010, cover = 1021;
  using Order = std::vector<uint32_t>;
  struct Case {
    const char* name;
    std::function<void(WiredSwitcherRig&)> act;
    Order order;              // of the three windows afterwards, from the front
    bool persistent = false;  // the switcher stays open after a close
  };
  const Case cases[] = {
      {"full screen: the other window stays under the cover",
       [](WiredSwitcherRig& rig) { rig.actions->performWindowAction(WindowAction::toggleFullScreen); },
       Order{chosen, cover, other}},
      {"full screen with the window actions gone before the step runs: the same",
       [](WiredSwitcherRig& rig) {
         rig.actions->performWindowAction(WindowAction::toggleFullScreen);
         rig.actions.reset();
         rig.wiring->windowActions.reset();
       },
       Order{chosen, cover, other}},
      {"close: the other window stays under the cover",
       [](WiredSwitcherRig& rig) { rig.actions->performWindowAction(WindowAction::close); }, Order{cover, other}},
      {"save prompt of a persistent close, the other window closed after it: the prompt's window comes up",
       [](WiredSwitcherRig& rig) {
         rig.behaviours->setCloseBehaviour(chosen, SimCloseBehaviour::savePrompt);
         rig.behaviours->setCloseBehaviour(other, SimCloseBehaviour::savePrompt);
         rig.actions->performWindowAction(WindowAction::close);
         // The other window's close brings it forward before the chosen
         // window's prompt is seen.
         rig.run(0.05);
         ASSERT_TRUE(rig.switcher->active());
         rig.select(other);
         rig.actions->performWindowAction(WindowAction::close);
       },
       Order{chosen, other, cover}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WiredRigOptions options;
    options.behaviours = true;
    WiredSwitcherRig rig(options);
    rig.preferences.set(SettingsKey::keepOpenAfterClose, PreferenceValue(c.persistent));
    rig.preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(c.persistent));
    // From the front: the cover, the other window, the chosen one.
    ASSERT_TRUE(rig.desktop->focusWindow(chosen));
    ASSERT_TRUE(rig.desktop->focusWindow(other));
    ASSERT_TRUE(rig.desktop->focusWindow(cover));
    ASSERT_TRUE(rig.desktop->activate(102));
    rig.begin();
    rig.select(chosen);
    c.act(rig);
    rig.run(2.0);

    Order order;
    for (uint32_t id : rig.desktop->stackingOrder())
      if (id == chosen || id == other || id == cover) order.push_back(id);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(rig.frontmostPID(), 101);
    EXPECT_FALSE(rig.switcher->active());
    EXPECT_TRUE(rig.panel.toasts.empty()) << rig.panel.toasts.front();
  }
}

TEST(SwitcherCommitSimTest, MoveToTheSwitcherDisplayFollowsTheDisplayFeatureAndPreference) {
  struct Case {
    bool feature;
    bool preference;
    bool expected;
  };
  for (const Case c : {Case{false, true, false}, Case{true, false, false}, Case{true, true, true}}) {
    WiredSwitcherRig rig(oneWindow());
    if (c.feature) rig.plugins.features.insert("display");
    rig.preferences.set(SettingsKey::moveToSwitcherDisplay, PreferenceValue(c.preference));
    EXPECT_EQ(rig.port->moveToSwitcherDisplayEnabled(), c.expected) << c.feature << c.preference;
  }
}

TEST(SwitcherCommitSimTest, AdaptersWithoutTheirPeersAnswerAsIfNoSessionWereOpen) {
  WiredSwitcherRig rig(oneWindow());
  rig.begin();
  const Uuid whileAttached = rig.host->activationGeneration();
  ASSERT_EQ(whileAttached, rig.activation->state.activationGeneration);
  // The wiring holds the window actions and the activation too.
  rig.actions.reset();
  rig.wiring->windowActions.reset();
  rig.switcher.reset();
  rig.activation.reset();
  rig.wiring->activation.reset();
  rig.executors.settle();

  EXPECT_FALSE(rig.host->active());
  EXPECT_TRUE(rig.host->items().empty());
  EXPECT_EQ(rig.host->windowFilter(), "all");
  EXPECT_FALSE(rig.host->targetIsFrontmost(WindowItem{}));
  // Work begun against the gone activation finds its generation changed, and
  // the detached answer stays put, so later work is not cancelled by it.
  const Uuid detached = rig.host->activationGeneration();
  EXPECT_NE(detached, whileAttached);
  EXPECT_EQ(rig.host->activationGeneration(), detached);
  EXPECT_FALSE(rig.port->moveToSwitcherDisplayEnabled());
  // Clicks that reach a gone window-action object do nothing.
  rig.actionsPort->performWindowAction(WindowAction::minimize, WindowItem{});
  bool zoomed = true;
  rig.host->zoomFocusedWindow(WindowItem{}, [&](bool ok) { zoomed = ok; });
  EXPECT_FALSE(zoomed);
}

}  // namespace
}  // namespace velkor::testing
