// The program's side of the sync request over a real server: the answer
// waits for the main loop, comes after what earlier events posted, and only
// the program the request names answers.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "harness/ProgramSync.h"
#include "platform/x11/X11SyncResponder.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

constexpr pid_t kProgram = 4242;

// Sets a property on the root over a connection of its own and waits until
// the server has processed it.
void markRoot(const std::string& name) {
  xcb_connection_t* c = xcb_connect(nullptr, nullptr);
  xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
  auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(name.size()), name.c_str()), nullptr);
  ASSERT_NE(atom, nullptr);
  const uint32_t value = 1;
  xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, atom->atom, XCB_ATOM_CARDINAL, 32, 1, &value);
  std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  std::free(atom);
  xcb_disconnect(c);
}

TEST(SyncResponderX11Test, TheAnswerComesAfterTheMainLoopRanWhatEarlierEventsPosted) {
  auto x = connect();
  ASSERT_TRUE(x);
  MainQueue queue;
  std::mutex mutex;
  std::vector<std::string> order;
  auto note = [&](const std::string& what) {
    std::lock_guard lock(mutex);
    order.push_back(what);
  };
  auto mark = x->internAtom("VELKOR_TEST_MARK", x->defaultDeadline());
  ASSERT_TRUE(mark.ok());
  const xcb_atom_t markAtom = mark.value();
  // Another part of the program: it hands the root's property change to the main loop.
  auto subscription = x->subscribe([&, markAtom](const xcb_generic_event_t& event) {
    if (XConnection::eventType(event) != XCB_PROPERTY_NOTIFY) return;
    if (reinterpret_cast<const xcb_property_notify_event_t&>(event).atom != markAtom) return;
    queue.post()([&] { note("mark"); });
  });
  std::atomic<int> answersPosted{0};
  PostToMain post = [&](std::function<void()> work) {
    ++answersPosted;
    queue.post()([&note, work = std::move(work)] {
      note("answer");
      work();
    });
  };
  {
    X11SyncResponder responder(x, post, kProgram);

    markRoot("VELKOR_TEST_MARK");
    std::atomic<bool> done{false};
    Result<void, std::string> answered = fail(std::string("not run"));
    std::thread requester([&] {
      answered = xharness::syncWithProgram("", kProgram, 5000ms);
      done = true;
    });
    // The request reaches the reader thread; the answer is queued but the
    // main loop has not run, so the requester still waits.
    EXPECT_TRUE(waitUntil([&] { return answersPosted.load() == 1; }, 5000ms));
    EXPECT_FALSE(done.load()) << "answered before the main loop ran";
    waitUntil(
        [&] {
          queue.drain();
          return done.load();
        },
        5000ms);
    requester.join();
    EXPECT_TRUE(answered.ok()) << (answered.ok() ? std::string() : answered.error());
    std::lock_guard lock(mutex);
    EXPECT_EQ(order, (std::vector<std::string>{"mark", "answer"}));

    // A request for another program goes unanswered and queues nothing here.
    auto other = xharness::syncWithProgram("", kProgram + 1, 300ms);
    EXPECT_FALSE(other.ok());
    EXPECT_EQ(answersPosted.load(), 1);
  }
  x->unsubscribe(subscription);
  queue.drain();
}

}  // namespace
}  // namespace velkor
