#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>

#include "platform/x11/XWindowReader.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

TEST(XConnection, InternsAtomsAndFetchesExtensions) {
  auto x = connect();
  ASSERT_TRUE(x);
  for (size_t i = 0; i < size_t(XAtom::count); ++i) {
    auto a = XAtom(i);
    auto r = x->reply<xcb_get_atom_name_reply_t>(xcb_get_atom_name(x->raw(), x->atom(a)), x->defaultDeadline());
    ASSERT_TRUE(r.ok()) << xAtomName(a);
    std::string name(xcb_get_atom_name_name(r.value().get()), size_t(xcb_get_atom_name_name_length(r.value().get())));
    EXPECT_EQ(name, xAtomName(a));
  }
  EXPECT_EQ(x->internAtom("_NET_WM_NAME", x->defaultDeadline()).valueOr(0), x->atom(XAtom::_NET_WM_NAME));
  EXPECT_NE(x->extension(XExtension::randr), nullptr);
  EXPECT_NE(x->extension(XExtension::res), nullptr);
  EXPECT_NE(x->extension(XExtension::composite), nullptr);
}

TEST(XConnection, ErrorsAreTypedAndMappedToAccessibilityCodes) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto r = x->reply<xcb_get_geometry_reply_t>(xcb_get_geometry(x->raw(), 0x7FFFFF), x->defaultDeadline());
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, XError::Kind::badWindow);
  EXPECT_EQ(r.error().resource, 0x7FFFFFu);
  EXPECT_EQ(axErrorFor(r.error()), AXError::invalidUIElement);
  // A checked void request reports its error too.
  uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
  auto c = x->check(xcb_change_window_attributes_checked(x->raw(), 0x7FFFFF, XCB_CW_EVENT_MASK, &mask),
                    x->defaultDeadline());
  ASSERT_FALSE(c.ok());
  EXPECT_EQ(c.error().kind, XError::Kind::badWindow);
  EXPECT_TRUE(x->check(xcb_change_window_attributes_checked(x->raw(), x->root(), XCB_CW_EVENT_MASK, &mask),
                       x->defaultDeadline())
                  .ok());
  EXPECT_EQ(axErrorFor(XError{XError::Kind::timeout}), AXError::cannotComplete);
}

TEST(XConnection, ReplyDeadlineHoldsAgainstAStoppedServerAndTheConnectionRecovers) {
  auto x = connect();
  ASSERT_TRUE(x);
  ASSERT_EQ(::kill(serverPid(), SIGSTOP), 0);
  auto started = std::chrono::steady_clock::now();
  auto r = x->reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(x->raw()), started + 150ms);
  auto took = std::chrono::steady_clock::now() - started;
  ::kill(serverPid(), SIGCONT);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind, XError::Kind::timeout);
  EXPECT_GE(took, 140ms);
  EXPECT_LT(took, 800ms);
  EXPECT_TRUE(x->sync(x->defaultDeadline()).ok());

  // The server's time, read afresh each time; a server that does not answer
  // in time gives a typed time-out, and a request then carries the latest
  // time an event brought.
  auto first = x->serverTime(x->defaultDeadline());
  ASSERT_TRUE(first.ok());
  EXPECT_NE(first.value(), uint32_t(XCB_CURRENT_TIME));
  auto second = x->serverTime(x->defaultDeadline());
  ASSERT_TRUE(second.ok());
  EXPECT_GE(int32_t(second.value() - first.value()), 0);
  EXPECT_GE(int32_t(x->lastEventTime() - second.value()), 0);
  ASSERT_EQ(::kill(serverPid(), SIGSTOP), 0);
  auto stopped = x->serverTime(std::chrono::steady_clock::now() + 150ms);
  const uint32_t fallback = x->requestTime(std::chrono::steady_clock::now() + 50ms);
  ::kill(serverPid(), SIGCONT);
  ASSERT_FALSE(stopped.ok());
  EXPECT_EQ(stopped.error().kind, XError::Kind::timeout);
  EXPECT_GE(int32_t(fallback - second.value()), 0);
  EXPECT_NE(fallback, uint32_t(XCB_CURRENT_TIME));
  EXPECT_TRUE(x->sync(x->defaultDeadline()).ok());
}

TEST(XConnection, EventsReachSubscribersUntilTheyUnsubscribe) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto client = TestClient::start({"--window", "--title", "Watched"});
  ASSERT_TRUE(client);
  std::atomic<int> rootChanges{0}, titleChanges{0};
  auto id = x->subscribe([&](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
    auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
    if (p.window == x->root() && p.atom == x->atom(XAtom::_NET_ACTIVE_WINDOW)) ++rootChanges;
    if (p.window == client->window() && p.atom == x->atom(XAtom::_NET_WM_NAME)) ++titleChanges;
  });
  x->addEventMask(client->window(), XCB_EVENT_MASK_PROPERTY_CHANGE);
  x->addEventMask(client->window(), XCB_EVENT_MASK_STRUCTURE_NOTIFY);  // keeps the earlier bit
  x->sync(x->defaultDeadline());
  runTool({"xdotool", "set_window", "--name", "Renamed", std::to_string(client->window())});
  EXPECT_TRUE(waitUntil([&] { return titleChanges > 0; }));
  runTool({"wmctrl", "-i", "-a", std::to_string(client->window())});
  runTool({"xdotool", "windowminimize", "--sync", std::to_string(client->window())});
  EXPECT_TRUE(waitUntil([&] { return rootChanges > 0; }));
  x->unsubscribe(id);
  int before = titleChanges;
  runTool({"xdotool", "set_window", "--name", "Again", std::to_string(client->window())});
  x->sync(x->defaultDeadline());
  EXPECT_EQ(titleChanges, before);
}

// A window's number can come back for another window once the first is gone.
// The watch on the old one (destroyed while watched, gone before its watch
// reached the server, or destroyed untold while watched for its properties
// only and asked for again by a refresh) must not pass for a watch on the new
// one.
TEST(XConnection, AWindowNumberUsedAgainIsWatchedAfresh) {
  auto x = connect();
  auto owner = connect();
  ASSERT_TRUE(x && owner);
  xcb_connection_t* c = owner->raw();
  const xcb_atom_t marker = x->internAtom("VELKOR_TEST_MARKER", x->defaultDeadline()).valueOr(0);
  ASSERT_TRUE(marker);
  std::mutex mutex;
  std::set<xcb_window_t> destroyed, marked;
  auto id = x->subscribe([&](const xcb_generic_event_t& ev) {
    std::lock_guard lock(mutex);
    if (XConnection::eventType(ev) == XCB_DESTROY_NOTIFY)
      destroyed.insert(reinterpret_cast<const xcb_destroy_notify_event_t&>(ev).window);
    if (XConnection::eventType(ev) == XCB_PROPERTY_NOTIFY &&
        reinterpret_cast<const xcb_property_notify_event_t&>(ev).atom == marker)
      marked.insert(reinterpret_cast<const xcb_property_notify_event_t&>(ev).window);
  });
  auto create = [&](xcb_window_t w) {
    xcb_create_window(c, XCB_COPY_FROM_PARENT, w, owner->root(), 0, 0, 10, 10, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      XCB_COPY_FROM_PARENT, 0, nullptr);
    return owner->sync(owner->defaultDeadline()).ok();
  };
  auto seen = [&](const std::set<xcb_window_t>& set, xcb_window_t w) {
    return waitUntil([&] {
      std::lock_guard lock(mutex);
      return set.contains(w);
    });
  };
  const uint32_t watch = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
  enum class Before { destroyedWhileWatched, goneBeforeItsWatch, destroyedUntold };
  for (const Before before : {Before::destroyedWhileWatched, Before::goneBeforeItsWatch, Before::destroyedUntold}) {
    SCOPED_TRACE(before == Before::destroyedWhileWatched ? "destroyed while watched"
                 : before == Before::goneBeforeItsWatch  ? "gone before its watch"
                                                         : "destroyed untold");
    const xcb_window_t w = xcb_generate_id(c);
    if (before == Before::destroyedWhileWatched) {
      ASSERT_TRUE(create(w));
      x->addEventMask(w, watch);
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      xcb_destroy_window(c, w);
      ASSERT_TRUE(owner->sync(owner->defaultDeadline()).ok());
      ASSERT_TRUE(seen(destroyed, w));
    } else if (before == Before::goneBeforeItsWatch) {
      x->addEventMask(w, watch);  // fails: no such window yet
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      ASSERT_TRUE(x->waitUntilDispatched(x->defaultDeadline()));
    } else {
      // Nothing reports the end of a window watched for its properties only.
      ASSERT_TRUE(create(w));
      x->addEventMask(w, XCB_EVENT_MASK_PROPERTY_CHANGE);
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      xcb_destroy_window(c, w);
      ASSERT_TRUE(owner->sync(owner->defaultDeadline()).ok());
      x->addEventMask(w, XCB_EVENT_MASK_PROPERTY_CHANGE);  // a refresh that still lists it
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      ASSERT_TRUE(x->waitUntilDispatched(x->defaultDeadline()));
    }
    // The same number again, now a live window, watched as a new one would be.
    ASSERT_TRUE(create(w));
    x->addEventMask(w, XCB_EVENT_MASK_PROPERTY_CHANGE);
    ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, marker, XCB_ATOM_STRING, 8, 2, "on");
    ASSERT_TRUE(owner->sync(owner->defaultDeadline()).ok());
    EXPECT_TRUE(seen(marked, w));
    xcb_destroy_window(c, w);
    ASSERT_TRUE(owner->sync(owner->defaultDeadline()).ok());
  }
  x->unsubscribe(id);
}

// A handler that waits for a reply reads the socket on the reader thread and
// so takes in the events sent before that reply: they must still be
// dispatched, with nothing else arriving afterwards to wake the reader.
TEST(XConnection, EventsReadByAHandlersReplyWaitAreStillDispatched) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto client = TestClient::start({"--window", "--title", "Watched"});
  ASSERT_TRUE(client);
  const xcb_window_t window = client->window();
  // Properties no window manager reacts to: nothing else may wake the reader.
  const xcb_atom_t trigger = x->internAtom("VELKOR_TEST_TRIGGER", x->defaultDeadline()).valueOr(0),
                   follow = x->internAtom("VELKOR_TEST_FOLLOW", x->defaultDeadline()).valueOr(0);
  ASSERT_TRUE(trigger && follow);
  std::atomic<bool> followSeen{false};
  auto id = x->subscribe([&](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
    auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
    if (p.window != window) return;
    if (p.atom == follow) followSeen = true;
    if (p.atom != trigger) return;
    // The server sends the follow-up event before the sync reply.
    xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, window, follow, XCB_ATOM_STRING, 8, 4, "icon");
    EXPECT_TRUE(x->sync(x->defaultDeadline()).ok());
  });
  x->addEventMask(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
  x->sync(x->defaultDeadline());
  xcb_change_property(x->raw(), XCB_PROP_MODE_REPLACE, window, trigger, XCB_ATOM_STRING, 8, 3, "new");
  x->flush();
  EXPECT_TRUE(waitUntil([&] { return followSeen.load(); }));
  x->unsubscribe(id);
}

// Many threads collect pipelined replies while the reader thread dispatches
// events: no reply may be lost or wait for its deadline.
TEST(XConnection, ConcurrentPipelinedReadsWhileEventsFlow) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto client =
      TestClient::start({"--window", "--title", "T0", "--window", "--title", "T1", "--window", "--title", "T2"});
  ASSERT_TRUE(client);
  std::atomic<int> events{0};
  auto id = x->subscribe([&](const xcb_generic_event_t&) { ++events; });
  std::atomic<bool> stop{false};
  std::thread noise([&] {
    for (int i = 0; !stop && i < 200; ++i)
      runTool({"xdotool", "set_window", "--name", "N" + std::to_string(i), std::to_string(client->window(0))});
  });
  x->addEventMask(client->window(0), XCB_EVENT_MASK_PROPERTY_CHANGE);
  std::atomic<int> failures{0};
  std::vector<std::thread> workers;
  auto started = std::chrono::steady_clock::now();
  for (int t = 0; t < 6; ++t) {
    workers.emplace_back([&] {
      XWindowReader reader(*x);
      for (int i = 0; i < 100; ++i) {
        auto r = reader.readWindows(client->windows(), xfield::all, XConnection::Clock::now() + 2s);
        if (!r || r->size() != 3 || r->at(2).title != "T2") ++failures;
      }
    });
  }
  for (auto& w : workers) w.join();
  auto took = std::chrono::steady_clock::now() - started;
  stop = true;
  noise.join();
  x->unsubscribe(id);
  EXPECT_EQ(failures, 0);
  EXPECT_LT(took, 10s);
  EXPECT_GT(events, 0);
}

}  // namespace
}  // namespace velkor
