// How the X11 backend takes a storm of window-list and focus changes: one
// turn per burst, only new windows read (in bounded steps), and the focus
// hand-overs of the window manager told apart from a real switch to nothing.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <set>
#include <thread>
#include <vector>

#include "platform/x11/XChangeCoalescer.h"

namespace velkor {
namespace {

TEST(XChangeCoalescerTest, AStormSchedulesOneTurnAndKeepsRequestsInOrder) {
  XChangeCoalescer coalescer;
  EXPECT_TRUE(coalescer.add(1u)) << "the first change schedules a turn";
  // Odd i adds bit 1 and even i bit 4, so the turn's bits are 1 | 4 = 5. The first add carried no
  // request, which leaves exactly the 500 from this loop.
  for (unsigned i = 0; i < 500; ++i) EXPECT_FALSE(coalescer.add(i % 2 ? 1u : 4u, i)) << i;
  auto taken = coalescer.take();
  EXPECT_EQ(taken.bits, 5u);
  ASSERT_EQ(taken.requests.size(), 500u);
  for (unsigned i = 0; i < 500; ++i) EXPECT_EQ(taken.requests[i], i);

  EXPECT_TRUE(coalescer.take().empty());
  EXPECT_TRUE(coalescer.add(2u)) << "a change after the turn began schedules the next one";
  // A request without any bits joins the turn that add(2u) scheduled: it returns false and leaves
  // the bits at 2.
  EXPECT_FALSE(coalescer.add(0u, 7u));
  taken = coalescer.take();
  EXPECT_EQ(taken.bits, 2u);
  EXPECT_EQ(taken.requests, std::vector<unsigned>{7u});
}

TEST(XChangeCoalescerTest, ConcurrentChangesAreNeitherLostNorScheduledTwice) {
  XChangeCoalescer coalescer;
  std::atomic<int> scheduled{0};
  std::atomic<bool> done{false};
  std::vector<unsigned> seen;
  int turns = 0;
  // The worker takes whenever a turn is due, as the queue would run it.
  std::thread worker([&] {
    // The worker may stop only when the senders are finished and no scheduled turn is left. Since
    // done is set after the senders are joined, scheduled no longer grows by then. The plain turns
    // and seen are read by the main thread only after the worker is joined.
    while (!done || scheduled > turns) {
      if (scheduled > turns) {
        ++turns;
        auto t = coalescer.take();
        seen.insert(seen.end(), t.requests.begin(), t.requests.end());
      } else {
        std::this_thread::yield();
      }
    }
  });
  std::vector<std::thread> senders;
  for (unsigned s = 0; s < 4; ++s) {
    senders.emplace_back([&, s] {
      // Each i stays below 10000, so r / 10000 gives the sender back: request 20005 is number 5 of
      // sender 2.
      for (unsigned i = 0; i < 2000; ++i)
        if (coalescer.add(1u, s * 10000 + i)) ++scheduled;
    });
  }
  for (auto& t : senders) t.join();
  done = true;
  worker.join();
  auto rest = coalescer.take();
  seen.insert(seen.end(), rest.requests.begin(), rest.requests.end());
  EXPECT_TRUE(rest.empty()) << "a change after the last turn scheduled another";
  EXPECT_EQ(seen.size(), 8000u) << "every request reaches a turn";
  EXPECT_EQ(scheduled.load(), turns);
  // Each sender's requests stay in the order it sent them.
  for (unsigned s = 0; s < 4; ++s) {
    unsigned last = 0;
    bool first = true;
    for (unsigned r : seen) {
      if (r / 10000 != s) continue;
      // Strictly greater also rules out a request delivered twice.
      if (!first) EXPECT_GT(r, last);
      last = r;
      first = false;
    }
  }
}

TEST(XChangeCoalescerTest, OnlyNewWindowsAreReadAndABurstIsTakenInSteps) {
  struct Case {
    const char* what;
    std::set<uint32_t> known;
    std::vector<uint32_t> listed;
    size_t limit;
    std::vector<uint32_t> toRead, gone;
    bool more;
  };
  // Windows to read keep the order of the list, and gone ones come in ascending order. With a
  // limit of 2, the list 9, 8, 7, 6 gives 9 and 8 and sets more, so the caller knows to come back
  // for 7 and 6.
  const std::vector<Case> cases{
      {"nothing changed", {1, 2, 3}, {3, 2, 1}, 10, {}, {}, false},
      {"new windows in list order", {1}, {5, 1, 4}, 10, {5, 4}, {}, false},
      {"closed windows are forgotten", {1, 2, 3}, {2}, 10, {}, {1, 3}, false},
      {"a burst beyond the step waits", {}, {9, 8, 7, 6}, 2, {9, 8}, {}, true},
      {"a window listed twice is read once", {}, {4, 4, 5}, 10, {4, 5}, {}, false},
      {"opened and closed together", {1, 2}, {2, 3}, 10, {3}, {1}, false},
  };
  for (const Case& c : cases) {
    auto delta = XClientListDelta::between(c.known, c.listed, c.limit);
    EXPECT_EQ(delta.toRead, c.toRead) << c.what;
    EXPECT_EQ(delta.gone, c.gone) << c.what;
    EXPECT_EQ(delta.more, c.more) << c.what;
  }
}

TEST(XChangeCoalescerTest, FocusHandOversAreNotSwitchesToNothing) {
  using W = std::optional<uint32_t>;
  struct Case {
    const char* what;
    std::vector<W> answers;
    bool confirmed;
    std::vector<W> sequence;
    bool noneToConfirm;
  };
  // An empty W is an answer of no focused window. Between windows it is dropped, and equal
  // neighbours are then merged, so 1, 1, none, 1 is just 1, while 1, 2, 1 keeps its return. At the
  // end it is held back with noneToConfirm set; once confirmed it joins the sequence and nothing
  // is left to confirm.
  const std::vector<Case> cases{
      {"two activations in order", {W(1), W(2)}, false, {W(1), W(2)}, false},
      {"the manager clears the focus between windows", {W(1), W(), W(2), W(), W(3)}, false, {W(1), W(2), W(3)}, false},
      {"repeats are one activation", {W(1), W(1), W(), W(1)}, false, {W(1)}, false},
      {"nothing focused at the end waits", {W(1), W()}, false, {W(1)}, true},
      {"nothing focused confirmed", {W(1), W()}, true, {W(1), W()}, false},
      {"going back to a window is kept", {W(1), W(2), W(1)}, false, {W(1), W(2), W(1)}, false},
      {"no answers", {}, false, {}, false},
  };
  for (const Case& c : cases) {
    auto settled = XActiveWindows::settle(c.answers, c.confirmed);
    EXPECT_EQ(settled.sequence, c.sequence) << c.what;
    EXPECT_EQ(settled.noneToConfirm, c.noneToConfirm) << c.what;
  }
}

}  // namespace
}  // namespace velkor
