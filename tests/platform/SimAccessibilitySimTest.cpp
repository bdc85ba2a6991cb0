// Accessibility requests against the simulated desktop: exact error codes,
// faults, virtual-time messaging time-outs, actions that change the model,
// element identity, observers, and concurrent readers.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <unordered_set>

#include "platform/sim/SimDesktop.h"
#include "SimFixtures.h"

namespace velkor {
namespace {

// Keeps one slot per list item, in list order, so a test can check order and length together. A
// failed lookup goes in as 0 and is not dropped. The list must hold an array, because it is
// dereferenced without a check.
std::vector<uint32_t> windowNumbers(SimDesktop& d, const AXValue& list) {
  std::vector<uint32_t> out;
  for (const auto& item : *list.array()) {
    auto n = d.windowNumber(item.element());
    out.push_back(n ? *n : 0);
  }
  return out;
}

// Every test gets its own clock and a freshly loaded desktop, so closed windows, used-up faults
// and request counts never carry over from one test to the next.
class SimAccessibility : public ::testing::Test {
 protected:
  // Has to stay above the desktop: members are initialised in declaration order, and the loader is
  // handed a reference to this clock.
  VirtualClock clock;
  std::shared_ptr<SimDesktop> desktop = test::loadDesktop(clock);
};

TEST_F(SimAccessibility, WindowListIsFrontToBackAndLeavesOutOtherSpaces) {
  auto app = desktop->applicationElement(101);
  auto list = app->copyAttribute(ax::windows);
  ASSERT_TRUE(list);
  // Window 13 lives on Space 7, which no display shows.
  EXPECT_EQ(windowNumbers(*desktop, *list), (std::vector<uint32_t>{11, 12}));
  // Window 12 was listed above although it is minimized, so being minimized does not take a window
  // off the list, while being on a Space that is not shown does. After the switch only 13
  // qualifies, and 11 and 12 drop out.
  ASSERT_TRUE(desktop->switchToSpace(7));
  list = app->copyAttribute(ax::windows);
  EXPECT_EQ(windowNumbers(*desktop, *list), (std::vector<uint32_t>{13}));
}

TEST_F(SimAccessibility, AttributesOfAWindow) {
  auto w = desktop->windowElement(11);
  EXPECT_EQ(w->copyAttribute(ax::role).value(), LooseValue("AXWindow"));
  EXPECT_EQ(w->copyAttribute(ax::subrole).value(), LooseValue("AXStandardWindow"));
  EXPECT_EQ(w->copyAttribute(ax::title).value(), LooseValue("notes.txt"));
  EXPECT_EQ(w->copyAttribute(ax::minimized).value(), LooseValue(false));
  EXPECT_EQ(w->copyAttribute(ax::position).value(), LooseValue(Point{100, 80}));
  EXPECT_EQ(w->copyAttribute(ax::size).value(), LooseValue(Size{800, 600}));
  EXPECT_EQ(w->copyAttribute(ax::document).value(), LooseValue("file:///home/user/notes.txt"));
  EXPECT_EQ(w->pid().value(), 101);
  // A title that is not a string is handed out as it is.
  EXPECT_EQ(desktop->windowElement(13)->copyAttribute(ax::title).value(), LooseValue(int64_t{42}));
}

TEST_F(SimAccessibility, ErrorCodes) {
  // Each row sends one read request. The first three separate an attribute the element does not
  // have (attributeUnsupported) from one it has but which is empty (noValue).
  struct Case {
    const char* what;
    AXElementRef element;
    const char* attribute;
    AXError expected;
  } cases[] = {
      {"unknown attribute", desktop->windowElement(11), "AXNoSuchThing", AXError::attributeUnsupported},
      {"document not supported", desktop->windowElement(41), ax::document, AXError::attributeUnsupported},
      {"no document", desktop->windowElement(12), ax::document, AXError::noValue},
      {"application without a process", desktop->applicationElement(9999), ax::windows, AXError::cannotComplete},
      {"too slow for the default time-out? no: 0.5 s < 6 s", desktop->applicationElement(103), ax::title,
       AXError::success},
  };
  for (auto& c : cases) {
    auto r = c.element->copyAttribute(c.attribute);
    // A result carries an error only when it failed, so success has to be mapped by hand before
    // the two can be compared.
    AXError got = r ? AXError::success : r.error();
    EXPECT_EQ(code(got), code(c.expected)) << c.what;
  }
  // The numbers themselves are what the logic compares against.
  EXPECT_EQ(code(AXError::invalidUIElement), -25202);
  // Scenario files also write faults as raw numbers such as -25204, so a renumbered enum would
  // break them as well as the comparisons.
  EXPECT_EQ(code(AXError::cannotComplete), -25204);
  EXPECT_EQ(code(AXError::noValue), -25212);
}

TEST_F(SimAccessibility, ClosedWindowIsAnInvalidElement) {
  auto w = desktop->windowElement(11);
  // Shows that the reference works before the window closes, so the errors below can only come
  // from closing it.
  ASSERT_TRUE(w->copyAttribute(ax::title));
  ASSERT_TRUE(desktop->closeWindow(11));
  // The same reference is used again on purpose: it outlives its window, and reads, actions and
  // number lookups through it then all report invalidUIElement.
  auto r = w->copyAttribute(ax::title);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AXError::invalidUIElement);
  EXPECT_EQ(w->performAction(ax::raiseAction), AXError::invalidUIElement);
  EXPECT_EQ(desktop->windowNumber(w).error(), AXError::invalidUIElement);
  // The application's focus moved to its next window that is not minimized: none.
  EXPECT_EQ(desktop->focusedWindowOf(101), std::nullopt);
}

TEST_F(SimAccessibility, InjectedCannotCompleteThenSuccessOnRetry) {
  // The fixture holds a single fault, and the first request for this application's windows uses it
  // up. The retry therefore needs no waiting and no new reference.
  auto app = desktop->applicationElement(102);
  auto first = app->copyAttribute(ax::windows);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), AXError::cannotComplete);
  auto second = app->copyAttribute(ax::windows);
  ASSERT_TRUE(second);
  EXPECT_EQ(windowNumbers(*desktop, *second), (std::vector<uint32_t>{21}));
  // Failed requests count too: one failure and one success make 2.
  EXPECT_EQ(desktop->requestCount(ax::windows, 102), 2u);
}

TEST_F(SimAccessibility, FaultsCanSkipTargetAWindowAndRepeat) {
  // A fault applies only to requests that match its process, target, window and attribute name.
  // The requests below check each part by differing in one of them.
  SimFaultSpec f;
  f.pid = 101;
  f.target = SimFaultSpec::Target::window;
  f.windowId = 11;
  f.name = ax::title;
  f.error = AXError::failure;
  // Counted over matching requests only: the first title read of window 11 passes, the second and
  // third fail, and the fourth passes again.
  f.skip = 1;
  f.count = 2;
  desktop->injectFault(f);
  auto w11 = desktop->windowElement(11), w12 = desktop->windowElement(12);
  EXPECT_TRUE(w11->copyAttribute(ax::title));  // skipped
  // This read and the next use up nothing. Had either counted against the fault, fewer than two of
  // the later reads of window 11 would fail.
  EXPECT_TRUE(w12->copyAttribute(ax::title));  // other window
  EXPECT_TRUE(w11->copyAttribute(ax::role));   // other attribute
  EXPECT_EQ(w11->copyAttribute(ax::title).error(), AXError::failure);
  EXPECT_EQ(w11->copyAttribute(ax::title).error(), AXError::failure);
  EXPECT_TRUE(w11->copyAttribute(ax::title));  // used up
}

TEST_F(SimAccessibility, MessagingTimeOutIsEnforcedOnVirtualTime) {
  auto slow = desktop->applicationElement(103);  // answers after 0.5 s
  // 0.3 s is below the 0.5 s this application takes to answer, so the request has to fail. Under
  // the 6 s default it succeeds, as the fresh reference further down shows.
  ASSERT_EQ(slow->setMessagingTimeout(0.3f), AXError::success);
  double before = clock.now();
  auto r = slow->copyAttribute(ax::windows);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), AXError::cannotComplete);
  EXPECT_EQ(clock.now(), before);  // nothing waited
  auto log = desktop->requestLog();
  // Guards the calls to back(), which are undefined on an empty log.
  ASSERT_FALSE(log.empty());
  // The cost is the time the caller would have waited, cut off at the time-out: 0.3 and not 0.5.
  // The tolerance is needed because 0.3f widened to double is about 0.30000001.
  EXPECT_NEAR(log.back().cost, 0.3, 1e-6);
  EXPECT_EQ(log.back().result, AXError::cannotComplete);

  // The time-out belongs to the reference: a fresh one has the default again.
  EXPECT_TRUE(desktop->applicationElement(103)->copyAttribute(ax::windows));
  // A per-attribute latency only slows that attribute.
  auto editor = desktop->applicationElement(101);
  auto window = desktop->windowElement(11);
  // The fixture gives AXDocument a latency of 0.05 s. A limit of 0.03 s lies below that but is
  // enough for the title, so one read passes and the other times out on the same reference.
  window->setMessagingTimeout(0.03f);
  EXPECT_TRUE(window->copyAttribute(ax::title));
  EXPECT_EQ(window->copyAttribute(ax::document).error(), AXError::cannotComplete);
  // 0 restores the default time-out.
  window->setMessagingTimeout(0);
  EXPECT_TRUE(window->copyAttribute(ax::document));
  // Only negative values are refused; 0 is a valid argument with its own meaning.
  EXPECT_EQ(window->setMessagingTimeout(-1), AXError::illegalArgument);
}

TEST_F(SimAccessibility, FaultLatencyCanMakeOneRequestTimeOut) {
  SimFaultSpec f;
  f.pid = 101;
  f.name = ax::focusedWindow;
  // No error is set here. The latency alone causes the failure, because 1.0 s exceeds the 0.3 s
  // limit set below. The count keeps its default, which covers one request, so the second read
  // passes.
  f.latency = 1.0;
  desktop->injectFault(f);
  auto app = desktop->applicationElement(101);
  // Without this shorter limit the 1.0 s answer would still arrive within the 6 s default, and
  // nothing would fail.
  app->setMessagingTimeout(0.3f);
  EXPECT_EQ(app->copyAttribute(ax::focusedWindow).error(), AXError::cannotComplete);
  EXPECT_TRUE(app->copyAttribute(ax::focusedWindow));
}

TEST_F(SimAccessibility, ActionsAndWritesChangeTheModel) {
  // Window 12 starts out minimized in the fixture, so writing false is a real change and sets off
  // the restore.
  auto w12 = desktop->windowElement(12);
  EXPECT_EQ(w12->setAttribute(ax::minimized, LooseValue(false)), AXError::success);
  EXPECT_FALSE(desktop->window(12)->minimized);
  EXPECT_EQ(desktop->focusedWindowOf(101), 12u);  // restored windows come forward focused
  EXPECT_EQ(desktop->stackingOrder().front(), 12u);

  auto w11 = desktop->windowElement(11);
  // Raising does more than reorder: window 11 goes to the front of the stacking order and also
  // takes its application's focus back from 12, which the read below confirms.
  EXPECT_EQ(w11->performAction(ax::raiseAction), AXError::success);
  EXPECT_EQ(desktop->stackingOrder().front(), 11u);
  auto focused = desktop->applicationElement(101)->copyAttribute(ax::focusedWindow);
  ASSERT_TRUE(focused);
  // References are compared by what they stand for, since the focused window and w11 were obtained
  // by different calls.
  EXPECT_TRUE(axEqual(focused->element(), w11));

  // Position and size are written separately but land in one frame. Each write must leave the
  // other half alone, or the combined check below fails.
  EXPECT_EQ(w11->setAttribute(ax::position, LooseValue(Point{5, 6})), AXError::success);
  EXPECT_EQ(w11->setAttribute(ax::size, LooseValue(Size{300, 200})), AXError::success);
  EXPECT_EQ(desktop->window(11)->frame, (Rect{{5, 6}, {300, 200}}));
  // Three kinds of refusal follow: a writable attribute given a value of the wrong type, a title
  // that cannot be written even with a proper string, and an action the window does not know.
  EXPECT_EQ(w11->setAttribute(ax::size, LooseValue("big")), AXError::illegalArgument);
  EXPECT_EQ(w11->setAttribute(ax::title, LooseValue("x")), AXError::attributeUnsupported);
  EXPECT_EQ(w11->performAction("AXZoomIn"), AXError::actionUnsupported);

  // Nothing done to the windows of 101 has changed the frontmost application, so the switch to 102
  // below comes from the write alone.
  EXPECT_EQ(desktop->frontmostApplication()->processIdentifier(), 101);
  auto browser = desktop->applicationElement(102);
  EXPECT_EQ(browser->setAttribute(ax::frontmost, LooseValue(true)), AXError::success);
  EXPECT_EQ(desktop->frontmostApplication()->processIdentifier(), 102);
  EXPECT_EQ(browser->copyAttribute(ax::frontmost).value(), LooseValue(true));
}

TEST_F(SimAccessibility, ElementIdentity) {
  // a and b come from separate calls for the same window, c from another window of the same
  // application.
  auto a = desktop->windowElement(11), b = desktop->windowElement(11), c = desktop->windowElement(12);
  EXPECT_TRUE(a->isEqual(*b));
  EXPECT_FALSE(a->isEqual(*c));
  EXPECT_TRUE(desktop->applicationElement(101)->isEqual(*desktop->applicationElement(101)));
  // An application and its own window share the process 101 and still differ, so the process
  // identifier alone does not decide equality.
  EXPECT_FALSE(desktop->applicationElement(101)->isEqual(*a));
  // Three insertions leave two entries only if a and b also hash alike; equality without a
  // matching hash could keep both.
  std::unordered_set<AXElementRef, AXElementHash, AXElementEqual> set{a, b, c};
  EXPECT_EQ(set.size(), 2u);
  // The list's elements are the same objects as the focused window.
  auto list = desktop->applicationElement(101)->copyAttribute(ax::windows);
  EXPECT_TRUE(axEqual(list->array()->front().element(), a));
  // An element reporting a different number than the window server uses.
  SimWindowSpec odd;
  odd.id = 77;
  odd.pid = 101;
  // Overrides the number reported for window 77. The lookup succeeds with the value 0, which is
  // different from a lookup that fails.
  odd.axWindowNumber = 0;
  desktop->addWindow(odd);
  EXPECT_EQ(desktop->windowNumber(desktop->windowElement(77)).value(), 0u);
}

TEST_F(SimAccessibility, MissingWindowNumberFunctionAndTrust) {
  SimFunctions f;
  // Turns off just this function; the other fields keep their defaults.
  f.windowNumber = false;
  desktop->setFunctions(f);
  EXPECT_FALSE(desktop->windowNumberFunctionAvailable());
  EXPECT_FALSE(desktop->windowNumber(desktop->windowElement(11)));
  EXPECT_EQ(desktop->windowNumber(desktop->applicationElement(101)).error(), AXError::notImplemented);

  // Asking for a prompt while trust is already granted shows none, which is why the count below is
  // 1 and not 2.
  EXPECT_TRUE(desktop->isProcessTrusted(true));
  desktop->setTrusted(false);
  EXPECT_FALSE(desktop->isProcessTrusted(false));
  EXPECT_FALSE(desktop->isProcessTrusted(true));
  // Of the three calls, only the one that was both untrusted and asked for a prompt counts.
  EXPECT_EQ(desktop->trustPrompts(), 1);
  // The element can still be obtained without trust; it is the request made through it that is
  // refused.
  EXPECT_EQ(desktop->windowElement(11)->copyAttribute(ax::title).error(), AXError::apiDisabled);
}

TEST_F(SimAccessibility, ObserverHearsOnlyWhileScheduledAndOnMain) {
  // Declared before the desktop because the poster points back to this queue, which therefore has
  // to be destroyed last.
  test::MainQueue main;
  // The fixture's own desktop was built with postInline(), so a second one is loaded whose
  // callbacks wait in the queue.
  auto posted = test::loadDesktop(clock, main.poster());
  std::vector<std::pair<uint32_t, std::string>> heard;
  // The callback captures by reference. The list and the desktop are declared before the observer
  // and so outlive it.
  auto observer = posted->createObserver(101, [&](AXObserver&, const AXElementRef& e, const std::string& name) {
    heard.emplace_back(posted->windowNumber(e).valueOr(0), name);
  });
  ASSERT_TRUE(observer);
  auto app = posted->applicationElement(101);
  EXPECT_EQ((*observer)->addNotification(app, ax::focusedWindowChanged), AXError::success);
  // An observer is bound to the process it was created for, here 101, while window 21 belongs to
  // 102.
  EXPECT_EQ((*observer)->addNotification(posted->windowElement(21), ax::focusedWindowChanged),
            AXError::illegalArgument);  // another process's element

  posted->setMinimized(12, false);  // restored and focused, but before scheduling: dropped
  main.drain();
  EXPECT_TRUE(heard.empty());

  (*observer)->schedule();
  // Window 12 took the focus in the unscheduled step, so minimizing it is a real focus change. The
  // element reported is the window that gains the focus, 11, not the one that lost it.
  posted->setMinimized(12, true);  // focus moves back to 11
  EXPECT_TRUE(heard.empty());      // nothing runs until main drains
  main.drain();
  // Exactly one entry: the change made before scheduling is not delivered late.
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0], (std::pair<uint32_t, std::string>{11, ax::focusedWindowChanged}));

  EXPECT_EQ((*observer)->removeNotification(app, ax::focusedWindowChanged), AXError::success);
  // The first call removed the registration, so a second removal finds none and fails.
  EXPECT_EQ((*observer)->removeNotification(app, ax::focusedWindowChanged), AXError::failure);
  posted->focusWindow(12);
  // Draining matters even though nothing new is expected: a callback that was wrongly posted would
  // otherwise sit in the queue unnoticed.
  main.drain();
  EXPECT_EQ(heard.size(), 1u);
}

TEST_F(SimAccessibility, ConcurrentReadersSeeConsistentAnswers) {
  constexpr int kThreads = 8, kRounds = 200;
  // Shared by all the threads, hence atomic; it is checked on the test's own thread once they have
  // ended.
  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is copied because the loop goes on changing it while the thread starts. Everything else is
    // captured by reference and stays alive until the joins below.
    threads.emplace_back([&, t] {
      // Odd threads read 101 and even ones 102, four threads each, so both applications are under
      // load at once.
      int32_t pid = t % 2 ? 101 : 102;
      for (int i = 0; i < kRounds; ++i) {
        // Each round takes a new reference, so the time-out set next is not shared state between
        // threads.
        auto app = desktop->applicationElement(pid);
        app->setMessagingTimeout(0.3f);
        auto list = app->copyAttribute(ax::windows);
        if (!list) {
          // Only the one injected failure of the browser is allowed.
          if (pid != 102 || list.error() != AXError::cannotComplete) ++mismatches;
          continue;
        }
        for (const auto& item : *list->array()) {
          auto title = item.element()->copyAttribute(ax::title);
          auto number = desktop->windowNumber(item.element());
          if (!title || !number) ++mismatches;
        }
        // 101 shows windows 11 and 12, and 102 shows only 21; any other size means that a reader
        // saw a wrong list.
        if (list->array()->size() != (pid == 101 ? 2u : 1u)) ++mismatches;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(mismatches.load(), 0);
  // 8 threads times 200 rounds make 1600 requests over both applications. The failed one is
  // included, so a lost update to the counter would show here.
  EXPECT_EQ(desktop->requestCount(ax::windows), size_t{kThreads * kRounds});
  size_t failures = 0;
  for (auto& r : desktop->requestLog())
    if (r.name == ax::windows && r.result != AXError::success) ++failures;
  // Four threads compete for the browser's single fault, and exactly one request may receive it: 0
  // would mean it was lost, 2 that it was handed out twice.
  EXPECT_EQ(failures, 1u);
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

// The example of docs/sim-scenario.md, step by step as the text tells it.
TEST(SimDocumentedExample, BehavesAsDescribed) {
  VirtualClock clock;
  // Uses a different scenario from the tests above, so the windows and faults here are those of
  // editor-spaces.json.
  auto desktop = test::loadDesktop(clock, postInline(), "editor-spaces.json");
  ASSERT_TRUE(desktop);
  auto editor = desktop->applicationElement(101);
  // The first request meets a fault and the same request then succeeds, so these two lines depend
  // on their order.
  EXPECT_EQ(editor->copyAttribute(ax::windows).error(), AXError::cannotComplete);
  EXPECT_EQ(windowNumbers(*desktop, editor->copyAttribute(ax::windows).value()), (std::vector<uint32_t>{11}));
  auto slow = desktop->applicationElement(103);
  slow->setMessagingTimeout(0.3f);
  EXPECT_EQ(slow->copyAttribute(ax::windows).error(), AXError::cannotComplete);
  // Time moves first and the pump follows, so that events due within these 2 s are applied. The
  // editor's list then changes from window 11 to window 13.
  clock.advance(2);
  desktop->pump();
  auto list = editor->copyAttribute(ax::windows);
  EXPECT_EQ(windowNumbers(*desktop, *list), (std::vector<uint32_t>{13}));
  EXPECT_EQ(list->array()->front().element()->copyAttribute(ax::title).value(), LooseValue(int64_t{42}));
}

}  // namespace
}  // namespace velkor
