// Running applications, scripted notifications on virtual time, process
// information with exit and pid reuse, and the launcher.
#include <gtest/gtest.h>

#include "platform/sim/SimDesktop.h"
#include "SimFixtures.h"

namespace velkor {
namespace {

// Turns an event into a short string such as "hide:Editor", so that a whole sequence can be
// compared at once.
std::string describe(const WorkspaceEvent& e) {
  // The kind's numeric value is the index, so the names must stay in the order of the enum, and a
  // kind past the last of these thirteen must not be passed in.
  static const char* names[] = {"activate", "deactivate", "launch", "terminate", "hide",    "unhide",      "space",
                                "sleep",    "wake",       "theme",  "axDisplay", "screens", "windowSpaces"};
  std::string s = names[static_cast<int>(e.kind)];
  if (e.application) s += ":" + e.application->localizedName().value_or("?");
  return s;
}

// Unlike a desktop loaded without a poster, this one hands its callbacks to the main queue.
// Nothing reaches heard until a test calls main.drain(), which lets tests look at the moment
// between posting and running.
class SimWorkspace : public ::testing::Test {
 protected:
  VirtualClock clock;
  test::MainQueue main;
  std::shared_ptr<SimDesktop> desktop = test::loadDesktop(clock, main.poster());
  std::vector<std::string> heard;

  // All kinds append to the same list, so tests see the order across kinds and not only within
  // one. The tokens are dropped, so these subscriptions last as long as the desktop does.
  void listen(std::initializer_list<WorkspaceNotification> kinds) {
    for (auto k : kinds) desktop->subscribe(k, [this](const WorkspaceEvent& e) { heard.push_back(describe(e)); });
  }
};

TEST_F(SimWorkspace, RunningApplicationsInLaunchOrder) {
  auto apps = desktop->runningApplications();
  ASSERT_EQ(apps.size(), 5u);
  EXPECT_EQ(apps[0]->bundleIdentifier(), "local.example.editor");
  // An application without a process id reports -1 and still has its place in the list.
  EXPECT_EQ(apps[3]->processIdentifier(), -1);
  EXPECT_EQ(apps[4]->activationPolicy(), ActivationPolicy::accessory);
  // The same instant as the start time of pid 101 in the process test: the fraction .25 is 250000
  // microseconds.
  EXPECT_EQ(apps[0]->launchDate(), 1799990000.25);
  EXPECT_TRUE(apps[0]->isActive());
  // Compares the pointers, so callers may use identity to recognize an application.
  EXPECT_EQ(desktop->frontmostApplication(), apps[0]);  // one object per instance
  EXPECT_EQ(desktop->appearance(), Appearance::dark);
}

// An event takes three steps to be heard: the clock passes its time, pump() applies it to the
// model and posts the callbacks, and drain() runs them. The test leaves out one step at a time.
TEST_F(SimWorkspace, ScriptedEventsFireInTimeOrderWhenPumped) {
  listen({WorkspaceNotification::didActivateApplication, WorkspaceNotification::didDeactivateApplication,
          WorkspaceNotification::activeSpaceDidChange, WorkspaceNotification::didTerminateApplication,
          WorkspaceNotification::didLaunchApplication, WorkspaceNotification::themeDidChange});
  desktop->pump();
  main.drain();
  EXPECT_TRUE(heard.empty());

  clock.advance(1.0);  // the rename at 1 s changes the model, and no workspace notification
  desktop->pump();
  EXPECT_EQ(desktop->window(11)->title, LooseValue("notes.txt — edited"));
  // Virtual time is now 2.5 s, past the switch from Editor to Browser. That single switch yields
  // two notifications, the deactivation first.
  clock.advance(1.5);
  desktop->pump();
  EXPECT_TRUE(heard.empty());  // posted to main, not run yet
  main.drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"deactivate:Editor", "activate:Browser"}));

  heard.clear();
  clock.advance(10);  // everything else at once, still in order
  desktop->pump();
  main.drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"space", "terminate:Slow", "launch:New", "theme"}));
  EXPECT_EQ(desktop->appearance(), Appearance::light);
  EXPECT_EQ(desktop->window(51)->pid, 105);
  // The Browser is still in front: the launch of New did not activate it, which is why the list
  // above has no activation either.
  EXPECT_EQ(desktop->frontmostApplication()->processIdentifier(), 102);
  desktop->pump();  // nothing fires twice
  main.drain();
  // The same four entries as before the extra pump; heard was not cleared in between.
  EXPECT_EQ(heard.size(), 4u);
}

// setHidden posts the callback while the subscription still exists, so the subscription has to be
// looked up again when the queue runs, not only at posting time.
TEST_F(SimWorkspace, UnsubscribedCallbacksAreNotCalledEvenWhenAlreadyPosted) {
  auto token = desktop->subscribe(WorkspaceNotification::didHideApplication,
                                  [this](const WorkspaceEvent& e) { heard.push_back(describe(e)); });
  // Zero is never a valid token here, so a caller can use it for "not subscribed".
  EXPECT_NE(token, 0u);
  desktop->setHidden(102, true);
  desktop->unsubscribe(token);
  desktop->unsubscribe(token);  // harmless
  main.drain();
  EXPECT_TRUE(heard.empty());
}

TEST_F(SimWorkspace, HidingTheFrontmostActivatesTheNextAndActivationUnhides) {
  listen({WorkspaceNotification::didActivateApplication, WorkspaceNotification::didHideApplication,
          WorkspaceNotification::didUnhideApplication});
  auto editor = desktop->frontmostApplication();
  ASSERT_TRUE(editor->hide());
  EXPECT_TRUE(editor->isHidden());
  EXPECT_EQ(desktop->frontmostApplication()->processIdentifier(), 102);
  ASSERT_TRUE(editor->activate({}));
  main.drain();
  // One hide() produces the first two entries and one activate() the last two. In both the
  // visibility change is told before the activation.
  EXPECT_EQ(heard, (std::vector<std::string>{"hide:Editor", "activate:Browser", "unhide:Editor", "activate:Editor"}));
}

// An application comes forward through a window of its own: that window
// comes up and its others stay where they are. Without one (or through a
// window that is not its own) its focused window comes up.
TEST_F(SimWorkspace, ActivationThroughAWindowBringsUpThatWindow) {
  // Windows 11 and 14 belong to the editor, pid 101, and 21 to the browser, pid 102. Window 14 is
  // not part of the loaded desktop; each case adds it.
  constexpr uint32_t front = 11, back = 14, browser = 21;
  using Order = std::vector<uint32_t>;
  struct Case {
    const char* name;
    ActivationOptions options;
    Order order;  // of the three windows afterwards, from the front
  };
  // Every case starts from the order 21, 11, 14. Going through 14 lifts only that window and gives
  // 14, 21, 11; with allWindows the editor's other window passes the browser too, giving 14, 11,
  // 21.
  const Case cases[] = {
      {"no window: the focused one", {}, Order{front, browser, back}},
      {"its back window", {.through = back}, Order{back, browser, front}},
      {"another application's window: the focused one", {.through = browser}, Order{front, browser, back}},
      {"a window that does not exist: the focused one", {.through = 999}, Order{front, browser, back}},
      {"every window, through its back one", {.allWindows = true, .through = back}, Order{back, front, browser}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new desktop for each case, as an activation changes the stacking order that the next case
    // relies on.
    auto sim = test::loadDesktop(clock, main.poster());
    ASSERT_TRUE(sim);
    // From the front: the browser's window, the editor's focused window, its other one.
    sim->addWindow(SimWindowSpec{.id = back, .pid = 101, .title = std::string("second.txt")});
    // The order of these calls matters. Focusing 11 makes it the editor's focused window and puts
    // it above 14, then focusing 21 covers both, and the browser becomes the active application.
    ASSERT_TRUE(sim->focusWindow(front));
    ASSERT_TRUE(sim->focusWindow(browser));
    ASSERT_TRUE(sim->activate(102));
    auto editor = sim->runningApplications().front();
    ASSERT_TRUE(editor->activate(c.options));
    Order order;
    // The loaded desktop has other windows as well; only the relative order of these three is
    // compared.
    for (uint32_t id : sim->stackingOrder())
      if (id == front || id == back || id == browser) order.push_back(id);
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(sim->frontmostApplication(), editor);
    // Leaves the queue empty before this case's desktop goes out of scope.
    main.drain();
  }
}

TEST_F(SimWorkspace, ProcessExitAndPidReuse) {
  auto before = desktop->taskInfo(101);
  ASSERT_TRUE(before);
  EXPECT_EQ(before->startSeconds, 1799990000u);
  EXPECT_EQ(before->startMicroseconds, 250000u);
  EXPECT_EQ(desktop->executablePath(101), "/usr/bin/editor");
  EXPECT_EQ(desktop->taskInfo(450)->effectiveUid, 0u);

  // Both objects are taken before the exit, since the test is about what holders of old objects
  // see afterwards.
  auto editor = desktop->runningApplications()[0];
  auto window = desktop->windowElement(11);
  ASSERT_TRUE(desktop->exitProcess(101));
  EXPECT_TRUE(editor->isTerminated());
  EXPECT_FALSE(desktop->taskInfo(101));
  EXPECT_FALSE(desktop->executablePath(101));
  // The two errors differ: an element of the dead process is invalid, while an application element
  // can still be made for the pid and fails only when it is asked something.
  EXPECT_EQ(window->copyAttribute(ax::title).error(), AXError::invalidUIElement);
  EXPECT_EQ(desktop->applicationElement(101)->copyAttribute(ax::windows).error(), AXError::cannotComplete);
  // Nothing is activated in its place, unlike when the frontmost application is hidden.
  EXPECT_FALSE(desktop->frontmostApplication());

  clock.advance(3.5);
  desktop->reusePid(101, "/usr/bin/other");
  auto after = desktop->taskInfo(101);
  ASSERT_TRUE(after);
  EXPECT_EQ(desktop->executablePath(101), "/usr/bin/other");
  // Seconds and microseconds are joined into one number, because the microseconds alone may fall
  // while time rises: 1.9 s to 2.1 s takes them from 900000 to 100000.
  EXPECT_GT(after->startSeconds * 1000000 + after->startMicroseconds,
            before->startSeconds * 1000000 + before->startMicroseconds);
  EXPECT_TRUE(editor->isTerminated());  // the old object never comes back to life

  // Reusing a live pid exits the old process first; start times still increase.
  auto again = desktop->taskInfo(101);
  // The clock is not advanced before this call, so the later start time cannot come from the
  // clock. A pid with its start time thus identifies one process even when reuse is immediate.
  desktop->reusePid(101, "/usr/bin/third");
  EXPECT_GT(desktop->taskInfo(101)->startSeconds * 1000000 + desktop->taskInfo(101)->startMicroseconds,
            again->startSeconds * 1000000 + again->startMicroseconds);
}

TEST_F(SimWorkspace, ListAllPids) {
  // An empty buffer only asks for the count, which then sizes the real one.
  int count = desktop->listAllPids({});
  // Three listed processes plus one made for each live application with a pid.
  EXPECT_EQ(count, 5);
  std::vector<int32_t> pids(count);
  EXPECT_EQ(desktop->listAllPids(pids), count);
  EXPECT_EQ(pids, (std::vector<int32_t>{101, 102, 450, 103, 104}));
  std::vector<int32_t> small(2);
  // A result equal to the buffer size does not tell a full list from a cut one, so a caller has to
  // retry with a larger buffer.
  EXPECT_EQ(desktop->listAllPids(small), 2);  // equal to the size: maybe cut
  desktop->exitProcess(450);
  EXPECT_EQ(desktop->listAllPids({}), 4);
}

TEST_F(SimWorkspace, RealPathAndUid) {
  EXPECT_EQ(desktop->currentUid(), 501u);
  // ".." takes away the "bin" before it, the next "bin" puts it back, and "." is dropped.
  EXPECT_EQ(desktop->realPath("/usr/bin/../bin/./editor"), "/usr/bin/editor");
  EXPECT_EQ(desktop->realPath("relative/path"), std::nullopt);
}

TEST_F(SimWorkspace, LauncherOpensAndLaunches) {
  listen({WorkspaceNotification::didLaunchApplication});
  EXPECT_TRUE(desktop->openUrl("https://example.org/", std::nullopt));
  LaunchRequest viewer;
  viewer.bundleIdentifier = "local.example.viewer";
  viewer.arguments = {"--flag", "a b"};
  auto pid = desktop->launchApplication(viewer);
  ASSERT_TRUE(pid);
  EXPECT_EQ(*pid, 5000);
  EXPECT_EQ(desktop->frontmostApplication()->processIdentifier(), 5000);
  // The same pid comes back, and the list of notifications below holds a single launch.
  EXPECT_EQ(desktop->launchApplication(viewer).value(), 5000);  // running: activated, not started again
  LaunchRequest unknown;
  unknown.bundleIdentifier = "local.example.none";
  EXPECT_EQ(desktop->launchApplication(unknown).error(), LaunchError::notFound);
  // A request that names nothing to launch is refused, which is a different error from naming an
  // unknown application.
  EXPECT_EQ(desktop->launchApplication(LaunchRequest{}).error(), LaunchError::refused);
  main.drain();
  EXPECT_EQ(heard, (std::vector<std::string>{"launch:Viewer"}));
  auto records = desktop->launchRecords();
  // Five requests were made above, so not each of them leaves a record.
  ASSERT_EQ(records.size(), 4u);
  // "a b" stays one argument; it is not split at the space.
  EXPECT_EQ(records[1].arguments, (std::vector<std::string>{"--flag", "a b"}));
  EXPECT_EQ(desktop->applicationPath("local.example.viewer"), "/usr/share/applications/viewer.desktop");
}

}  // namespace
}  // namespace velkor
