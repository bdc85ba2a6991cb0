/*
 * Drives X11Accessibility against a running X server and window manager and holds its answers
 * against readings taken another way: xprop, wmctrl and root window properties. The fixture opens
 * one connection for a test and builds the accessibility object on it; the test then starts client
 * processes and works on their windows through element handles. The window manager carries out
 * requests in its own time, so a change is followed by a waitUntil poll before anything that
 * depends on it is read. Where events matter, the test subscribes to the same connection after the
 * object did, and makes its changes through outside tools or a second connection.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <set>

#include "platform/x11/X11Accessibility.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Gives back the tool's printed text, not parsed values; callers search it for an atom's name.
std::string xprop(uint32_t window, const std::string& property) {
  return runTool({"xprop", "-id", std::to_string(window), property});
}
std::string rootProp(const std::string& property) { return runTool({"xprop", "-root", property}); }

// 0 means that no window is active or that the root window lacks the property; it never equals a
// real window id.
uint32_t activeWindow() {
  auto v = cardinalProperty(0, "_NET_ACTIVE_WINDOW");
  return v.empty() ? 0 : v[0];
}

// Substring match on the printed line, which also holds the property's own name: pass a complete
// state atom such as _NET_WM_STATE_HIDDEN, since plain _NET_WM_STATE would match without any state
// set.
bool stateHas(uint32_t window, const std::string& atom) {
  return xprop(window, "_NET_WM_STATE").find(atom) != std::string::npos;
}

// Runs wmctrl afresh on each call. An empty result means that the manager does not list the
// window, which the tests take as the sign that it has been closed.
std::optional<WmctrlWindow> wmctrlWindow(uint32_t id) {
  for (auto& w : wmctrlList())
    if (w.id == id) return w;
  return std::nullopt;
}

// The value must hold an element. A failed lookup becomes 0, which X gives to no window, so it
// cannot pass for a match with a client's window.
uint32_t numberOf(X11Accessibility& ax, const AXValue& v) {
  auto n = ax.windowNumber(v.element());
  return n ? *n : 0;
}

class X11AccessibilityTest : public testing::Test {
 protected:
  // A fatal failure here makes the test framework skip the test body, so tests use x and ax
  // without checking them.
  void SetUp() override {
    x = connect();
    ASSERT_TRUE(x);
    ax = std::make_unique<X11Accessibility>(x, postInline());
  }
  // Declared before ax, so it is destroyed after it: the accessibility object goes first, while
  // the fixture still holds the connection.
  std::shared_ptr<XConnection> x;
  std::unique_ptr<X11Accessibility> ax;
};

TEST_F(X11AccessibilityTest, ApplicationListsItsOwnWindowsWithRolesTitlesAndFrames) {
  // The first title goes beyond ASCII to show that UTF-8 text comes through whole. The second
  // window is a dialog, so that subroles differ and the main window is not simply any window.
  auto client = TestClient::start({"--window", "--title", "Größe — 日本語", "--geometry", "100,120,300,200", "--window",
                                   "--title", "Save changes?", "--type", "dialog", "--transient-for", "0", "--geometry",
                                   "150,150,200,100"});
  // A second process with a window of its own: without it, a list of every window on the display
  // would pass the count of two below.
  auto other = TestClient::start({"--window", "--title", "Someone else"});
  ASSERT_TRUE(client && other);
  auto app = ax->applicationElement(client->pid());
  EXPECT_EQ(app->pid().valueOr(0), client->pid());
  auto windows = app->copyAttribute(ax::windows);
  ASSERT_TRUE(windows.ok());
  ASSERT_EQ(windows->array()->size(), 2u) << "only this process's windows";
  // Compared as a set, because the order of the list is not part of what is promised here.
  std::set<uint32_t> numbers;
  for (auto& w : *windows->array()) numbers.insert(numberOf(*ax, w));
  EXPECT_EQ(numbers, (std::set<uint32_t>{client->window(0), client->window(1)}));

  auto main = ax->windowElement(client->window(0));
  auto dialog = ax->windowElement(client->window(1));
  EXPECT_EQ(*main->copyAttribute(ax::role)->string(), "AXWindow");
  EXPECT_EQ(*main->copyAttribute(ax::subrole)->string(), "AXStandardWindow");
  EXPECT_EQ(*dialog->copyAttribute(ax::subrole)->string(), "AXDialog");
  EXPECT_EQ(*main->copyAttribute(ax::title)->string(), "Größe — 日本語");
  EXPECT_EQ(main->pid().valueOr(0), client->pid());
  EXPECT_EQ(main->copyAttribute(ax::minimized)->boolean(), false);
  EXPECT_EQ(main->copyAttribute(ax::fullScreen)->boolean(), false);
  // Two different refusals: a known attribute that this window has no value for, and a name that
  // is no attribute at all.
  EXPECT_EQ(main->copyAttribute(ax::document).error(), AXError::noValue);
  EXPECT_EQ(main->copyAttribute("AXNoSuchThing").error(), AXError::attributeUnsupported);

  // The frame includes the decorations: wmctrl -G reports the client area.
  auto oracle = wmctrlWindow(client->window(0));
  ASSERT_TRUE(oracle);
  // The property's order is left, right, top, bottom. With extents 1, 1, 20, 5 a 300 by 200 client
  // has a 302 by 225 frame, and its client area starts 1 right of and 20 below the frame's corner.
  auto ext = cardinalProperty(client->window(0), "_NET_FRAME_EXTENTS");
  ASSERT_EQ(ext.size(), 4u);
  auto pos = main->copyAttribute(ax::position);
  auto size = main->copyAttribute(ax::size);
  ASSERT_TRUE(pos.ok() && size.ok());
  EXPECT_EQ(size->size()->width, oracle->width + ext[0] + ext[1]);
  EXPECT_EQ(size->size()->height, oracle->height + ext[2] + ext[3]);
  EXPECT_EQ(clientOrigin(client->window(0)), (Point{pos->point()->x + ext[0], pos->point()->y + ext[2]}));

  // The newest window has the focus; the other application's window is not ours.
  auto focused = app->copyAttribute(ax::focusedWindow);
  ASSERT_TRUE(focused.ok());
  // Whether the manager focuses the dialog or its parent is left open; only a window of the other
  // process would be wrong.
  EXPECT_TRUE(numberOf(*ax, *focused) == client->window(0) || numberOf(*ax, *focused) == client->window(1));
  auto mainWindow = app->copyAttribute(ax::mainWindow);
  ASSERT_TRUE(mainWindow.ok());
  EXPECT_EQ(numberOf(*ax, *mainWindow), client->window(0)) << "a dialog is never the main window";
}

// The handles are taken while the client lives and used after its death, so this covers elements
// that go stale as well as one made for an id with no window.
TEST_F(X11AccessibilityTest, GoneWindowsAndProcessesAreInvalidElements) {
  auto client = TestClient::start({"--window", "--title", "Short-lived"});
  ASSERT_TRUE(client);
  auto window = ax->windowElement(client->window());
  // Has to be fetched now: once the window is gone, reading the attribute fails and there would be
  // no button to press.
  auto button = window->copyAttribute(ax::closeButton);
  ASSERT_TRUE(button.ok());
  // Copied out because client is null after the reset, and the dead process is asked about at the
  // end.
  int32_t pid = client->pid();
  client.reset();  // kills the client: its window is destroyed
  // The process ends before the manager has dropped its window from the list, hence the wait.
  ASSERT_TRUE(waitUntil([&] { return !wmctrlWindow(window ? numberOf(*ax, AXValue(window)) : 0); }));
  EXPECT_EQ(window->copyAttribute(ax::title).error(), AXError::invalidUIElement);
  EXPECT_EQ(window->copyAttribute(ax::position).error(), AXError::invalidUIElement);
  EXPECT_EQ(window->pid().error(), AXError::invalidUIElement);
  EXPECT_EQ(window->setAttribute(ax::minimized, AXValue(true)), AXError::invalidUIElement);
  EXPECT_EQ(window->performAction(ax::raiseAction), AXError::invalidUIElement);
  EXPECT_EQ(button->element()->performAction(ax::pressAction), AXError::invalidUIElement);
  EXPECT_EQ(ax->windowElement(0x7FFFFF)->copyAttribute(ax::title).error(), AXError::invalidUIElement);
  // Making an element for a dead process succeeds; the error shows when it is used.
  auto app = ax->applicationElement(pid);
  EXPECT_EQ(app->copyAttribute(ax::windows).error(), AXError::invalidUIElement);
  EXPECT_EQ(app->pid().error(), AXError::invalidUIElement);
}

// Stopping the server's process leaves requests sent but unanswered, which is how a hung display
// looks to a client.
TEST_F(X11AccessibilityTest, AServerThatDoesNotAnswerInTimeGivesCannotComplete) {
  auto client = TestClient::start({"--window", "--title", "Frozen"});
  ASSERT_TRUE(client);
  auto window = ax->windowElement(client->window());
  ASSERT_EQ(window->setMessagingTimeout(0.2f), AXError::success);
  // Guards the kill below: with pid 0 the signal would go to the test's own process group and stop
  // the test itself.
  ASSERT_GT(serverPid(), 0);
  ASSERT_EQ(::kill(serverPid(), SIGSTOP), 0);
  auto started = std::chrono::steady_clock::now();
  // Between the stop and the SIGCONT nothing may return early. A fatal assertion here would leave
  // the server frozen, and whatever uses the display next would hang, so results are stored and
  // checked afterwards.
  auto title = window->copyAttribute(ax::title);
  auto took = std::chrono::steady_clock::now() - started;
  ::kill(serverPid(), SIGCONT);
  ASSERT_FALSE(title.ok());
  EXPECT_EQ(title.error(), AXError::cannotComplete);
  // The timeout is 200 ms: the lower bound leaves a little for rounding, the upper one leaves time
  // for a slow machine.
  EXPECT_GE(took, 190ms);
  EXPECT_LT(took, 1000ms);
  // The late replies are dropped; the connection goes on working.
  window->setMessagingTimeout(0);
  EXPECT_EQ(*window->copyAttribute(ax::title)->string(), "Frozen");
}

// The steps form a chain, each starting from the state the last one left, so moving or removing
// one changes what the following ones prove.
TEST_F(X11AccessibilityTest, MinimizeRestoreRaiseAndFocus) {
  auto client = TestClient::start({"--window", "--title", "A", "--window", "--title", "B"});
  ASSERT_TRUE(client);
  auto a = ax->windowElement(client->window(0));
  auto b = ax->windowElement(client->window(1));

  // Success says only that the request was accepted. The state is awaited through xprop first, and
  // then the attribute is read back.
  ASSERT_EQ(a->setAttribute(ax::minimized, AXValue(true)), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return stateHas(client->window(0), "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_EQ(a->copyAttribute(ax::minimized)->boolean(), true);
  // Minimizing shows in two places: the _NET_WM_STATE_HIDDEN atom, and the older WM_STATE
  // property, which xprop prints as Iconic.
  EXPECT_NE(xprop(client->window(0), "WM_STATE").find("Iconic"), std::string::npos);

  ASSERT_EQ(a->setAttribute(ax::minimized, AXValue(false)), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return !stateHas(client->window(0), "_NET_WM_STATE_HIDDEN"); }));
  EXPECT_EQ(a->copyAttribute(ax::minimized)->boolean(), false);

  // Raising a window also activates it, so focus and main move to b together and a loses the
  // focus.
  ASSERT_EQ(b->performAction(ax::raiseAction), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == client->window(1); }));
  EXPECT_EQ(b->copyAttribute(ax::focused)->boolean(), true);
  EXPECT_EQ(a->copyAttribute(ax::focused)->boolean(), false);
  EXPECT_EQ(b->copyAttribute(ax::main)->boolean(), true);

  // Starts with b active, so the wait cannot end before the manager has really switched to a.
  ASSERT_EQ(a->setAttribute(ax::main, AXValue(true)), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return activeWindow() == client->window(0); }));
  // xprop prints window ids in hexadecimal, so printf turns the decimal id into that form: 4194305
  // becomes 0x400001.
  EXPECT_NE(rootProp("_NET_ACTIVE_WINDOW").find(runTool({"printf", "0x%x", std::to_string(client->window(0))})),
            std::string::npos);
  EXPECT_EQ(ax->applicationElement(client->pid())->copyAttribute(ax::frontmost)->boolean(), true);
  EXPECT_EQ(a->setAttribute(ax::minimized, AXValue("yes")), AXError::illegalArgument);

  // On the same display: whether a window takes keyboard input (its hints and
  // protocols), and whether it stands in front of the desktop's windows as
  // the user sees them.
  {
    struct Kind {
      const char* title;
      std::vector<std::string> options;
      bool takesNoInput;
    };
    // A window without the input hint may still take the focus by itself if it supports the
    // WM_TAKE_FOCUS protocol. Only the middle row, with neither, counts as taking no input.
    const Kind kinds[] = {
        {"Plain", {}, false},
        {"Clock", {"--no-input"}, true},
        {"Own focus", {"--no-input", "--take-focus"}, false},
    };
    // One client gets all three windows, in table order, so window(i) belongs to kinds[i] and
    // window(1) is the clock.
    std::vector<std::string> args;
    for (const auto& k : kinds) {
      args.insert(args.end(), {"--window", "--title", k.title});
      args.insert(args.end(), k.options.begin(), k.options.end());
    }
    auto windows = TestClient::start(args);
    ASSERT_TRUE(windows);
    // Has to start after the other windows: the first check below relies on it being mapped last
    // and so on top.
    auto pin = TestClient::start({"--window", "--title", "Pin"});
    ASSERT_TRUE(pin);
    // A failed read or a value that is not a boolean gives an empty optional, which equals neither
    // true nor false; a comparison with either then fails instead of passing by accident.
    auto flag = [&](uint32_t window, const char* name) -> std::optional<bool> {
      auto v = ax->windowElement(window)->copyAttribute(name);
      return v ? v->boolean() : std::nullopt;
    };
    for (size_t i = 0; i < std::size(kinds); ++i) {
      SCOPED_TRACE(kinds[i].title);
      EXPECT_EQ(flag(windows->window(i), ax::takesNoInput), kinds[i].takesNoInput);
    }
    auto inFront = [&](uint32_t window) { return flag(window, ax::inFront); };
    const uint32_t clock = windows->window(1);
    EXPECT_EQ(inFront(pin->window()), true) << "mapped last, on top";
    EXPECT_EQ(inFront(clock), false);

    // The wait is on stacking, not on the active window as for b above, because this window comes
    // to the front without becoming active.
    ASSERT_EQ(ax->windowElement(clock)->performAction(ax::raiseAction), AXError::success);
    ASSERT_TRUE(waitUntil([&] { return inFront(clock) == true; }));
    EXPECT_EQ(inFront(pin->window()), false);
    EXPECT_NE(activeWindow(), clock) << "the manager gives it no focus";

    // Under a window kept above the others it is not in front; minimized, neither.
    runTool({"wmctrl", "-i", "-r", std::to_string(pin->window()), "-b", "add,above"});
    ASSERT_TRUE(waitUntil([&] { return inFront(pin->window()) == true; }));
    EXPECT_EQ(inFront(clock), false);
    runTool({"wmctrl", "-i", "-r", std::to_string(pin->window()), "-b", "remove,above"});
    // The above state must be gone before the clock is raised, or the clock would stay beneath the
    // pinned window and the next wait would run out.
    ASSERT_TRUE(waitUntil([&] { return !stateHas(pin->window(), "_NET_WM_STATE_ABOVE"); }));
    ASSERT_EQ(ax->windowElement(clock)->performAction(ax::raiseAction), AXError::success);
    ASSERT_TRUE(waitUntil([&] { return inFront(clock) == true; }));
    // The clock is in front at this moment, so the false read afterwards is the effect of
    // minimizing it.
    ASSERT_EQ(ax->windowElement(clock)->setAttribute(ax::minimized, AXValue(true)), AXError::success);
    ASSERT_TRUE(waitUntil([&] { return stateHas(clock, "_NET_WM_STATE_HIDDEN"); }));
    EXPECT_EQ(inFront(clock), false);
  }
}

TEST_F(X11AccessibilityTest, MoveResizeFullScreenAndClose) {
  auto client = TestClient::start({"--window", "--title", "Movable", "--geometry", "50,50,400,300"});
  ASSERT_TRUE(client);
  auto w = ax->windowElement(client->window());
  ASSERT_EQ(w->setAttribute(ax::position, AXValue(Point{200, 150})), AXError::success);
  // A failed read counts as not there yet and is tried again until the wait runs out.
  ASSERT_TRUE(waitUntil([&] {
    auto p = w->copyAttribute(ax::position);
    return p && *p->point() == Point{200, 150};
  })) << "position is the frame's top-left corner";
  auto ext = cardinalProperty(client->window(), "_NET_FRAME_EXTENTS");
  ASSERT_EQ(ext.size(), 4u);
  EXPECT_EQ(clientOrigin(client->window()), (Point{200.0 + ext[0], 150.0 + ext[2]}));

  // Sizes are set for the whole frame, so the decorations are added to get a 500 by 250 client
  // area. With extents 1, 1, 20, 5 the request is 502 by 275, and wmctrl should then report 500 by
  // 250.
  const Size wanted{500 + double(ext[0] + ext[1]), 250 + double(ext[2] + ext[3])};
  ASSERT_EQ(w->setAttribute(ax::size, AXValue(wanted)), AXError::success);
  ASSERT_TRUE(waitUntil([&] {
    auto o = wmctrlWindow(client->window());
    return o && o->width == 500 && o->height == 250;
  }));
  EXPECT_EQ(*w->copyAttribute(ax::size)->size(), wanted);
  EXPECT_EQ(*w->copyAttribute(ax::position)->point(), (Point{200, 150})) << "resizing keeps the corner";

  ASSERT_EQ(w->setAttribute(ax::fullScreen, AXValue(true)), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return stateHas(client->window(), "_NET_WM_STATE_FULLSCREEN"); }));
  // The state atom and the new geometry can arrive at different moments, so each has its own wait.
  ASSERT_TRUE(waitUntil([&] { return w->copyAttribute(ax::size)->size()->width == 1280; }));
  EXPECT_EQ(w->copyAttribute(ax::fullScreen)->boolean(), true);
  ASSERT_EQ(w->setAttribute(ax::fullScreen, AXValue(false)), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return !stateHas(client->window(), "_NET_WM_STATE_FULLSCREEN"); }));

  auto button = w->copyAttribute(ax::closeButton);
  ASSERT_TRUE(button.ok() && button->isElement());
  EXPECT_EQ(*button->element()->copyAttribute(ax::role)->string(), "AXButton");
  ASSERT_EQ(button->element()->performAction(ax::pressAction), AXError::success);
  // Leaving the manager's list and ending the process are separate: a client that only withdrew
  // its window would pass this wait but not the next.
  ASSERT_TRUE(waitUntil([&] { return !wmctrlWindow(client->window()); }));
  EXPECT_TRUE(waitUntil([&] { return client->exited(); })) << "the client got WM_DELETE_WINDOW and left";
}

// The zoom verb asks the manager to maximise the window, or to restore it.
TEST_F(X11AccessibilityTest, ZoomWindowTogglesMaximisationOfTheWindow) {
  auto client = TestClient::start({"--window", "--title", "Zoomable", "--geometry", "60,60,300,200"});
  ASSERT_TRUE(client);
  EXPECT_TRUE(ax->zoomsWindowsDirectly());
  EXPECT_EQ(ax->zoomWindow(ax->applicationElement(client->pid())), AXError::illegalArgument) << "not a window";
  // Makes a new element on each call, so whether to maximise or restore has to come from the
  // window's state and not from a handle.
  auto zoom = [&] { return ax->zoomWindow(ax->windowElement(client->window())); };

  ASSERT_EQ(zoom(), AXError::success);
  ASSERT_TRUE(waitUntil([&] {
    // Maximised means both directions; the manager keeps an atom for each.
    return stateHas(client->window(), "_NET_WM_STATE_MAXIMIZED_VERT") &&
           stateHas(client->window(), "_NET_WM_STATE_MAXIMIZED_HORZ");
  }));
  ASSERT_EQ(zoom(), AXError::success);
  EXPECT_TRUE(waitUntil([&] { return !stateHas(client->window(), "_NET_WM_STATE_MAXIMIZED_VERT"); }));
  EXPECT_EQ(ax->zoomWindow(ax->windowElement(0x7FFFFF)), AXError::invalidUIElement) << "a window that is gone";
}

TEST_F(X11AccessibilityTest, ObserverReportsFocusTitleAndMinimizeChangesOnThePostedThread) {
  auto client = TestClient::start({"--window", "--title", "One", "--window", "--title", "Two"});
  ASSERT_TRUE(client);
  // The callback may run on another thread than the test body, so both take this mutex around
  // seen.
  std::mutex mutex;
  std::vector<std::pair<std::string, uint32_t>> seen;
  auto observer = ax->createObserver(client->pid(), [&](AXObserver&, const AXElementRef& e, const std::string& n) {
    std::lock_guard lock(mutex);
    seen.emplace_back(n, ax->windowNumber(e).valueOr(0));
  });
  ASSERT_TRUE(observer.ok());
  auto app = ax->applicationElement(client->pid());
  auto one = ax->windowElement(client->window(0));
  // Registered on the application, but delivered with the window that got the focus: the check
  // further down looks for the second window's number.
  ASSERT_EQ((*observer)->addNotification(app, ax::focusedWindowChanged), AXError::success);
  ASSERT_EQ((*observer)->addNotification(one, ax::titleChanged), AXError::success);
  ASSERT_EQ((*observer)->addNotification(one, ax::windowMiniaturized), AXError::success);
  // An unknown name is refused on its own; the registrations made before it go on working, as the
  // later waits show.
  ASSERT_EQ((*observer)->addNotification(one, "AXNotANotification"), AXError::notImplemented);
  auto has = [&](const std::string& n, uint32_t w) {
    std::lock_guard lock(mutex);
    return std::find(seen.begin(), seen.end(), std::make_pair(n, w)) != seen.end();
  };

  // Not scheduled: nothing is delivered. A later subscriber of the same
  // connection sees the event only after the observer has handled it.
  std::atomic<bool> renameSeen{false};
  auto probe = x->subscribe([&](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
    // The cast holds only because the event type was checked first.
    auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
    if (p.window == client->window(0) && p.atom == x->atom(XAtom::_NET_WM_NAME)) renameSeen = true;
  });
  // Puts the focus on the first window, so that activating the second one after schedule() is a
  // real change of focus.
  runTool({"xdotool", "windowactivate", "--sync", std::to_string(client->window(0))});
  runTool({"xdotool", "set_window", "--name", "Renamed early", std::to_string(client->window(0))});
  ASSERT_TRUE(waitUntil([&] { return renameSeen.load(); }));
  // The probe refers to local variables, and the fixture's connection outlives them.
  x->unsubscribe(probe);
  EXPECT_FALSE(has(ax::titleChanged, client->window(0)));
  (*observer)->schedule();

  runTool({"xdotool", "windowactivate", "--sync", std::to_string(client->window(1))});
  EXPECT_TRUE(waitUntil([&] { return has(ax::focusedWindowChanged, client->window(1)); }));
  runTool({"xdotool", "set_window", "--name", "Renamed", std::to_string(client->window(0))});
  EXPECT_TRUE(waitUntil([&] { return has(ax::titleChanged, client->window(0)); }));
  runTool({"xdotool", "windowminimize", std::to_string(client->window(0))});
  EXPECT_TRUE(waitUntil([&] { return has(ax::windowMiniaturized, client->window(0)); }));
}

// Reads the manager's own list without going through the object under test, so waiting on it does
// not count as one of that object's reads.
bool listed(uint32_t window) {
  auto list = cardinalProperty(0, "_NET_CLIENT_LIST");
  return std::find(list.begin(), list.end(), window) != list.end();
}

// Who owns a window is remembered from one read to the next; which windows
// exist is not: one created or closed since the last read is in or out of the
// very next one.
TEST_F(X11AccessibilityTest, WindowsCreatedOrClosedShowInTheVeryNextRead) {
  auto client = TestClient::start({"--window", "--title", "Stays", "--window", "--title", "Closes"});
  ASSERT_TRUE(client);
  // The lambda returns a value, so it cannot use a fatal assertion. A failed read is recorded and
  // gives an empty set, so it still fails the test where an empty set is expected.
  auto windowsOf = [&](int32_t pid) {
    std::set<uint32_t> out;
    auto list = ax->applicationElement(pid)->copyAttribute(ax::windows);
    EXPECT_TRUE(list.ok()) << "pid " << pid;
    if (list.ok())
      for (auto& w : *list->array()) out.insert(numberOf(*ax, w));
    return out;
  };
  const int32_t self = ::getpid();
  EXPECT_EQ(windowsOf(client->pid()), (std::set<uint32_t>{client->window(0), client->window(1)}));
  // A living process without windows gives an empty list and no error, unlike a process that has
  // ended.
  EXPECT_EQ(windowsOf(self), std::set<uint32_t>{});

  // A window of this process, made on a connection of its own.
  auto own = connect();
  ASSERT_TRUE(own);
  const xcb_window_t mine = xcb_generate_id(own->raw());
  // No _NET_WM_PID is set on this window, so its owner cannot be learned from that property.
  xcb_create_window(own->raw(), XCB_COPY_FROM_PARENT, mine, own->root(), 10, 10, 120, 80, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
  xcb_map_window(own->raw(), mine);
  // Requests wait in the connection's buffer until flushed; without this the window would not
  // appear and the wait would run out.
  own->flush();
  ASSERT_TRUE(waitUntil([&] { return listed(mine); }));
  EXPECT_EQ(windowsOf(self), std::set<uint32_t>{mine});
  EXPECT_EQ(windowsOf(client->pid()), (std::set<uint32_t>{client->window(0), client->window(1)}));

  auto button = ax->windowElement(client->window(1))->copyAttribute(ax::closeButton);
  ASSERT_TRUE(button.ok());
  ASSERT_EQ(button->element()->performAction(ax::pressAction), AXError::success);
  ASSERT_TRUE(waitUntil([&] { return !listed(client->window(1)); }));
  // The wait before this looked only at the root property, so this is the first listing since the
  // window closed.
  EXPECT_EQ(windowsOf(client->pid()), std::set<uint32_t>{client->window(0)});

  xcb_destroy_window(own->raw(), mine);
  own->flush();
  ASSERT_TRUE(waitUntil([&] { return !listed(mine); }));
  EXPECT_EQ(windowsOf(self), std::set<uint32_t>{});
}

// X hands a departed client's id range to the next one, so the next program's
// first window often has the very id of the last one's: its owner must be read
// again, not remembered.
TEST_F(X11AccessibilityTest, AWindowIdTakenOverByAnotherProcessBelongsToIt) {
  // Reuse of the id is likely but not certain, so it gets three chances; the checks hold either
  // way.
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto first = TestClient::start({"--window", "--title", "First"});
    ASSERT_TRUE(first);
    // This read is what lets an owner be remembered for the id; without it a stale answer could
    // not show up later.
    auto firstList = ax->applicationElement(first->pid())->copyAttribute(ax::windows);
    ASSERT_TRUE(firstList.ok());
    ASSERT_EQ(firstList->array()->size(), 1u);
    const uint32_t id = first->window();
    first.reset();  // killed: no read in between sees its window leave the list
    ASSERT_TRUE(waitUntil([&] { return !listed(id); }));
    auto second = TestClient::start({"--window", "--title", "Second"});
    ASSERT_TRUE(second);
    auto secondList = ax->applicationElement(second->pid())->copyAttribute(ax::windows);
    ASSERT_TRUE(secondList.ok());
    ASSERT_EQ(secondList->array()->size(), 1u) << (second->window() == id ? "same id" : "new id");
    EXPECT_EQ(numberOf(*ax, secondList->array()->front()), second->window());
  }
}

// A listed window may answer from what the listing read found, but only until
// an event of the window says it changed: a rename or a move is read as soon as
// its event has come, however soon after the list.
TEST_F(X11AccessibilityTest, ListedWindowsReadTheirChangesAsSoonAsTheEventHasCome) {
  auto client = TestClient::start({"--window", "--title", "Before", "--geometry", "100,100,300,200"});
  ASSERT_TRUE(client);
  const uint32_t id = client->window();
  // Subscribed after the accessibility object: runs after its handlers.
  std::atomic<int> renames{0}, configures{0};
  // Counts only events of this window, so other traffic on the connection cannot end a wait early.
  auto probe = x->subscribe([&](const xcb_generic_event_t& ev) {
    const uint8_t type = XConnection::eventType(ev);
    if (type == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window == id && p.atom == x->atom(XAtom::_NET_WM_NAME)) ++renames;
    } else if (type == XCB_CONFIGURE_NOTIFY) {
      if (reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window == id) ++configures;
    }
  });
  auto other = connect();  // changes come from another client, as they would
  ASSERT_TRUE(other);
  // Carries the expected title from round to round: Before, then After 0, then After 1. Each new
  // listing must show the name set in the round before it.
  std::string title = "Before";
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE(round);
    auto list = ax->applicationElement(client->pid())->copyAttribute(ax::windows);
    ASSERT_TRUE(list.ok());
    ASSERT_EQ(list->array()->size(), 1u);
    // From here to the end of the loop body this name hides the function listed().
    auto listed = list->array()->front().element();
    EXPECT_EQ(*listed->copyAttribute(ax::title)->string(), title);
    const Point before = *listed->copyAttribute(ax::position)->point();

    title = "After " + std::to_string(round);
    // Taken before the change is sent. Read afterwards, it might already include the event, and
    // the wait for a higher count would never end well.
    const int renamesBefore = renames;
    // With format 8 the length counts bytes, without a closing zero.
    xcb_change_property(other->raw(), XCB_PROP_MODE_REPLACE, id, other->atom(XAtom::_NET_WM_NAME),
                        other->atom(XAtom::UTF8_STRING), 8, uint32_t(title.size()), title.data());
    other->flush();
    ASSERT_TRUE(waitUntil([&] { return renames > renamesBefore; }));
    EXPECT_EQ(*listed->copyAttribute(ax::title)->string(), title);

    const int configuresBefore = configures;
    // Gives 160,140, then 200,160, then 240,180: a new place each round, so each request is a real
    // move.
    const uint32_t to[] = {uint32_t(160 + 40 * round), uint32_t(140 + 20 * round)};
    xcb_configure_window(other->raw(), id, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, to);
    other->flush();
    auto fresh = ax->windowElement(id);
    // A configure event alone does not prove that the move is complete, so the position must have
    // changed too.
    ASSERT_TRUE(waitUntil(
        [&] { return configures > configuresBefore && *fresh->copyAttribute(ax::position)->point() != before; }));
    // Compared with a fresh element and not with the requested numbers, because the manager
    // decides where the frame ends up.
    EXPECT_EQ(*listed->copyAttribute(ax::position)->point(), *fresh->copyAttribute(ax::position)->point());
  }
  x->unsubscribe(probe);
}

}  // namespace
}  // namespace velkor
