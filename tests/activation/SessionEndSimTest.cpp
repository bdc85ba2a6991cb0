// A persistent close belongs to the session that asked for it: when the
// controller ends that session by itself (Escape, a click outside the panel,
// a commit), the window actions hear of it through the program's
// onActiveChanged hook and drop the pending close, so the same session
// reopened (as after a zoom) can close that window again.
#include <memory>

#include "WiredSwitcherRigSupport.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

// The program's wiring over application behaviours (close buttons that raise
// a save sheet), with the keyboard and mouse reaching the controller.
class SessionRig : public WiredSwitcherRig {
 public:
  SessionRig() : WiredSwitcherRig(withBehaviours()) {
    switcher->accessibilityTrusted = [] { return true; };
    attachInput(std::make_shared<SwitcherInputHost>());
  }

  // A persistent session that keeps the switcher open after a close.
  void beginPersistent() {
    preferences.set(SettingsKey::keepOpenAfterClose, PreferenceValue(true));
    preferences.set(SettingsKey::persistentSwitcher, PreferenceValue(true));
    begin();
  }

  static WiredRigOptions withBehaviours() {
    WiredRigOptions options;
    options.behaviours = true;
    return options;
  }

  WindowItem row(uint32_t windowID) const {
    for (const auto& item : switcher->session().items)
      if (item.serverWindowID == windowID) return item;
    ADD_FAILURE() << "no row shows window " << windowID;
    return {};
  }
};

TEST(SessionEndSimTest, EndingTheSessionByItselfDropsItsPendingCloses) {
  struct Case {
    const char* how;
    std::function<void(SessionRig&)> end;
  };
  const Case cases[] = {
      {"Escape",
       [](SessionRig& rig) {
         InputEvent escape;
         escape.type = InputEventType::keyDown;
         escape.keyCode = 53;
         rig.input->handle(InputEventType::keyDown, escape);
       }},
      {"a click outside the panel",
       [](SessionRig& rig) {
         InputEvent down;
         down.type = InputEventType::leftMouseDown;
         rig.input->handle(InputEventType::leftMouseDown, down);
       }},
      {"a commit", [](SessionRig& rig) { rig.activation->finish(true); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    SessionRig rig;
    rig.behaviours->setCloseBehaviour(1010, SimCloseBehaviour::savePrompt);
    rig.beginPersistent();
    const WindowItem target = rig.row(1010);
    const Uuid session = rig.switcher->session().sessionID;

    // The press is accepted (a save sheet opens) and the close is watched.
    rig.actions->performWindowAction(WindowAction::close, target);
    rig.run(0.05);
    ASSERT_EQ(rig.behaviours->closePresses(1010), 1);
    ASSERT_TRUE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));

    c.end(rig);
    ASSERT_FALSE(rig.switcher->active());

    // The same session back on screen, as a zoom's restore brings it: the
    // old close is not pending there, so asking again presses again.
    rig.switcher->setActive(true);
    ASSERT_EQ(rig.switcher->session().sessionID, session);
    EXPECT_FALSE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));
    rig.behaviours->closeSheet(1010);
    rig.actions->performWindowAction(WindowAction::close, rig.row(1010));
    rig.run(0.05);
    EXPECT_EQ(rig.behaviours->closePresses(1010), 2);
  }
}

TEST(SessionEndSimTest, OpeningASessionKeepsTheWindowActionsState) {
  SessionRig rig;
  rig.behaviours->setCloseBehaviour(1010, SimCloseBehaviour::savePrompt);
  rig.beginPersistent();
  const WindowItem target = rig.row(1010);
  rig.actions->performWindowAction(WindowAction::close, target);
  rig.run(0.05);
  // Only an end is news to the window actions: a repeated "opened" leaves the
  // close in flight.
  rig.actionsPort->switcherActiveChanged(true);
  EXPECT_TRUE(rig.actions->persistentClosePending(WindowActions::closeKey(target)));
}

}  // namespace
}  // namespace velkor::testing
