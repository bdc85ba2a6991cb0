// The switcher's tap over the X11 input filter on a real server: shortcuts
// another client holds, the controller's tap watchdog taking them once they are
// free, the frozen-keyboard watchdog, and the session grab against another
// client's keyboard grab. The controller runs on virtual time (its watchdog
// timer moves only when the test advances it); X events reach it from the
// connection's reader thread through the loop's post.
#include <gtest/gtest.h>

#include "core/SwitcherInput.h"
#include "core/SwitcherInputTap.h"
#include "core/SwitcherRigSupport.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/x11/X11InputEventSource.h"
#include "settings/SwitcherProfiles.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
using testing::SwitcherRig;

const GrabbedShortcut kAltTab{48, eventflag::command};  // command is Alt on X

// The controller with the real input handling over the X11 filter, the way
// the application wires it, and Alt+Tab as its one shortcut.
class TapRig {
 public:
  TapRig() : rig(testing::scenarioOf(3, 1)) {
    source = std::make_unique<X11InputEventSource>(
        connect(), [this](std::function<void()> work) { rig.loop.post(std::move(work)); });
    tap = std::make_unique<SwitcherInputTap>(*source);
    SimDesktop& d = *rig.desktop;
    SwitcherNeighbours neighbours;
    neighbours.panel = &rig.panel;
    neighbours.activation = &rig.activation;
    neighbours.eventTap = tap.get();
    rig.switcher.reset();
    rig.switcher = Switcher::create({}, rig.preferences, rig.plugins,
                                    SwitcherPlatform{d, d, d, d, d, rig.desktop, nullptr, 1, {}, {}, {}},
                                    rig.executors.executors(), neighbours, rig.tracking);
    input = SwitcherInput::create(rig.switcher, d, neighbours, host);
    tap->attach(input);
    rig.plugins.features["hotkeys"] = {};
    SwitcherProfile profile = testing::profileWith();
    EXPECT_TRUE(rig.switcher->settings().profileStore().save({SwitcherProfiles::definition(profile)}));
    rig.switcher->settings().refreshProfiles();
  }
  ~TapRig() {
    source->uninstall();
    input.reset();
  }

  // Runs what the reader thread posted (no time passes) until `condition`.
  bool pumpUntil(const std::function<bool()>& condition) {
    return waitUntil(
        [&] {
          rig.settle();
          return condition();
        },
        3000ms);
  }
  // Alt held, Tab pressed: the session opens; Alt released: it commits.
  void expectAltTabOpensAndCommits() {
    const size_t commits = rig.activation.finishes.size();
    runTool({"xdotool", "keydown", "alt", "key", "Tab"});
    EXPECT_TRUE(pumpUntil([&] { return rig.switcher->active(); })) << "Alt+Tab did not reach the switcher";
    runTool({"xdotool", "keyup", "alt"});
    EXPECT_TRUE(pumpUntil([&] { return rig.activation.finishes.size() > commits; })) << "releasing Alt did not commit";
  }

  SwitcherRig rig;
  SwitcherInputHost host;
  std::unique_ptr<X11InputEventSource> source;
  std::unique_ptr<SwitcherInputTap> tap;
  std::shared_ptr<SwitcherInput> input;
};

const xcb_keycode_t kTab = static_cast<xcb_keycode_t>(*x11keys::xKeyCode(kAltTab.keyCode));

// Another client: a connection of its own that takes Alt+Tab first. With
// `keep` false it only tries and lets go at once (null when it was taken).
std::shared_ptr<XConnection> holdAltTab(bool keep = true) {
  auto other = connect();
  auto checked = other->check(xcb_grab_key_checked(other->raw(), 1, other->root(), XCB_MOD_MASK_1, kTab,
                                                   XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                              other->defaultDeadline());
  if (keep) {
    EXPECT_TRUE(checked);
  }
  if (!checked) return nullptr;
  if (!keep) {
    xcb_ungrab_key(other->raw(), kTab, other->root(), XCB_MOD_MASK_1);
    EXPECT_TRUE(other->sync(other->defaultDeadline()));
  }
  return other;
}

TEST(InputWatchdogX11, HeldShortcutIsTakenByTheTapWatchdogOnceTheOtherClientLetsGo) {
  struct Case {
    const char* name;
    bool heldBeforeStart;  // else only when the shortcuts are set on a running tap
    bool disconnect;       // else the other client ungrabs
  };
  for (const Case& c : {Case{"held at start, other client exits", true, true},
                        Case{"held when the shortcuts change, other client ungrabs", false, false}}) {
    SCOPED_TRACE(c.name);
    TapRig r;
    std::shared_ptr<XConnection> other;
    if (c.heldBeforeStart) {
      other = holdAltTab();
      ASSERT_TRUE(r.source->setShortcuts({kAltTab}).empty());  // not installed yet: only stored
      r.rig.switcher->start();
    } else {
      r.rig.switcher->start();
      ASSERT_TRUE(r.tap->tapHealthy());
      ASSERT_TRUE(r.source->missingShortcuts().empty());
      other = holdAltTab();
      auto set = r.source->setShortcuts({kAltTab});
      ASSERT_EQ(set.size(), 1u);
      EXPECT_EQ(set[0].kind, InputSourceErrorKind::keyAlreadyGrabbed);
      ASSERT_TRUE(set[0].shortcut);
      EXPECT_EQ(*set[0].shortcut, kAltTab);
    }
    // The filter runs; only the held shortcut is left out.
    EXPECT_TRUE(r.tap->tapHealthy());
    auto missing = [&r] {
      auto m = r.source->missingShortcuts();
      return m.size() == 1 && m[0].kind == InputSourceErrorKind::keyAlreadyGrabbed && m[0].shortcut == kAltTab;
    };
    EXPECT_TRUE(missing());

    // A watchdog tick while the other client still holds it changes nothing.
    r.rig.loop.advance(2.0);
    EXPECT_TRUE(missing());

    if (c.disconnect) {
      other.reset();
    } else {
      xcb_ungrab_key(other->raw(), kTab, other->root(), XCB_MOD_MASK_1);
      ASSERT_TRUE(other->sync(other->defaultDeadline()));
    }
    // A closing client's grabs go when the server has seen it close: wait
    // until a third client could take the key.
    ASSERT_TRUE(waitUntil([] {
      auto probe = holdAltTab(false);
      return probe != nullptr;
    }));
    // Nothing retries before the watchdog's next tick...
    r.rig.loop.advance(1.9);
    EXPECT_TRUE(missing());
    // ...which takes the grab.
    r.rig.loop.advance(0.1);
    EXPECT_TRUE(r.source->missingShortcuts().empty());
    EXPECT_TRUE(r.tap->tapHealthy());
    EXPECT_FALSE(r.source->lastError());
    r.expectAltTabOpensAndCommits();
  }
}

TEST(InputWatchdogX11, FrozenKeyboardIsThawedAndTheTapComesBack) {
  TapRig r;
  ASSERT_TRUE(r.source->setShortcuts({kAltTab}).empty());
  r.rig.switcher->start();
  ASSERT_TRUE(r.tap->tapHealthy());

  // The press freezes the keyboard until the main thread answers; it never
  // does within the deadline (nothing is pumped), so the filter thaws the
  // keyboard and switches itself off.
  runTool({"xdotool", "keydown", "alt", "key", "Tab", "keyup", "alt"});
  ASSERT_TRUE(waitUntil([&] { return !r.source->isEnabled(); }, X11InputEventSource::handlerDeadline + 2000ms));
  EXPECT_FALSE(r.tap->tapHealthy());

  // The late press is dropped and the disabled notice turns the filter on again.
  ASSERT_TRUE(r.pumpUntil([&] { return r.tap->tapHealthy(); }));
  EXPECT_FALSE(r.rig.switcher->active());
  EXPECT_TRUE(r.rig.activation.finishes.empty());
  // The keyboard is not frozen any more and the shortcut is grabbed again.
  r.expectAltTabOpensAndCommits();
}

TEST(InputWatchdogX11, PassedShortcutIsAFreshPressTheNextTime) {
  // A passed press is replayed to the focused client, and its release goes
  // there too: the next press of the key must not count as a repeat.
  VirtualMainLoop loop;
  X11InputEventSource source(connect(), [&loop](std::function<void()> work) { loop.post(std::move(work)); });
  ASSERT_TRUE(source.setShortcuts({kAltTab}).empty());
  std::vector<InputEvent> tabs;
  ASSERT_TRUE(source.install([&](const InputEvent& e) {
    if (e.type == InputEventType::keyDown && e.keyCode == kAltTab.keyCode) tabs.push_back(e);
    return InputDisposition::pass;
  }));
  for (size_t press = 1; press <= 3; ++press) {
    runTool({"xdotool", "keydown", "alt", "key", "Tab", "keyup", "alt"});
    ASSERT_TRUE(waitUntil([&] {
      loop.runUntilIdle();
      return tabs.size() == press;
    })) << "press "
        << press;
    EXPECT_FALSE(tabs.back().autorepeat) << "press " << press;
  }
  source.uninstall();
}

TEST(InputWatchdogX11, SessionGrabUnderAnotherClientsKeyboardGrabIsATypedFailure) {
  TapRig r;
  r.rig.switcher->start();
  auto other = connect();
  auto grab = other->reply<xcb_grab_keyboard_reply_t>(
      xcb_grab_keyboard(other->raw(), 0, other->root(), XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
      other->defaultDeadline());
  ASSERT_TRUE(grab);
  ASSERT_EQ(grab.value()->status, XCB_GRAB_STATUS_SUCCESS);

  auto session = r.source->beginSessionGrab();
  ASSERT_FALSE(session);
  EXPECT_EQ(session.error().kind, InputSourceErrorKind::keyboardGrabbed);
  EXPECT_FALSE(r.source->sessionGrabActive());

  xcb_ungrab_keyboard(other->raw(), XCB_CURRENT_TIME);
  ASSERT_TRUE(other->sync(other->defaultDeadline()));
  ASSERT_TRUE(r.source->beginSessionGrab());
  EXPECT_TRUE(r.source->sessionGrabActive());
  EXPECT_TRUE(r.source->endSessionGrab());
  EXPECT_FALSE(r.source->sessionGrabActive());
}

}  // namespace
}  // namespace velkor
