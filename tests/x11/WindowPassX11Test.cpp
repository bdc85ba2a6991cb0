// The window list's pass and the application reads it answers, wired as the
// program wires them (one owner index shared by the window list and
// Accessibility): right after a list the reads take no round trip, and any
// change since (a title, a new window, the active window, an owner) is read
// afresh, never answered from the pass.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <thread>

#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XClientPidIndex.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// Long enough that only events, never age, end a pass within a test.
constexpr std::chrono::milliseconds kPassTestLife{60'000};

std::vector<std::string> passTestTitles(Accessibility& ax, int32_t pid) {
  std::vector<std::string> out;
  auto windows = ax.applicationElement(pid)->copyAttribute(ax::windows);
  EXPECT_TRUE(windows.ok());
  if (!windows || !windows.value().array()) return out;
  for (const auto& w : *windows.value().array()) {
    auto title = w.element()->copyAttribute(ax::title);
    out.push_back(title && title.value().string() ? *title.value().string() : "?");
  }
  std::sort(out.begin(), out.end());
  return out;
}

class WindowPassTest : public ::testing::Test {
 protected:
  void SetUp() override {
    x = connect();
    ASSERT_TRUE(x);
    index = std::make_shared<XClientPidIndex>(x, kPassTestLife);
    server = std::make_unique<X11WindowServer>(x, index);
    ax = std::make_unique<X11Accessibility>(x, postInline(), index);
    first = TestClient::start({"--window", "--title", "one", "--window", "--title", "two"});
    second = TestClient::start({"--window", "--title", "three"});
    ASSERT_TRUE(first && second);
  }

  // A fresh list whose pass is kept (the manager may still be setting up new
  // windows: it is listed again until they are quiet); the serial its pass
  // was read at.
  uint64_t list() { return listWith(*index); }
  uint64_t listWith(XClientPidIndex& by) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      auto pass = by.readAll(xfield::all, x->defaultDeadline());
      EXPECT_TRUE(pass.ok());
      if (!pass) return 0;
      if (waitUntil([&] { return by.passKept(); }, 200ms)) return pass->serial;
    }
    ADD_FAILURE() << "no pass was kept";
    return 0;
  }

  // The same picture as an index that never read before.
  void expectAsReadFromNothing(const XClientPass& pass) {
    auto summary = [](const XClientPass& p) {
      std::vector<std::string> out;
      for (const auto& w : p.windows)
        out.push_back(
            std::to_string(w.window) + " " + w.title.value_or("?") + " " + std::to_string(w.pid.value_or(0)) +
            (w.viewable ? " viewable" : "") + " " + std::to_string(w.states.size()) + " " +
            (w.frame ? std::to_string(int(w.frame->origin.x)) + "," + std::to_string(int(w.frame->origin.y)) : ""));
      return out;
    };
    XClientPidIndex fresh(x, kPassTestLife);
    auto whole = fresh.readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(whole.ok());
    EXPECT_EQ(summary(pass), summary(*whole));
  }

  std::shared_ptr<XConnection> x;
  std::shared_ptr<XClientPidIndex> index;
  std::unique_ptr<X11WindowServer> server;
  std::unique_ptr<X11Accessibility> ax;
  std::unique_ptr<TestClient> first, second;
};

TEST_F(WindowPassTest, ReadsRightAfterTheListComeFromItAndAgreeWithAFreshRead) {
  ASSERT_TRUE(server->windowList().has_value());
  // The manager may still focus or restack the new windows, which ends a
  // pass: a few tries give one list that nothing disturbed.
  bool allFromPass = false;
  for (int attempt = 0; attempt < 5 && !allFromPass; ++attempt) {
    list();
    const uint64_t before = index->passAnswers();
    EXPECT_EQ(passTestTitles(*ax, first->pid()), (std::vector<std::string>{"one", "two"}));
    EXPECT_EQ(passTestTitles(*ax, second->pid()), (std::vector<std::string>{"three"}));
    auto focused = ax->applicationElement(second->pid())->copyAttribute(ax::focusedWindow);
    ASSERT_TRUE(focused.ok());
    EXPECT_EQ(ax->windowNumber(focused.value().element()).valueOr(0), second->window(0));
    allFromPass = index->passAnswers() == before + 3;
  }
  EXPECT_TRUE(allFromPass) << "no round trip for the three application reads";

  // The same answers without any pass.
  X11Accessibility plain(x, postInline());
  EXPECT_EQ(passTestTitles(plain, first->pid()), (std::vector<std::string>{"one", "two"}));
  EXPECT_EQ(passTestTitles(plain, second->pid()), (std::vector<std::string>{"three"}));
}

TEST_F(WindowPassTest, AChangeSinceThePassIsReadAfresh) {
  std::unique_ptr<TestClient> extra;
  struct Case {
    const char* what;
    std::function<void()> change;
    // Holds once the index has seen the change.
    std::function<bool(uint64_t serial)> seen;
    std::function<int32_t()> pid;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"a retitled window",
       [&] {
         runTool({"xprop", "-id", std::to_string(first->window(1)), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                  "renamed"});
       },
       [&](uint64_t serial) { return !index->unchangedSince(first->window(1), serial); },
       [&] { return int32_t(first->pid()); },
       {"one", "renamed"}},
      {"a minimized window",
       [&] { ASSERT_TRUE(minimize(first->window(0))); },
       [&](uint64_t serial) { return !index->unchangedSince(first->window(0), serial); },
       [&] { return int32_t(first->pid()); },
       {"one", "renamed"}},
      {"a new window of a new application",
       [&] {
         extra = TestClient::start({"--window", "--title", "four"});
         ASSERT_TRUE(extra);
       },
       [&](uint64_t) { return !index->passKept(); },
       [&] { return int32_t(extra->pid()); },
       {"four"}},
      {"another active window",
       [&] { ASSERT_TRUE(activate(second->window(0))); },
       [&](uint64_t) { return !index->passKept(); },
       [&] { return int32_t(second->pid()); },
       {"three"}},
      {"a changed _NET_WM_PID",
       [&] {
         runTool({"xprop", "-id", std::to_string(second->window(0)), "-f", "_NET_WM_PID", "32c", "-set", "_NET_WM_PID",
                  std::to_string(first->pid())});
       },
       [&](uint64_t) { return !index->passKept(); },
       [&] { return int32_t(second->pid()); },
       {"three"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t serial = list();
    c.change();
    ASSERT_TRUE(waitUntil([&] { return c.seen(serial); }));
    const uint64_t answers = index->passAnswers();
    EXPECT_EQ(passTestTitles(*ax, c.pid()), c.titles);
    EXPECT_EQ(index->passAnswers(), answers) << "read afresh";
    if (std::string(c.what) == "a minimized window") {
      auto minimized = ax->windowElement(first->window(0))->copyAttribute(ax::minimized);
      ASSERT_TRUE(minimized.ok());
      EXPECT_EQ(minimized.value().boolean(), true);
    }
  }
}

// A list taken again while nothing of the last one has changed is that list
// (its serial shows it was not read anew) with the same windows; after a
// change of a window or of the desktop it is read afresh.
TEST_F(WindowPassTest, AnUntouchedListIsNotReadAgainAndAChangedOneIs) {
  auto titlesOf = [](const XClientPass& pass) {
    std::vector<std::string> out;
    for (const auto& w : pass.windows) out.push_back(w.title.value_or("?"));
    std::sort(out.begin(), out.end());
    return out;
  };
  bool reused = false;
  for (int attempt = 0; attempt < 5 && !reused; ++attempt) {
    const uint64_t serial = list();
    auto again = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(again.ok());
    reused = again->serial == serial;
    if (reused) EXPECT_EQ(titlesOf(*again), (std::vector<std::string>{"one", "three", "two"}));
  }
  EXPECT_TRUE(reused) << "an untouched list is answered from the last pass";

  const uint32_t home = currentDesktop();
  struct Case {
    const char* what;
    std::function<void()> change;
    std::function<bool(uint64_t serial)> seen;
    std::vector<std::string> titles;
  };
  const std::vector<Case> cases = {
      {"a retitled window",
       [&] {
         runTool({"xprop", "-id", std::to_string(second->window(0)), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                  "retitled"});
       },
       [&](uint64_t serial) { return !index->unchangedSince(second->window(0), serial); },
       {"one", "retitled", "two"}},
      {"another desktop",
       [&] {
         runTool({"wmctrl", "-s", home == 0 ? "1" : "0"});
       },
       [&](uint64_t) { return currentDesktop() != home; },
       {"one", "retitled", "two"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint64_t serial = list();
    c.change();
    ASSERT_TRUE(waitUntil([&] { return c.seen(serial); }));
    auto fresh = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(fresh.ok());
    EXPECT_NE(fresh->serial, serial) << "read afresh";
    EXPECT_EQ(titlesOf(*fresh), c.titles);
  }
  runTool({"wmctrl", "-s", std::to_string(home)});
  ASSERT_TRUE(waitUntil([&] { return currentDesktop() == home; }));

  // Hiding a frame makes its client unviewable without an event of the
  // client's own: the list is read afresh all the same.
  const xcb_window_t client = first->window(0);
  const uint32_t frame = topLevelOf(client);
  ASSERT_NE(frame, client) << "the manager framed the window";
  auto viewableIn = [&](const XClientPass& pass) {
    for (const auto& w : pass.windows)
      if (w.window == client) return w.viewable;
    return false;
  };
  const uint64_t serial = list();
  runTool({"xdotool", "windowunmap", std::to_string(frame)});
  ASSERT_TRUE(waitUntil([&] {
    auto* reply = xcb_get_window_attributes_reply(x->raw(), xcb_get_window_attributes(x->raw(), client), nullptr);
    const bool hidden = reply && reply->map_state != XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return hidden;
  }));
  auto fresh = index->readAll(xfield::all, x->defaultDeadline());
  ASSERT_TRUE(fresh.ok());
  EXPECT_NE(fresh->serial, serial) << "read afresh";
  EXPECT_FALSE(viewableIn(*fresh)) << "the window behind its hidden frame is not viewable";
  runTool({"xdotool", "windowmap", std::to_string(frame)});
}

// A window of the panel's kind (override-redirect) shown and hidden the way
// the toolkit hides one (its unmap, then the withdrawal notice it sends the
// manager) changes no client window: the next list is the last one whole.
TEST_F(WindowPassTest, APanelShownAndHiddenLeavesTheListWhole) {
  auto panelConnection = connect();
  ASSERT_TRUE(panelConnection);
  xcb_connection_t* c = panelConnection->raw();
  const xcb_window_t panel = xcb_generate_id(c);
  const uint32_t values[] = {1};
  xcb_create_window(c, XCB_COPY_FROM_PARENT, panel, panelConnection->root(), 10, 10, 200, 100, 0,
                    XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values);
  auto showAndHide = [&] {
    xcb_map_window(c, panel);
    xcb_unmap_window(c, panel);
    xcb_unmap_notify_event_t notice{};
    notice.response_type = XCB_UNMAP_NOTIFY;
    notice.event = panelConnection->root();
    notice.window = panel;
    xcb_send_event(c, 0, panelConnection->root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&notice));
    // Once this answer is in, the server has sent the list's connection every
    // event of the above; a round trip there and a dispatch take them in.
    std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    std::free(xcb_get_input_focus_reply(x->raw(), xcb_get_input_focus(x->raw()), nullptr));
    return x->waitUntilDispatched(x->defaultDeadline());
  };
  // The manager may still settle the test's windows: a few tries give one
  // list that nothing else disturbed.
  bool whole = false;
  for (int attempt = 0; attempt < 5 && !whole; ++attempt) {
    const uint64_t serial = list();
    const uint64_t readBefore = index->passWindowsRead();
    ASSERT_TRUE(showAndHide());
    auto again = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(again.ok());
    whole = again->serial == serial && index->passWindowsRead() == readBefore;
  }
  EXPECT_TRUE(whole) << "the panel's show and hide made the list be read again";
  xcb_destroy_window(c, panel);
  xcb_flush(c);
}

// An activation restacks and moves the focus, so the list can't be answered
// whole; the windows that had no event since keep what the last pass found,
// and the list still equals one read from nothing.
TEST_F(WindowPassTest, AfterAnActivationOnlyTheWindowsThatChangedAreAskedFor) {
  bool fewer = false;
  for (int attempt = 0; attempt < 5 && !fewer; ++attempt) {
    const xcb_window_t target = attempt % 2 == 0 ? first->window(1) : second->window(0);
    const uint64_t serial = list();
    const uint64_t readBefore = index->passWindowsRead();
    ASSERT_TRUE(activate(target));
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == target; }));
    auto after = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(after.ok());
    EXPECT_NE(after->serial, serial) << "the stacking changed: not the last pass whole";
    EXPECT_EQ(after->active, std::optional<xcb_window_t>(target));
    const uint64_t asked = index->passWindowsRead() - readBefore;
    fewer = asked < after->windows.size();
    expectAsReadFromNothing(*after);
  }
  EXPECT_TRUE(fewer) << "windows untouched by the activation were asked for again";
}

// The pass kept between lists is filled again where the last one stood, so
// what the program keeps from session to session stays on the pages it was
// made on: the next list after an activation (and a title changed meanwhile)
// holds every window at the place the last list held it, and still equals a
// list read from nothing.
TEST_F(WindowPassTest, AListAfterAnActivationKeepsItsWindowsWhereTheLastListHeldThem) {
  using Places = std::map<xcb_window_t, const XWindowInfo*>;
  auto places = [&] {
    Places out;
    auto pass = index->eachOfPass(xfield::all, x->defaultDeadline(), [&](const XWindowInfo& w) { out[w.window] = &w; });
    EXPECT_TRUE(pass.ok());
    return out;
  };
  // The manager may still touch a window meanwhile, which leaves a pass
  // unkept: a few tries give one pair of lists nothing else disturbed.
  bool samePlaces = false;
  for (int attempt = 0; attempt < 5 && !samePlaces; ++attempt) {
    const xcb_window_t target = attempt % 2 == 0 ? first->window(1) : second->window(0);
    const uint64_t serial = list();
    const Places before = places();
    runTool({"xprop", "-id", std::to_string(first->window(0)), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
             "retitled " + std::to_string(attempt)});
    ASSERT_TRUE(waitUntil([&] { return !index->unchangedSince(first->window(0), serial); }));
    ASSERT_TRUE(activate(target));
    ASSERT_TRUE(waitUntil([&] { return activeWindow() == target; }));
    const Places after = places();
    ASSERT_FALSE(after.empty());
    samePlaces = after == before;
    auto again = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(again.ok());
    expectAsReadFromNothing(*again);
    auto retitled = std::find_if(again->windows.begin(), again->windows.end(),
                                 [&](const XWindowInfo& w) { return w.window == first->window(0); });
    ASSERT_NE(retitled, again->windows.end());
    EXPECT_EQ(retitled->title, std::optional<std::string>("retitled " + std::to_string(attempt)));
  }
  EXPECT_TRUE(samePlaces) << "the list after the activation holds its windows anew";
}

// A focus change ends the pass as a whole but changes none of an
// application's windows: its read takes them from the pass and asks the
// server only about those with an event since, and the focus it reports is
// the new one.
TEST_F(WindowPassTest, AReadAfterAFocusChangeAsksOnlyForTheWindowsThatChanged) {
  struct Case {
    const char* what;
    bool retitle;
    std::vector<std::string> titles;
    uint64_t asked;
  };
  const std::vector<Case> cases = {
      {"the focus moved", false, {"one", "two"}, 0},
      {"the focus moved and a window was retitled", true, {"one", "retitled"}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The manager may touch a window as it hands the focus on: a few tries
    // give one change that nothing else disturbed.
    bool fewest = false;
    for (int attempt = 0; attempt < 5 && !fewest; ++attempt) {
      ASSERT_TRUE(activate(first->window(0)));
      ASSERT_TRUE(waitUntil([&] { return activeWindow() == first->window(0); }));
      const uint64_t serial = list();
      if (c.retitle) {
        runTool({"xprop", "-id", std::to_string(first->window(1)), "-f", "_NET_WM_NAME", "8u", "-set", "_NET_WM_NAME",
                 "retitled"});
        ASSERT_TRUE(waitUntil([&] { return !index->unchangedSince(first->window(1), serial); }));
      }
      ASSERT_TRUE(activate(second->window(0)));
      ASSERT_TRUE(waitUntil([&] { return activeWindow() == second->window(0) && !index->passKept(); }));
      const uint64_t answers = index->passAnswers(), asked = index->appWindowsRead();
      EXPECT_EQ(passTestTitles(*ax, first->pid()), c.titles);
      EXPECT_EQ(index->passAnswers(), answers) << "not answered from the pass whole";
      fewest = index->appWindowsRead() - asked == c.asked;
      auto focused = ax->applicationElement(second->pid())->copyAttribute(ax::focusedWindow);
      ASSERT_TRUE(focused.ok());
      EXPECT_EQ(ax->windowNumber(focused.value().element()).valueOr(0), second->window(0));
    }
    EXPECT_TRUE(fewest) << "windows untouched since the pass were asked for again";
    X11Accessibility plain(x, postInline());
    EXPECT_EQ(passTestTitles(plain, first->pid()), c.titles);
  }
}

// A hidden frame makes its client unviewable without an event of the
// client's own. A frame seen framing its client changes only that client;
// one framed before the index knew it, any.
TEST_F(WindowPassTest, AHiddenFrameHasItsClientReadAgain) {
  // Made after the windows were framed: it never saw their frames.
  XClientPidIndex late(x, kPassTestLife);
  struct Case {
    const char* what;
    XClientPidIndex& by;
    xcb_window_t client;
    bool onlyTheClient;
  };
  const std::vector<Case> cases = {{"a frame seen framing", *index, first->window(0), true},
                                   {"a frame framed before", late, first->window(1), false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t frame = topLevelOf(c.client);
    ASSERT_NE(frame, c.client) << "the manager framed the window";
    // The manager may still settle the windows: the list is taken until it
    // is kept.
    const uint64_t serial = listWith(c.by);
    const uint64_t readBefore = c.by.passWindowsRead();
    runTool({"xdotool", "windowunmap", std::to_string(frame)});
    ASSERT_TRUE(waitUntil([&] {
      auto* reply = xcb_get_window_attributes_reply(x->raw(), xcb_get_window_attributes(x->raw(), c.client), nullptr);
      const bool hidden = reply && reply->map_state != XCB_MAP_STATE_VIEWABLE;
      std::free(reply);
      return hidden;
    }));
    auto fresh = c.by.readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(fresh.ok());
    EXPECT_NE(fresh->serial, serial) << "read afresh";
    for (const auto& w : fresh->windows)
      if (w.window == c.client) EXPECT_FALSE(w.viewable) << "the window behind its hidden frame is not viewable";
    const uint64_t asked = c.by.passWindowsRead() - readBefore;
    if (c.onlyTheClient)
      EXPECT_EQ(asked, 1u);
    else
      EXPECT_EQ(asked, fresh->windows.size());
  }
}

// A new application's windows come with frames mapped: the next pass asks
// only about them and still equals one read from nothing.
TEST_F(WindowPassTest, APassAfterNewWindowsAsksOnlyForThem) {
  std::vector<std::unique_ptr<TestClient>> added;
  bool fewest = false;
  for (int attempt = 0; attempt < 5 && !fewest; ++attempt) {
    list();
    const uint64_t readBefore = index->passWindowsRead();
    added.push_back(TestClient::start({"--window", "--title", "five", "--window", "--title", "six"}));
    ASSERT_TRUE(added.back());
    const xcb_window_t newest = added.back()->window(1);
    ASSERT_TRUE(waitUntil([&] { return topLevelOf(newest) != newest && !index->passKept(); }));
    auto after = index->readAll(xfield::all, x->defaultDeadline());
    ASSERT_TRUE(after.ok());
    fewest = index->passWindowsRead() - readBefore == 2;
    expectAsReadFromNothing(*after);
  }
  EXPECT_TRUE(fewest) << "windows the last pass had were asked for again";
}

// A list prepared ahead (its first read sent before the panel's map) is the
// list as it stood then: a window that came after the preparation is not in
// it, is read afresh by its application's read (never answered from that
// list as missing), and is in the next list.
TEST_F(WindowPassTest, APreparedListIsTheListAtItsPreparationAndMissesNothingLater) {
  // Prepared reads that never grow old within the test.
  auto prepared = std::make_shared<XClientPidIndex>(x, kPassTestLife, kPassTestLife);
  X11WindowServer preparedServer(x, prepared);
  X11Accessibility preparedAx(x, postInline(), prepared);
  listWith(*prepared);

  preparedServer.prepareWindowList();
  auto same = prepared->readAll(xfield::all, x->defaultDeadline());
  ASSERT_TRUE(same.ok());
  expectAsReadFromNothing(*same);

  preparedServer.prepareWindowList();
  auto late = TestClient::start({"--window", "--title", "late"});
  ASSERT_TRUE(late);
  const xcb_window_t window = late->window(0);
  // Listed and given the focus by the manager: every change it brings came
  // after the preparation and before the list is taken.
  ASSERT_TRUE(waitUntil([&] {
    auto listed = cardinalProperty(0, "_NET_CLIENT_LIST_STACKING");
    return activeWindow() == window && std::find(listed.begin(), listed.end(), window) != listed.end();
  }));
  auto atPreparation = prepared->readAll(xfield::all, x->defaultDeadline());
  ASSERT_TRUE(atPreparation.ok());
  auto has = [&](const XClientPass& pass) {
    return std::any_of(pass.windows.begin(), pass.windows.end(), [&](const auto& w) { return w.window == window; });
  };
  EXPECT_FALSE(has(*atPreparation)) << "the prepared read was not the one used";
  EXPECT_FALSE(prepared->passKept()) << "a list older than the changes stands for reads after them";
  EXPECT_EQ(passTestTitles(preparedAx, late->pid()), (std::vector<std::string>{"late"}));

  auto next = prepared->readAll(xfield::all, x->defaultDeadline());
  ASSERT_TRUE(next.ok());
  EXPECT_TRUE(has(*next));
  expectAsReadFromNothing(*next);
}

// Passes asked for at once (the session's list beside an icon lookup) read
// the windows once: the later one takes the first one's.
TEST_F(WindowPassTest, PassesAskedForTogetherReadTheWindowsOnce) {
  bool once = false;
  for (int attempt = 0; attempt < 5 && !once; ++attempt) {
    XClientPidIndex fresh(x, kPassTestLife);
    std::vector<size_t> listed(4);
    std::vector<std::thread> readers;
    for (size_t i = 0; i < listed.size(); ++i)
      readers.emplace_back([&, i] {
        auto pass = fresh.readAll(xfield::all, x->defaultDeadline());
        listed[i] = pass ? pass->windows.size() : 0;
      });
    for (auto& r : readers) r.join();
    for (size_t n : listed) EXPECT_EQ(n, listed.front());
    once = listed.front() > 0 && fresh.passWindowsRead() == listed.front();
  }
  EXPECT_TRUE(once) << "passes asked for together each read every window";
}

// Windows of another client coming and going all the time (closed ones drop
// their owners while a read is under way) leave what a read found of the
// steady windows beside them standing: their owners are kept, so that the
// next reads take them without asking again. Before, any window closed during
// a read made it forget every owner it read, and under churn no read ever
// kept one.
TEST_F(WindowPassTest, WindowsComingAndGoingBesideThemLeaveTheOwnersOfSteadyOnesKnown) {
  constexpr size_t kPassing = 20;
  auto churning =
      TestClient::start({"--window", "--title", "churning", "--no-input", "--churn", std::to_string(kPassing)});
  ASSERT_TRUE(churning);
  // Half of them listed: the oldest close soon, and from then on every new
  // window closes one.
  ASSERT_TRUE(waitUntil([&] { return cardinalProperty(0, "_NET_CLIENT_LIST").size() >= 4 + kPassing / 2; }, 10s));
  struct Case {
    const char* what;
    std::function<std::optional<uint64_t>(XClientPidIndex&)> read;  // the read's serial
  };
  const std::vector<Case> cases = {
      {"the window list",
       [&](XClientPidIndex& by) -> std::optional<uint64_t> {
         auto pass = by.readAll(xfield::all, x->defaultDeadline());
         if (!pass) return std::nullopt;
         return pass->serial;
       }},
      {"an application's windows",
       [&](XClientPidIndex& by) -> std::optional<uint64_t> {
         auto windows = by.windowsOf(int32_t(first->pid()), xfield::title, x->defaultDeadline());
         if (!windows) return std::nullopt;
         EXPECT_EQ(windows->windows.size(), 2u);
         return windows->serial;
       }},
  };
  std::vector<uint32_t> steady = first->windows();
  steady.insert(steady.end(), second->windows().begin(), second->windows().end());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Several reads, each by an index that knows nothing yet: every one of
    // them runs while windows close.
    for (int read = 0; read < 25; ++read) {
      XClientPidIndex fresh(x, kPassTestLife);
      auto serial = c.read(fresh);
      ASSERT_TRUE(serial.has_value());
      for (uint32_t w : steady) EXPECT_TRUE(fresh.unchangedSince(w, *serial)) << "the owner of " << w << " was dropped";
    }
  }
  EXPECT_FALSE(churning->exited());
}

// The manager's lists name a window for a while after it is gone: a window
// whose destroy has come is not asked about (under a storm of short-lived
// windows such reads brought as many errors as answers), while one made
// again under the same number is read as any new window.
TEST_F(WindowPassTest, AListedWindowWhoseDestroyCameIsNotAskedAbout) {
  xcb_connection_t* c = x->raw();
  const xcb_atom_t stackingAtom = x->atom(XAtom::_NET_CLIENT_LIST_STACKING);
  auto setStacking = [&](const std::vector<uint32_t>& bottomToTop) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, x->root(), stackingAtom, XCB_ATOM_WINDOW, 32,
                        uint32_t(bottomToTop.size()), bottomToTop.data());
  };
  struct Case {
    const char* what;
    bool madeAgain;
    std::function<void(XClientPidIndex&)> read;
    std::function<uint64_t(const XClientPidIndex&)> asked;
  };
  auto pass = [&](XClientPidIndex& by) { ASSERT_TRUE(by.readAll(xfield::all, x->defaultDeadline()).ok()); };
  auto app = [&](XClientPidIndex& by) { ASSERT_TRUE(by.briefsOf(int32_t(first->pid()), x->defaultDeadline()).ok()); };
  auto passAsked = [](const XClientPidIndex& by) { return by.passWindowsRead(); };
  auto appAsked = [](const XClientPidIndex& by) { return by.appWindowsRead(); };
  const std::vector<Case> cases = {
      {"the window list, destroyed", false, pass, passAsked},
      {"the window list, made again", true, pass, passAsked},
      {"an application's windows, destroyed", false, app, appAsked},
      {"an application's windows, made again", true, app, appAsked},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    // The manager may still restack or focus: a few tries give one read
    // that nothing else disturbed.
    bool asExpected = false;
    for (int attempt = 0; attempt < 5 && !asExpected; ++attempt) {
      XClientPidIndex fresh(x, kPassTestLife);
      k.read(fresh);
      const std::vector<uint32_t> listed = cardinalProperty(0, "_NET_CLIENT_LIST_STACKING");
      const xcb_window_t w = xcb_generate_id(c);
      auto make = [&] {
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, x->root(), 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                          XCB_COPY_FROM_PARENT, 0, nullptr);
      };
      make();
      xcb_destroy_window(c, w);
      if (k.madeAgain) make();
      std::vector<uint32_t> withGone = listed;
      withGone.push_back(w);
      setStacking(withGone);
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      ASSERT_TRUE(x->waitUntilDispatched(x->defaultDeadline()));
      const uint64_t before = k.asked(fresh);
      k.read(fresh);
      const uint64_t asked = k.asked(fresh) - before;
      setStacking(listed);
      if (k.madeAgain) xcb_destroy_window(c, w);
      ASSERT_TRUE(x->sync(x->defaultDeadline()).ok());
      asExpected = asked == (k.madeAgain ? 1u : 0u);
      if (attempt == 4) EXPECT_TRUE(asExpected) << asked << " windows asked for";
    }
  }
}

}  // namespace
}  // namespace velkor
