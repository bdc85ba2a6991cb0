#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <iterator>
#include <optional>
#include <thread>

#include "model/ScreenWindowSnapshotReader.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XClientPidIndex.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

// The change count once everything the server sent so far has been counted.
uint64_t settledChangeCount(XConnection& x, const X11WindowServer& server) {
  EXPECT_TRUE(x.sync(x.defaultDeadline()));
  EXPECT_TRUE(x.waitUntilDispatched(x.defaultDeadline()));
  return server.changeCount().value_or(0);
}

// Waits until the manager's own follow-ups to new windows are over: the
// count stands for a moment. The count then; nullopt if it never stood.
std::optional<uint64_t> quietChangeCount(XConnection& x, const X11WindowServer& server) {
  uint64_t last = 0;
  const bool quiet = waitUntil([&] {
    const uint64_t before = settledChangeCount(x, server);
    std::this_thread::sleep_for(100ms);
    last = settledChangeCount(x, server);
    return last == before;
  });
  if (!quiet) return std::nullopt;
  return last;
}

std::vector<WindowListEntry> entriesOf(const X11WindowServer& server, const std::vector<uint32_t>& ours) {
  std::vector<WindowListEntry> out;
  auto list = server.windowList();
  EXPECT_TRUE(list.has_value());
  if (!list) return out;
  for (auto& e : *list) {
    auto n = e.at(windowkey::number).uint32();
    if (n && std::find(ours.begin(), ours.end(), *n) != ours.end()) out.push_back(e);
  }
  return out;
}

// The typed list holds what a reader of the dictionaries keeps of them: the
// same records of `ours` in the same order.
void expectTypedListAsDictionaries(const X11WindowServer& server, const std::vector<uint32_t>& ours) {
  auto isOurs = [&](const ScreenWindowSnapshot& r) {
    return r.windowID && std::find(ours.begin(), ours.end(), *r.windowID) != ours.end();
  };
  auto typed = server.screenWindows();
  ASSERT_TRUE(typed && typed->windows);
  auto list = server.windowList();
  ASSERT_TRUE(list);
  std::vector<ScreenWindowSnapshot> fromTyped, fromDictionaries;
  std::copy_if(typed->windows->begin(), typed->windows->end(), std::back_inserter(fromTyped), isOurs);
  for (const auto& entry : *list)
    if (auto record = screenWindowRecord(entry); record && isOurs(*record)) fromDictionaries.push_back(*record);
  EXPECT_EQ(fromTyped.size(), ours.size());
  EXPECT_EQ(fromTyped, fromDictionaries);
}

TEST(X11WindowServer, ListsManagedWindowsFrontToBackWithTheirFramesTitlesAndOwners) {
  auto x = connect();
  ASSERT_TRUE(x);
  // The client claims a wrong _NET_WM_PID: the owner must come from the server.
  auto client =
      TestClient::start({"--window", "--title", "Première fenêtre — ✓", "--geometry", "40,60,320,200", "--pid", "1",
                         "--window", "--title", "Second", "--geometry", "500,300,200,150", "--pid", "1"});
  ASSERT_TRUE(client);
  X11WindowServer server(x);
  // Raise the first window so the order differs from the mapping order.
  runTool({"xdotool", "windowactivate", "--sync", std::to_string(client->window(0))});

  auto entries = entriesOf(server, client->windows());
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].at(windowkey::number).uint32(), client->window(0)) << "front window first";
  EXPECT_EQ(entries[1].at(windowkey::number).uint32(), client->window(1));

  auto oracle = wmctrlList();
  for (auto& e : entries) {
    uint32_t id = *e.at(windowkey::number).uint32();
    auto it = std::find_if(oracle.begin(), oracle.end(), [&](auto& w) { return w.id == id; });
    ASSERT_NE(it, oracle.end());
    EXPECT_EQ(e.at(windowkey::ownerPid).int64(), client->pid());
    EXPECT_EQ(e.at(windowkey::layer).int64(), 0);
    EXPECT_EQ(e.at(windowkey::isOnscreen).boolean(), true);
    EXPECT_EQ(*e.at(windowkey::name).string(), it->title);
    EXPECT_EQ(*e.at(windowkey::ownerName).string(), "XTestClient");
    auto bounds = rectFromDictionary(e.at(windowkey::bounds));
    ASSERT_TRUE(bounds);
    // wmctrl -G gives the client area's root position and size; the bounds add
    // the decorations the manager reports in _NET_FRAME_EXTENTS.
    auto ext = cardinalProperty(id, "_NET_FRAME_EXTENTS");
    ASSERT_EQ(ext.size(), 4u);
    EXPECT_EQ(bounds->size.width, it->width + ext[0] + ext[1]);
    EXPECT_EQ(bounds->size.height, it->height + ext[2] + ext[3]);
    EXPECT_GT(ext[2], 0u) << "the manager draws a title bar";
  }
  EXPECT_EQ(*entries[0].at(windowkey::name).string(), "Première fenêtre — ✓");
  auto first = rectFromDictionary(entries[0].at(windowkey::bounds));
  auto geometry = runTool({"xdotool", "getwindowgeometry", std::to_string(client->window(0))});
  EXPECT_NE(geometry.find("320x200"), std::string::npos) << geometry;
  EXPECT_EQ(first->size.width - 320, cardinalProperty(client->window(0), "_NET_FRAME_EXTENTS")[0] +
                                         cardinalProperty(client->window(0), "_NET_FRAME_EXTENTS")[1]);

  // Read by the server itself, through a pass, and from that pass kept.
  expectTypedListAsDictionaries(server, client->windows());
  X11WindowServer passing(x, std::make_shared<XClientPidIndex>(x));
  expectTypedListAsDictionaries(passing, client->windows());
  expectTypedListAsDictionaries(passing, client->windows());
}

TEST(X11WindowServer, LeavesOutNonNormalWindowsAndMarksMinimizedOnesOffScreen) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto client = TestClient::start({"--window", "--title", "Main", "--window", "--title", "Dialog", "--type", "dialog",
                                   "--transient-for", "0", "--window", "--title", "Palette", "--type", "utility"});
  ASSERT_TRUE(client);
  X11WindowServer server(x);
  auto entries = entriesOf(server, client->windows());
  ASSERT_EQ(entries.size(), 2u) << "normal windows and dialogs are listed, utility windows are not";
  for (auto& e : entries) EXPECT_NE(e.at(windowkey::number).uint32(), client->window(2));

  // Waits for the manager's hidden state, not only the unmap.
  ASSERT_TRUE(minimize(client->window(0)));
  auto minimized = entriesOf(server, {client->window(0)});
  ASSERT_EQ(minimized.size(), 1u);
  EXPECT_EQ(minimized[0].at(windowkey::isOnscreen).boolean(), false);
  expectTypedListAsDictionaries(server, {client->window(0), client->window(1)});
  X11WindowServer passing(x, std::make_shared<XClientPidIndex>(x));
  expectTypedListAsDictionaries(passing, {client->window(0), client->window(1)});
}

TEST(X11WindowServer, WindowsOnAnotherDesktopAreListedOffScreen) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto client = TestClient::start({"--window", "--title", "Elsewhere"});
  ASSERT_TRUE(client);
  runTool({"wmctrl", "-i", "-r", std::to_string(client->window()), "-t", "1"});
  ASSERT_TRUE(
      waitUntil([&] { return cardinalProperty(client->window(), "_NET_WM_DESKTOP") == std::vector<uint32_t>{1}; }));
  X11WindowServer server(x);
  ASSERT_TRUE(waitUntil([&] {
    auto e = entriesOf(server, client->windows());
    return e.size() == 1 && e[0].at(windowkey::isOnscreen).boolean() == false;
  }));
}

// The change count stands while nothing happens and grows with a title, a
// move, a new window and a closed one, so what a reader keeps by it is never
// older than the windows.
TEST(X11WindowServer, ChangeCountStandsWhileNothingHappensAndGrowsWithEveryChange) {
  auto x = connect();
  ASSERT_TRUE(x);
  auto index = std::make_shared<XClientPidIndex>(x);
  X11WindowServer server(x, index);
  auto client = TestClient::start({"--window", "--title", "Counted", "--geometry", "40,60,320,200"});
  ASSERT_TRUE(client);
  ASSERT_TRUE(server.windowListValue());  // watches the client windows, as every list does
  auto counted = [&] { return settledChangeCount(*x, server); };
  const auto quiet = quietChangeCount(*x, server);
  ASSERT_TRUE(quiet.has_value());
  uint64_t last = *quiet;
  EXPECT_EQ(counted(), last) << "no event, no change";

  {
    // A panel of another client past the manager, shown, moved and gone:
    // no window read lists it.
    auto other = connect();
    ASSERT_TRUE(other);
    const xcb_window_t panel = xcb_generate_id(other->raw());
    const uint32_t overrideRedirect = 1;
    xcb_create_window(other->raw(), XCB_COPY_FROM_PARENT, panel, other->root(), 10, 10, 200, 100, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    xcb_map_window(other->raw(), panel);
    const uint32_t place[] = {40, 40};
    xcb_configure_window(other->raw(), panel, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y, place);
    xcb_unmap_window(other->raw(), panel);
    xcb_destroy_window(other->raw(), panel);
    ASSERT_TRUE(other->sync(other->defaultDeadline()));
    EXPECT_EQ(counted(), last) << "an override-redirect window came and went";
  }

  const std::string window = std::to_string(client->window());
  struct Step {
    const char* what;
    std::function<void()> change;
  };
  std::unique_ptr<TestClient> second;
  const std::vector<Step> steps = {
      {"title",
       [&] {
         runTool({"xdotool", "set_window", "--name", "Renamed", window});
       }},
      {"move",
       [&] {
         runTool({"xdotool", "windowmove", window, "300", "200"});
       }},
      {"new window",
       [&] {
         second = TestClient::start({"--window", "--title", "Second"});
       }},
      {"closed", [&] { client.reset(); }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change();
    EXPECT_TRUE(waitUntil([&] { return counted() > last; }));
    last = counted();
  }
}

// Windows of one client of our own, made and mapped as an application's.
class OwnClientWindows {
 public:
  explicit OwnClientWindows(std::shared_ptr<XConnection> x) : x_(std::move(x)) {}
  ~OwnClientWindows() {
    for (xcb_window_t w : windows_) xcb_destroy_window(x_->raw(), w);
    (void)x_->sync(x_->defaultDeadline());
  }
  xcb_window_t add(const std::string& title) {
    const xcb_window_t w = xcb_generate_id(x_->raw());
    xcb_create_window(x_->raw(), XCB_COPY_FROM_PARENT, w, x_->root(), 20, 20, 240, 160, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    retitle(w, title);
    xcb_map_window(x_->raw(), w);
    (void)x_->sync(x_->defaultDeadline());
    windows_.push_back(w);
    return w;
  }
  void retitle(xcb_window_t w, const std::string& title) {
    xcb_change_property(x_->raw(), XCB_PROP_MODE_REPLACE, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        uint32_t(title.size()), title.data());
    (void)x_->sync(x_->defaultDeadline());
  }
  void close(xcb_window_t w) {
    xcb_destroy_window(x_->raw(), w);
    std::erase(windows_, w);
    (void)x_->sync(x_->defaultDeadline());
  }
  const std::vector<xcb_window_t>& windows() const { return windows_; }

 private:
  std::shared_ptr<XConnection> x_;
  std::vector<xcb_window_t> windows_;
};

bool managedNow(uint32_t window) {
  const auto managed = managedWindows();
  return std::find(managed.begin(), managed.end(), window) != managed.end();
}

// Told by the client that made them, an application's windows stand while
// other clients' windows come and go (a short-lived program, a window made,
// renamed and closed, an earlier one raised and moved); they move with their
// own title, place, stacking, a new window of the same client and a closed
// one, and with a desktop switch.
TEST(X11WindowServer, ChangeCountOfOneClientsWindowsStandsWhileOtherClientsWindowsComeAndGo) {
  // Our windows and another client's are managed before the server starts
  // to count: their frames are found at start.
  auto appConnection = connect();
  ASSERT_TRUE(appConnection);
  OwnClientWindows app(appConnection);
  const xcb_window_t first = app.add("First");
  const xcb_window_t second = app.add("Second");
  auto earlier = TestClient::start({"--window", "--title", "Earlier"});
  ASSERT_TRUE(earlier);
  ASSERT_TRUE(waitUntil([&] { return managedNow(first) && managedNow(second); }));
  auto x = connect();
  ASSERT_TRUE(x);
  auto index = std::make_shared<XClientPidIndex>(x);
  X11WindowServer server(x, index);
  ASSERT_TRUE(server.windowListValue());  // watches the client windows, as every list does
  auto settled = [&] { return settledChangeCount(*x, server); };
  const auto quiet = quietChangeCount(*x, server);
  ASSERT_TRUE(quiet.has_value());
  uint64_t taken = *quiet;
  const std::vector<uint32_t> ours = {first, second};
  auto lastOfOurs = [&] { return server.lastChangeOfOwnersOf(ours).value_or(UINT64_MAX); };
  EXPECT_LE(lastOfOurs(), taken);

  {
    SCOPED_TRACE("other clients");
    auto shortLived = TestClient::start({"--window", "--title", "Short-lived"});
    ASSERT_TRUE(shortLived);
    ASSERT_TRUE(server.windowListValue());
    const uint32_t shortLivedWindow = shortLived->window();
    shortLived.reset();
    auto otherConnection = connect();
    ASSERT_TRUE(otherConnection);
    xcb_window_t otherWindow = 0;
    {
      OwnClientWindows other(otherConnection);
      otherWindow = other.add("Other");
      ASSERT_TRUE(waitUntil([&] { return managedNow(otherWindow); }));
      ASSERT_TRUE(server.windowListValue());
      other.retitle(otherWindow, "Other, renamed");
      runTool({"xdotool", "windowmove", std::to_string(otherWindow), "300", "200"});
    }
    ASSERT_TRUE(waitUntil([&] { return !managedNow(shortLivedWindow) && !managedNow(otherWindow); }));
    activate(earlier->window());  // raised above ours, ours lose the focus
    runTool({"xdotool", "windowmove", std::to_string(earlier->window()), "200", "100"});
    EXPECT_GT(settled(), taken) << "the connection heard them";
    EXPECT_LE(lastOfOurs(), taken) << "none of them were ours";
  }

  struct Step {
    const char* what;
    std::function<void()> change;
  };
  xcb_window_t third = 0;
  const std::vector<Step> steps = {
      {"title", [&] { app.retitle(first, "First, renamed"); }},
      {"move",
       [&] {
         runTool({"xdotool", "windowmove", std::to_string(second), "300", "200"});
       }},
      {"raised", [&] { activate(first); }},
      {"new window",
       [&] {
         third = app.add("Third");
         ASSERT_TRUE(waitUntil([&] { return managedNow(third); }));
       }},
      {"closed", [&] { app.close(third); }},
      {"desktop switch",
       [&] {
         runTool({"xdotool", "set_desktop", "1"});
       }},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    taken = settled();
    ASSERT_TRUE(server.windowListValue());
    step.change();
    EXPECT_TRUE(waitUntil([&] { return lastOfOurs() > taken; }));
  }
  runTool({"xdotool", "set_desktop", "0"});
}

}  // namespace
}  // namespace velkor
