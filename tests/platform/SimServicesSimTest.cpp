// The smaller simulated services: input filter, window capture, automation,
// login items and the trackpad.
#include <gtest/gtest.h>

#include "platform/sim/SimAutomation.h"
#include "platform/sim/SimInputEventSource.h"
#include "platform/sim/SimLoginItems.h"
#include "platform/sim/SimMultitouchDevice.h"
#include "platform/sim/SimWindowCapture.h"
#include "SimFixtures.h"

namespace velkor {
namespace {

// The handler below logs each event type it is shown, while the source keeps the events it lets
// through. The two lists checked at the end tell which path each injected key took.
TEST(SimInputEventSource, FilterSwallowsOrPassesAndReportsBeingDisabled) {
  SimInputEventSource source;
  InputEvent key;
  key.type = InputEventType::keyDown;
  key.keyCode = 48;  // tab
  key.flags = eventflag::command;
  EXPECT_EQ(source.inject(key), InputDisposition::pass);  // nothing installed

  std::vector<InputEventType> seen;
  // The failure is used up by one install call, so the first install with this handler is refused
  // and the second succeeds.
  source.failNextInstalls(1);
  auto handler = [&](const InputEvent& e) {
    seen.push_back(e.type);
    return e.keyCode == 48 ? InputDisposition::swallow : InputDisposition::pass;
  };
  EXPECT_FALSE(source.install(handler));
  ASSERT_TRUE(source.install(handler));
  EXPECT_EQ(source.inject(key), InputDisposition::swallow);
  source.disable();
  EXPECT_FALSE(source.isEnabled());
  EXPECT_EQ(source.inject(key), InputDisposition::pass);  // a disabled filter sees nothing
  source.setEnabled(true);
  EXPECT_EQ(source.inject(key), InputDisposition::swallow);
  // The first and last entries are the two swallowed keys. The middle one is the notice that
  // disable() sends to the handler itself, and the key injected while disabled leaves no entry.
  EXPECT_EQ(seen, (std::vector<InputEventType>{InputEventType::keyDown, InputEventType::tapDisabledByTimeout,
                                               InputEventType::keyDown}));
  // One key from before the install and one from while the filter was disabled; swallowed keys are
  // not kept here.
  EXPECT_EQ(source.passed().size(), 2u);
}

TEST(SimWindowCapture, ScalesToFitAndRespectsPermission) {
  VirtualClock clock;
  auto desktop = test::loadDesktop(clock);
  SimWindowCapture capture(desktop);
  // The tighter side decides the scale: 400/800 = 0.5 against 400/600 = 0.67, so 0.5 applies to
  // both sides and gives 400 x 300.
  auto image = capture.capture(11, Size{400, 400});  // 800 x 600 window
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 400u);
  EXPECT_EQ(image->height, 300u);
  // Four bytes per pixel with no row padding: 480000 bytes.
  EXPECT_EQ(image->rgba.size(), 400u * 300u * 4u);
  EXPECT_EQ(capture.capture(11, Size{2000, 2000})->width, 800u);  // never scaled up
  EXPECT_EQ(capture.capture(999, Size{100, 100}).error(), CaptureError::windowNotFound);
  // Window 11 still exists, so the error below comes from the permission alone.
  capture.setPermitted(false);
  EXPECT_FALSE(capture.preflight());
  EXPECT_EQ(capture.capture(11, Size{100, 100}).error(), CaptureError::notPermitted);
}

TEST(SimAutomation, UnavailableByDefaultWithAReason) {
  SimAutomation none;
  EXPECT_FALSE(none.available());
  auto r = none.run("return 1");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().kind, AutomationError::Kind::unavailable);
  EXPECT_EQ(r.error().message, none.unavailableReason());
  EXPECT_FALSE(none.mayAutomate("local.example.browser", true));

  SimAutomation scripted(true);
  scripted.setAnswer("tabs", std::string("a\nb"));
  EXPECT_EQ(scripted.runHandler("tabs", {"x"}).value(), "a\nb");
  // No answer was set for "other", so an available service reports an execution error rather than
  // unavailable.
  EXPECT_EQ(scripted.run("other").error().kind, AutomationError::Kind::execution);
  // The failed run is recorded as well.
  ASSERT_EQ(scripted.runs().size(), 2u);
  EXPECT_EQ(scripted.runs()[0].arguments, (std::vector<std::string>{"x"}));
}

TEST(SimLoginItems, RegisterUnregisterAndFailures) {
  SimLoginItems items;
  EXPECT_EQ(items.status(), LoginItemStatus::notRegistered);
  EXPECT_TRUE(items.registerItem());
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  // Applies to one call only: this unregister fails and leaves the status as it was, and the next
  // one goes through.
  items.failNext(LoginItemError::notPermitted);
  EXPECT_EQ(items.unregisterItem().error(), LoginItemError::notPermitted);
  EXPECT_EQ(items.status(), LoginItemStatus::enabled);
  EXPECT_TRUE(items.unregisterItem());
  // Registering still succeeds when approval is needed; only the status tells the two outcomes
  // apart.
  items.setApprovalNeeded(true);
  EXPECT_TRUE(items.registerItem());
  EXPECT_EQ(items.status(), LoginItemStatus::requiresApproval);
}

TEST(SimMultitouchDevice, FramesOnlyWhileRunning) {
  SimMultitouchDevice device;
  int frames = 0;
  EXPECT_FALSE(device.feed({}));
  ASSERT_TRUE(device.start([&](const ContactFrame&) { ++frames; }));
  EXPECT_TRUE(device.feed({}));
  device.stop();
  EXPECT_FALSE(device.feed({}));
  // Of the three feeds, those before start and after stop return false and never reach the
  // callback.
  EXPECT_EQ(frames, 1);
  SimMultitouchDevice absent(false);
  EXPECT_FALSE(absent.start([](const ContactFrame&) {}));
}

}  // namespace
}  // namespace velkor
