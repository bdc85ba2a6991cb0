// Sessions under every kind of profile on the test display: one program with
// five profiles (no filter, current desktop, on screen, visible, current
// display), each on its own shortcut, against window sets users have (one
// window per application; an application with many windows, read after a
// quicker one; maximised and stacked windows; a window that takes no input;
// a dialog over its main window, also under the window lists).
// Pressing a profile's shortcut and letting go reaches the window used before,
// and the session lists the windows of the set; a window the manager never
// makes active comes to the front all the same, and that is no failure. Then
// velkorctl focuses each kind of window (normal, taking no input, taking the
// focus itself, minimized, on every desktop, on the other desktop (the
// listing and the panel's rows tell which live on a desktop not shown, before
// and after that desktop is shown, and an open session's rows follow another
// program's desktop switches and window moves), taking no input beside its
// application's active window, taking no input under a window kept above and
// beside one kept above elsewhere) as far as the manager lets it, and says so
// when it cannot. A window brought forward by velkorctl or chosen in a session
// counts as used in the next session's order, also when it takes no input.
// An application whose window took the id of a window closed just before is
// listed with it.
#include <gtest/gtest.h>
#include <xcb/xcb.h>

#include <signal.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Json.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;

struct Profile {
  const char* filter;
  const char* modifier;  // as xdotool names it
  const char* key;
};

const Profile kProfiles[] = {
    {"all", "alt", "Tab"},       {"currentSpace", "alt", "grave"},    {"onScreen", "ctrl", "Tab"},
    {"visible", "super", "Tab"}, {"currentDisplay", "ctrl", "grave"},
};

// Beside the table: the window list ordered by recent use, and the window
// list in the order of the applications.
const Profile kRecentProfile = {"all", "super", "grave"};
const Profile kListProfile = {"all", "ctrl+super", "Tab"};

// The profiles as the settings file holds them: the modifiers by this
// program's names (Alt is "command", Super "option").
std::string profileSettings() {
  Json list = Json::array();
  for (const auto& p : kProfiles) {
    const std::string modifier = std::string(p.modifier) == "alt"     ? "command"
                                 : std::string(p.modifier) == "super" ? "option"
                                                                      : "control";
    list.push_back({{"id", p.filter},
                    {"modifiers", Json::array({modifier})},
                    {"key", std::string(p.key) == "Tab" ? "tab" : "grave"},
                    {"layout", "default"},
                    {"windowFilter", p.filter}});
  }
  list.push_back({{"id", "recent"},
                  {"modifiers", Json::array({"option"})},
                  {"key", "grave"},
                  {"layout", "windows"},
                  {"sortRecentWindows", true}});
  list.push_back(
      {{"id", "list"}, {"modifiers", Json::array({"control", "option"})}, {"key", "tab"}, {"layout", "windows"}});
  return Json{{"switcherProfiles", list}}.dump();
}

// The windows of one case: its clients, the window the shortcut should reach
// and the titles the session should list.
struct Arranged {
  std::vector<std::unique_ptr<TestClient>> clients;
  std::unique_ptr<TkClient> tk;
  uint32_t previous = 0;
  // The window the list ordered by recent use reaches; 0: the set is not run
  // under the window lists.
  uint32_t previousByRecency = 0;
  bool previousTakesNoInput = false;
  std::vector<std::string> titles;
};

using Arrange = bool (*)(Arranged&);

// One client (application) with windows of these titles, each at its own
// spot or all at `stacked`.
TestClient* addApplication(Arranged& a, const std::string& cls, const std::vector<std::string>& titles, int x,
                           const std::vector<std::string>& extra = {}, bool stacked = false) {
  std::vector<std::string> args;
  for (size_t i = 0; i < titles.size(); ++i) {
    const int offset = stacked ? 0 : static_cast<int>(i) * 24;
    args.insert(args.end(), {"--window", "--title", titles[i], "--class", cls, "--geometry",
                             std::to_string(x + offset) + "," + std::to_string(60 + offset) + ",420,300"});
    args.insert(args.end(), extra.begin(), extra.end());
    a.titles.push_back(titles[i]);
  }
  auto client = TestClient::start(args);
  if (!client || client->windows().size() != titles.size()) {
    ADD_FAILURE() << cls << " did not start";
    return nullptr;
  }
  a.clients.push_back(std::move(client));
  return a.clients.back().get();
}

bool activateAll(const std::vector<uint32_t>& windows) {
  for (uint32_t w : windows)
    if (!activate(w)) {
      ADD_FAILURE() << "the window manager did not activate " << w;
      return false;
    }
  return true;
}

// Cedar, then Birch, then Ash in front: Birch is the one used before.
bool oneWindowPerApplication(Arranged& a) {
  auto* cedar = addApplication(a, "cedar.Cedar", {"Cedar"}, 700);
  auto* birch = addApplication(a, "birch.Birch", {"Birch"}, 380);
  auto* ash = addApplication(a, "ash.Ash", {"Ash"}, 60);
  if (!cedar || !birch || !ash) return false;
  a.previous = birch->window();
  return activateAll({cedar->window(), birch->window(), ash->window()});
}

// Many (eight windows) used before Single (one window) in front: Single's
// rows are read first, Many's take longer.
bool manyWindowsReadSlowly(Arranged& a) {
  std::vector<std::string> titles;
  for (int i = 0; i < 8; ++i) titles.push_back("Many " + std::to_string(i));
  auto* many = addApplication(a, "many.Many", titles, 420);
  auto* single = addApplication(a, "single.Single", {"Single"}, 40);
  if (!many || !single) return false;
  a.previous = many->window(4);
  return activateAll({a.previous, single->window()});
}

// Twin's two windows maximised (one frame), Stack's three at one spot, Front
// in front; Twin's second window was used before.
bool maximisedAndStacked(Arranged& a) {
  auto* stack = addApplication(a, "stack.Stack", {"Stack 1", "Stack 2", "Stack 3"}, 500, {}, true);
  auto* twin = addApplication(a, "twin.Twin", {"Twin 1", "Twin 2"}, 200);
  auto* front = addApplication(a, "front.Front", {"Front"}, 60);
  if (!stack || !twin || !front) return false;
  for (uint32_t w : twin->windows()) {
    runTool({"wmctrl", "-i", "-r", std::to_string(w), "-b", "add,maximized_vert,maximized_horz"});
    if (!waitUntil([w] { return stateHas(w, "_NET_WM_STATE_MAXIMIZED_HORZ"); })) {
      ADD_FAILURE() << "the window manager did not maximise " << w;
      return false;
    }
  }
  a.previous = twin->window(1);
  return activateAll({stack->window(2), twin->window(1), front->window()});
}

// Clock takes no input (as xclock): the manager raises it but never makes it
// active, and the window in front keeps the focus. Paper is in front; Clock is
// the other application.
bool windowTakingNoInput(Arranged& a) {
  auto* clock = addApplication(a, "clock.Clock", {"Clock"}, 600, {"--no-input"});
  auto* paper = addApplication(a, "paper.Paper", {"Paper"}, 60);
  if (!clock || !paper) return false;
  a.previous = clock->window();
  a.previousTakesNoInput = true;
  return activateAll({paper->window()});
}

// Elm used before a main window, then the main window's dialog (kept over
// it: a Tk one, or one of the test client) in front. The window list ordered
// by recent use reaches the main window; every other session, the window list
// in the order of the applications too, starts on the application used
// before, Elm.
bool dialogOverItsMainWindow(Arranged& a, bool tk) {
  auto* elm = addApplication(a, "elm.Elm", {"Elm"}, 600);
  if (!elm) return false;
  uint32_t main = 0, dialog = 0;
  if (tk) {
    a.tk = TkClient::startPython(
        "import tkinter as tk\nr = tk.Tk()\nr.title('Tk main')\nr.geometry('420x300+40+60')\n"
        "d = tk.Toplevel(r)\nd.title('Tk dialog')\nd.geometry('260x140+80+120')\n"
        "d.transient(r)\nr.mainloop()\n",
        {"Tk main", "Tk dialog"});
    if (!a.tk) {
      ADD_FAILURE() << "the Tk program did not start";
      return false;
    }
    main = a.tk->window("Tk main");
    dialog = a.tk->window("Tk dialog");
    a.titles.insert(a.titles.end(), {"Tk main", "Tk dialog"});
  } else {
    auto plain = TestClient::start({"--window", "--title", "Main", "--class", "plain.Plain", "--geometry",
                                    "40,60,420,300", "--window", "--title", "Dialog", "--class", "plain.Plain",
                                    "--geometry", "80,120,260,140", "--type", "dialog", "--transient-for", "0"});
    if (!plain || plain->windows().size() != 2u) {
      ADD_FAILURE() << "the dialog's program did not start";
      return false;
    }
    main = plain->window(0);
    dialog = plain->window(1);
    a.clients.push_back(std::move(plain));
    a.titles.insert(a.titles.end(), {"Main", "Dialog"});
  }
  a.previous = elm->window();
  a.previousByRecency = main;
  return activateAll({elm->window(), main, dialog});
}

struct WindowSet {
  const char* name;
  Arrange arrange;
  bool inWindowLists = false;  // also run under the two window lists
};

const WindowSet kWindowSets[] = {
    {"OneWindowPerApplication", oneWindowPerApplication},
    {"ManyWindowsReadSlowly", manyWindowsReadSlowly},
    {"MaximisedAndStacked", maximisedAndStacked},
    {"WindowTakingNoInput", windowTakingNoInput},
    {"TkDialogOverItsMainWindow", [](Arranged& a) { return dialogOverItsMainWindow(a, true); }, true},
    {"DialogOverItsMainWindow", [](Arranged& a) { return dialogOverItsMainWindow(a, false); }, true},
};

// The titles of a logged row list, in the order logged.
std::vector<std::string> splitRows(const std::string& line) {
  std::vector<std::string> titles;
  for (size_t from = 0; from <= line.size();) {
    const auto bar = line.find(" | ", from);
    titles.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 3;
  }
  return titles;
}

// The titles of the last list the program completed ("Velkor session: rows
// a | b (n unknown)"), sorted, and the unknown count.
std::pair<std::vector<std::string>, std::string> lastRows(const std::string& errors) {
  const std::string marker = "Velkor session: rows ";
  const auto at = errors.rfind(marker);
  if (at == std::string::npos) return {};
  const auto end = errors.find('\n', at);
  std::string line = errors.substr(at + marker.size(), end - at - marker.size());
  const auto open = line.rfind(" (");
  const std::string unknown = open == std::string::npos ? "" : line.substr(open + 2);
  line = line.substr(0, open);
  std::vector<std::string> titles = splitRows(line);
  std::sort(titles.begin(), titles.end());
  return {titles, unknown};
}

// The titles of the last list the program completed, in its order.
std::vector<std::string> orderedRows(const std::string& errors) {
  const std::string marker = "Velkor session: rows ";
  const auto at = errors.rfind(marker);
  if (at == std::string::npos) return {};
  std::string line = errors.substr(at + marker.size(), errors.find('\n', at) - at - marker.size());
  line = line.substr(0, line.rfind(" ("));
  return splitRows(line);
}

// The rows of the last panel the program drew ("Velkor panel: rows a / b |
// c / d"), each as its texts.
std::vector<std::string> lastPanelRows(const std::string& errors) {
  const std::string marker = "Velkor panel: rows ";
  const auto at = errors.rfind(marker);
  if (at == std::string::npos) return {};
  return splitRows(errors.substr(at + marker.size(), errors.find('\n', at) - at - marker.size()));
}

// Whether the drawn row of the window titled `title` says it lives on
// another desktop; none when no row has that title.
std::optional<bool> markedElsewhere(const std::vector<std::string>& rows, const std::string& title) {
  for (const auto& row : rows)
    if (row.rfind(title + " / ", 0) == 0) return row.find(" \u00B7 Another desktop") != std::string::npos;
  return std::nullopt;
}

const std::string kNotFrontToast = "Velkor toast: Couldn\u2019t make the selected application active.\n";

const std::string kAnyToast = "Velkor toast: ";

// How many times the program's standard error so far holds `line`.
size_t toldCount(const std::string& errors, const std::string& line) {
  size_t count = 0;
  for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++count;
  return count;
}

// True when `window` stands above every other window of the arrangement in
// the manager's stacking list: what the user sees in front.
// Where the manager's frame of `window` stands on the root, decorations included.
std::optional<Rect> frameOf(uint32_t window) {
  auto x = connect();
  const uint32_t frame = topLevelOf(window);
  if (!x || !frame) return std::nullopt;
  xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(x->raw(), xcb_get_geometry(x->raw(), frame), nullptr);
  if (!g) return std::nullopt;
  const double border = g->border_width;
  const Rect r{{g->x * 1.0, g->y * 1.0}, {g->width + 2 * border, g->height + 2 * border}};
  std::free(g);
  return r;
}

// `besides`, when given, is left out (a window kept above elsewhere).
bool onTopOf(const std::vector<std::unique_ptr<TestClient>>& clients, uint32_t window, uint32_t besides = 0) {
  const int place = stackingPlace(window);
  if (place < 0) return false;
  for (const auto& client : clients)
    for (uint32_t other : client->windows())
      if (other != window && other != besides && stackingPlace(other) > place) return false;
  return true;
}

// One case: the set's windows, the profile's shortcut pressed and let go.
void runCase(SwivaneProcess& swivane, const Profile& profile, const WindowSet& set, bool byRecency = false) {
  Arranged a;
  ASSERT_TRUE(set.arrange(a));
  if (byRecency) a.previous = a.previousByRecency;
  const uint32_t front = activeWindow();
  // The program has seen every window and activation before the shortcut.
  ASSERT_TRUE(swivane.sync());
  const size_t seen = swivane.completedSessions();
  const size_t told = toldCount(swivane.errors(), kAnyToast);

  // Held until the list is complete (an unfiltered session that is let go at
  // once commits before its list completes), then let go.
  holdAndPress(profile.modifier, profile.key);
  const bool completed = swivane.waitSessionComplete(seen);
  releaseKey(profile.modifier);
  ASSERT_TRUE(completed) << "no list completed; " << swivane.errors();
  auto [rows, unknown] = lastRows(swivane.errors());
  auto expected = a.titles;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(rows, expected);
  EXPECT_EQ(unknown, "0 unknown)");

  if (a.previousTakesNoInput) {
    // Raised on top of the others; the focus cannot follow it and stays with
    // the window in front. That is the switch done: nothing says it failed.
    EXPECT_TRUE(waitUntil([&] { return onTopOf(a.clients, a.previous); }, 3000ms)) << "the window was not raised";
    EXPECT_FALSE(stateHas(a.previous, "_NET_WM_STATE_HIDDEN"));
    EXPECT_EQ(activeWindow(), front);
    EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(front));
    // A failure is told within a second of the switch (three looks, 0.2 s
    // apart); none may come.
    EXPECT_EQ(toldCount(swivane.errorsUntilCount(kAnyToast, told + 1, 1500ms), kAnyToast), told)
        << "a toast said the switch failed";
  } else {
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == a.previous; }, 3000ms))
        << "the active window is " << activeWindow() << ", not " << a.previous << " (front was " << front << ")";
  }
  ASSERT_TRUE(swivane.sync());
  EXPECT_TRUE(mappedOverrideRedirectWindowsOf(swivane.pid()).empty()) << "the panel (or a toast) stayed";
}

// The kinds of window a user may name to velkorctl's focus, each with Paper
// in front (or the window's own application's other window, Easel). A window
// the manager makes active is focused; one that takes no input is raised and
// the window in front keeps the focus, which is the manager's rule and no
// failure, also beside a window kept above elsewhere on the screen. Only a
// window that stays under another (one kept above the rest, over it) is told
// as not confirmed, on the screen too.
struct FocusKind {
  const char* name;
  std::vector<std::string> options;  // the test client's, for the window
  bool minimized;
  bool otherDesktop;
  bool easelInFront;
  bool pinnedAbove;       // Pin, kept above the others, overlaps it
  bool pinApart = false;  // Apart, kept above the others, below it on the screen
  bool sticky = false;    // on every desktop
};

bool takesNoInput(const FocusKind& kind) {
  const auto& o = kind.options;
  return std::find(o.begin(), o.end(), "--no-input") != o.end() &&
         std::find(o.begin(), o.end(), "--take-focus") == o.end();
}

const FocusKind kFocusKinds[] = {
    {"normal", {}, false, false, false, false},
    {"no input", {"--no-input"}, false, false, false, false},
    {"no input, takes the focus itself", {"--no-input", "--take-focus"}, false, false, false, false},
    {"minimized", {}, true, false, false, false},
    {"minimized, no input", {"--no-input"}, true, false, false, false},
    {"on every desktop", {}, false, false, false, false, false, true},
    {"on the other desktop", {}, false, true, false, false},
    {"no input, its application in front", {"--no-input"}, false, false, true, false},
    {"no input, under a window kept above", {"--no-input"}, false, false, false, true},
    {"no input, a window kept above apart", {"--no-input"}, false, false, false, false, true},
};

// While a session of the window list is open, another program shows the
// other desktop and moves `window` (on it) away and back: each time the
// panel's rows are marked again as the desktops now stand. Then desktop 0 is
// shown again and `front` made active, as before.
void followDesktopsDuringASession(SwivaneProcess& swivane, uint32_t window, uint32_t front) {
  const std::string marker = "Velkor panel: rows ";
  const std::string title = "on the other desktop";
  ASSERT_TRUE(swivane.sync());
  const size_t seen = swivane.completedSessions();
  const size_t drawn = toldCount(swivane.errors(), marker);
  holdAndPress(kRecentProfile.modifier, kRecentProfile.key);
  const bool completed = swivane.waitSessionComplete(seen);
  std::vector<std::string> rows = lastPanelRows(swivane.errorsUntilCount(marker, drawn + 1, 5000ms));
  // Until the drawn rows mark the window (elsewhere) and Paper as given.
  auto until = [&](bool windowElsewhere, bool paperElsewhere) {
    return waitUntil(
        [&] {
          rows = lastPanelRows(swivane.errorsUntilCount(marker, toldCount(swivane.errors(), marker) + 1, 200ms));
          return markedElsewhere(rows, title) == windowElsewhere && markedElsewhere(rows, "Paper") == paperElsewhere &&
                 markedElsewhere(rows, "on every desktop") == false;
        },
        5000ms);
  };
  struct Step {
    const char* what;
    std::vector<std::string> command;
    bool windowElsewhere, paperElsewhere;
  };
  const std::string id = std::to_string(window);
  const Step steps[] = {
      {"as the session opened", {}, true, false},
      {"the other desktop shown", {"wmctrl", "-s", "1"}, false, true},
      {"the window moved to the desktop not shown", {"wmctrl", "-i", "-r", id, "-t", "0"}, true, true},
      {"the window moved back to the desktop shown", {"wmctrl", "-i", "-r", id, "-t", "1"}, false, true},
      {"the first desktop shown again", {"wmctrl", "-s", "0"}, true, false},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    if (!step.command.empty()) runTool(step.command);
    EXPECT_TRUE(completed && until(step.windowElsewhere, step.paperElsewhere)) << ::testing::PrintToString(rows);
  }
  pressKey("Escape");
  releaseKey(kRecentProfile.modifier);
  ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
  ASSERT_TRUE(waitUntil([&] { return desktopOf(window) == 1; }));
  ASSERT_TRUE(activate(front));
  ASSERT_TRUE(swivane.sync());
  (void)swivane.completedSessions();
}

void focusEachKindOfWindow(SwivaneProcess& swivane) {
  auto velkorctl = [&](const std::vector<std::string>& args) -> std::optional<ChildOutput> {
    SpawnOptions options;
    options.argv = {VELKORCTL};
    options.argv.insert(options.argv.end(), args.begin(), args.end());
    options.environment = environmentWith({"XDG_DATA_HOME=" + (swivane.home() / "data").string()});
    auto child = ChildProcess::spawn(options);
    if (!child) return std::nullopt;
    CommunicateOptions limits;
    limits.timeout = 20s;
    auto out = child->communicate({}, limits);
    if (!out) return std::nullopt;
    return out.value();
  };
  // The listing follows new windows in its own time: asked again until it
  // has the window.
  auto entryOf = [&](uint32_t window) {
    Json found;
    std::string listing;
    waitUntil(
        [&] {
          auto list = velkorctl({"list"});
          if (!list || !list->status.success()) return false;
          listing = list->standardOutput;
          const Json listed = Json::parse(listing, nullptr, false);
          if (!listed.is_object() || !listed.contains("windows")) return false;
          for (const auto& entry : listed["windows"])
            if (entry["windowIdentifier"] == window) found = entry;
          return found.is_object();
        },
        5000ms);
    EXPECT_TRUE(found.is_object()) << listing;
    return found;
  };
  auto tokenOf = [&](uint32_t window) {
    const Json entry = entryOf(window);
    return entry.is_object() ? entry["id"].get<std::string>() : std::string();
  };
  // The rows the panel draws in a session of the window list, which is
  // then cancelled.
  auto drawnRows = [&]() -> std::vector<std::string> {
    const std::string marker = "Velkor panel: rows ";
    if (!swivane.sync()) return {};
    const size_t seen = swivane.completedSessions();
    const size_t drawn = toldCount(swivane.errors(), marker);
    holdAndPress(kRecentProfile.modifier, kRecentProfile.key);
    const bool completed = swivane.waitSessionComplete(seen);
    const std::string errors = swivane.errorsUntilCount(marker, drawn + 1, 5000ms);
    pressKey("Escape");
    releaseKey(kRecentProfile.modifier);
    EXPECT_TRUE(completed && toldCount(errors, marker) > drawn) << errors;
    return lastPanelRows(errors);
  };
  Arranged a;
  auto* paper = addApplication(a, "paper.Paper", {"Paper"}, 60);
  ASSERT_TRUE(paper);
  uint32_t noInput = 0, everyDesktop = 0;
  for (const FocusKind& kind : kFocusKinds) {
    SCOPED_TRACE(kind.name);
    const std::string cls = "kind.Kind" + std::to_string(a.clients.size());
    uint32_t window = 0, front = paper->window();
    if (kind.easelInFront) {
      std::vector<std::string> args = {"--window",       "--title",       "Easel",   "--class", cls,       "--geometry",
                                       "300,80,420,300", "--window",      "--title", kind.name, "--class", cls,
                                       "--geometry",     "500,60,420,300"};
      args.insert(args.end(), kind.options.begin(), kind.options.end());
      a.clients.push_back(TestClient::start(args));
      ASSERT_TRUE(a.clients.back() && a.clients.back()->windows().size() == 2u);
      front = a.clients.back()->window(0);
      window = a.clients.back()->window(1);
    } else {
      auto* target = addApplication(a, cls, {kind.name}, 500, kind.options);
      ASSERT_TRUE(target);
      window = target->window();
    }
    if (takesNoInput(kind) && !kind.minimized && !kind.easelInFront && !kind.pinnedAbove && !noInput) noInput = window;
    uint32_t pin = 0;
    if (kind.pinnedAbove || kind.pinApart) {
      if (kind.pinnedAbove) {
        auto* pinned = addApplication(a, "pin.Pin", {"Pin"}, 520);
        ASSERT_TRUE(pinned);
        pin = pinned->window();
      } else {
        // Under the window's 300 rows (from y 60) and its frame: no pixel shared.
        a.clients.push_back(TestClient::start(
            {"--window", "--title", "Apart", "--class", "apart.Apart", "--geometry", "500,460,420,300"}));
        ASSERT_TRUE(a.clients.back() && a.clients.back()->windows().size() == 1u);
        pin = a.clients.back()->window();
      }
      runTool({"wmctrl", "-i", "-r", std::to_string(pin), "-b", "add,above"});
      ASSERT_TRUE(waitUntil([&] { return stateHas(pin, "_NET_WM_STATE_ABOVE"); }));
    }
    if (kind.minimized) ASSERT_TRUE(minimize(window));
    if (kind.otherDesktop) {
      // Listed on this desktop first, then moved: the next session must not
      // answer from what this one read.
      const auto here = drawnRows();
      EXPECT_EQ(markedElsewhere(here, kind.name), false) << ::testing::PrintToString(here);
      runTool({"wmctrl", "-i", "-r", std::to_string(window), "-t", "1"});
      ASSERT_TRUE(waitUntil([&] { return desktopOf(window) == 1; }));
    }
    if (kind.sticky) {
      runTool({"xdotool", "set_desktop_for_window", std::to_string(window), "-1"});
      ASSERT_TRUE(
          waitUntil([&] { return cardinalProperty(window, "_NET_WM_DESKTOP") == std::vector<uint32_t>{0xFFFFFFFF}; }));
      everyDesktop = window;
    }
    ASSERT_TRUE(activate(front));
    ASSERT_TRUE(swivane.sync());
    (void)swivane.completedSessions();  // takes in all it has written
    const size_t told = toldCount(swivane.errors(), kAnyToast);
    const size_t toldNotFront = toldCount(swivane.errors(), kNotFrontToast);

    if (kind.otherDesktop) {
      // The panel tells the user which rows live on a desktop not shown.
      ASSERT_NE(everyDesktop, 0u);
      const auto rows = drawnRows();
      EXPECT_EQ(markedElsewhere(rows, kind.name), true) << ::testing::PrintToString(rows);
      EXPECT_EQ(markedElsewhere(rows, "Paper"), false) << ::testing::PrintToString(rows);
      EXPECT_EQ(markedElsewhere(rows, "on every desktop"), false) << ::testing::PrintToString(rows);
      ASSERT_NO_FATAL_FAILURE(followDesktopsDuringASession(swivane, window, front));
    }
    // Scripts read where the window lives: on a desktop not shown, or not.
    const Json entry = entryOf(window);
    ASSERT_TRUE(entry.is_object());
    EXPECT_EQ(entry["otherDesktop"], kind.otherDesktop);
    const std::string token = entry["id"].get<std::string>();
    ASSERT_FALSE(token.empty());
    auto focus = velkorctl({"focus", token});
    ASSERT_TRUE(focus);
    // The keyboard goes where the manager puts it: to the window, unless it
    // takes no input; then it stays with the window that had it.
    const uint32_t focused = takesNoInput(kind) ? front : window;
    if (!kind.pinnedAbove) {
      EXPECT_TRUE(focus->status.success()) << focus->standardError;
      EXPECT_EQ(focus->standardOutput, "{\n  \"status\": \"focused\"\n}\n");
      EXPECT_EQ(focus->standardError, "");
      EXPECT_EQ(activeWindow(), focused);
      EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(focused));
      EXPECT_EQ(currentDesktop(), kind.otherDesktop ? 1u : 0u);
      EXPECT_TRUE(onTopOf(a.clients, window, kind.pinApart ? pin : 0)) << "not in front";
      if (kind.pinApart) {
        EXPECT_GT(stackingPlace(pin), stackingPlace(window)) << "the window kept above stays above";
        const auto shown = frameOf(window), apart = frameOf(pin);
        ASSERT_TRUE(shown && apart);
        EXPECT_TRUE(shown->intersection(*apart).isEmpty()) << "the two overlap";
      }
      // The outcome was known before velkorctl's answer; its toast, had there
      // been one, too.
      ASSERT_TRUE(swivane.sync());
      (void)swivane.completedSessions();
      EXPECT_EQ(toldCount(swivane.errors(), kAnyToast), told) << "a toast was told";
    } else {
      EXPECT_EQ(focus->status, ExitStatus::exited(1));
      EXPECT_EQ(focus->standardOutput, "");
      EXPECT_EQ(focus->standardError, "velkorctl: Could not confirm that the selected window came forward.\n");
      EXPECT_EQ(activeWindow(), front);
      EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(front));
      EXPECT_TRUE(stackedAbove(window, front)) << "raised up to the window kept above";
      EXPECT_GT(stackingPlace(pin), stackingPlace(window));
      const std::string errors = swivane.errorsUntilCount(kAnyToast, told + 1, 3000ms);
      EXPECT_EQ(toldCount(errors, kAnyToast), told + 1);
      EXPECT_EQ(toldCount(errors, kNotFrontToast), toldNotFront + 1);
    }
    if (pin) {
      // Pin keeps to the others' layer from here on.
      runTool({"wmctrl", "-i", "-r", std::to_string(pin), "-b", "remove,above"});
      ASSERT_TRUE(waitUntil([&] { return !stateHas(pin, "_NET_WM_STATE_ABOVE"); }));
    }
    EXPECT_FALSE(stateHas(window, "_NET_WM_STATE_HIDDEN")) << "still minimized";
    if (kind.otherDesktop) {
      // Now its desktop is shown, and the first one is elsewhere; the window
      // on every desktop is here as on any.
      EXPECT_EQ(entryOf(window)["otherDesktop"], false);
      EXPECT_EQ(entryOf(paper->window())["otherDesktop"], true);
      ASSERT_NE(everyDesktop, 0u);
      EXPECT_EQ(entryOf(everyDesktop)["otherDesktop"], false);
      const auto rows = drawnRows();
      EXPECT_EQ(markedElsewhere(rows, kind.name), false) << ::testing::PrintToString(rows);
      EXPECT_EQ(markedElsewhere(rows, "Paper"), true) << ::testing::PrintToString(rows);
      EXPECT_EQ(markedElsewhere(rows, "on every desktop"), false) << ::testing::PrintToString(rows);
      runTool({"wmctrl", "-s", "0"});
      ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
    }
  }

  // A window that came forward is used, though the focus stayed with Paper:
  // the session that orders windows by recent use starts with it.
  ASSERT_TRUE(activate(paper->window()));
  const std::string token = tokenOf(noInput);
  ASSERT_FALSE(token.empty());
  auto focus = velkorctl({"focus", token});
  ASSERT_TRUE(focus);
  EXPECT_TRUE(focus->status.success()) << focus->standardError;
  ASSERT_TRUE(swivane.sync());
  const size_t seen = swivane.completedSessions();
  holdAndPress(kRecentProfile.modifier, kRecentProfile.key);
  const bool completed = swivane.waitSessionComplete(seen);
  pressKey("Escape");
  releaseKey(kRecentProfile.modifier);
  ASSERT_TRUE(completed) << swivane.errors();
  const std::string& errors = swivane.errors();
  const std::string marker = "Velkor session: rows ";
  const auto at = errors.rfind(marker);
  ASSERT_NE(at, std::string::npos);
  EXPECT_EQ(errors.substr(at + marker.size(), 11), "no input | ") << errors.substr(at, 200);

  // So in the recent order of applications the next session starts with,
  // brought forward by velkorctl or chosen in a session: a window that took
  // the focus comes first, one that takes no input right after the window
  // that kept the focus. Other was used after it, Paper last.
  struct UseKind {
    const char* name;
    std::vector<std::string> options;
    bool takesTheFocus;
    bool bySession;  // else by velkorctl
  };
  const UseKind useKinds[] = {
      {"normal", {}, true, false},
      {"no input", {"--no-input"}, false, false},
      {"no input, takes the focus itself", {"--no-input", "--take-focus"}, true, false},
      {"normal, chosen", {}, true, true},
      {"no input, chosen", {"--no-input"}, false, true},
      {"no input, takes the focus itself, chosen", {"--no-input", "--take-focus"}, true, true},
  };
  const Profile& plain = kProfiles[0];
  // Opens a session and waits for its complete list; the modifier stays held.
  auto listedRows = [&]() -> std::vector<std::string> {
    if (!swivane.sync()) return {};
    const size_t before = swivane.completedSessions();
    holdAndPress(plain.modifier, plain.key);
    if (!swivane.waitSessionComplete(before)) return {};
    return orderedRows(swivane.errors());
  };
  for (const UseKind& kind : useKinds) {
    SCOPED_TRACE(std::string("used: ") + kind.name);
    const std::string n = std::to_string(a.clients.size());
    const std::string title = std::string("Used ") + kind.name;
    auto* used = addApplication(a, "used.Used" + n, {title}, 540, kind.options);
    auto* other = addApplication(a, "other.Other" + n, {"Other " + n}, 580);
    ASSERT_TRUE(used && other);
    ASSERT_TRUE(activate(other->window()));
    ASSERT_TRUE(activate(paper->window()));
    if (kind.bySession) {
      const auto rows = listedRows();
      const auto at = std::find(rows.begin(), rows.end(), title);
      const bool found = at != rows.end() && at != rows.begin();
      // The session opens on the second row.
      for (auto row = rows.begin() + 2; found && row <= at; ++row) pressKey("Tab");
      if (!found) pressKey("Escape");
      releaseKey(plain.modifier);
      ASSERT_TRUE(found) << ::testing::PrintToString(rows) << swivane.errors();
      EXPECT_TRUE(waitUntil([&] { return onTopOf(a.clients, used->window()); }, 3000ms)) << "not brought forward";
      // Its outcome is decided within a second (three looks, 0.2 s apart),
      // and a failure would be told.
      const size_t told = toldCount(swivane.errors(), kAnyToast);
      EXPECT_EQ(toldCount(swivane.errorsUntilCount(kAnyToast, told + 1, 1500ms), kAnyToast), told);
    } else {
      const std::string usedToken = tokenOf(used->window());
      ASSERT_FALSE(usedToken.empty());
      auto brought = velkorctl({"focus", usedToken});
      ASSERT_TRUE(brought);
      EXPECT_TRUE(brought->status.success()) << brought->standardError;
    }
    const auto rows = listedRows();
    pressKey("Escape");
    releaseKey(plain.modifier);
    ASSERT_GE(rows.size(), 3u) << swivane.errors();
    const std::vector<std::string> firstTwo(rows.begin(), rows.begin() + 2);
    const std::vector<std::string> expected =
        kind.takesTheFocus ? std::vector<std::string>{title, "Paper"} : std::vector<std::string>{"Paper", title};
    EXPECT_EQ(firstTwo, expected) << "rows: " << ::testing::PrintToString(rows);
  }
}

// X hands a closed client's window ids on to the next client. While the
// program is stopped one application closes and the next one takes the id of
// its window: once the program runs again, the session lists the new
// application with that window.
void aTakenOverWindowIdNamesTheNewApplication(SwivaneProcess& swivane) {
  Arranged a;
  auto* paper = addApplication(a, "paper.Paper", {"Paper"}, 60);
  auto rowan =
      TestClient::start({"--window", "--title", "Rowan", "--class", "rowan.Rowan", "--geometry", "500,60,420,300"});
  ASSERT_TRUE(paper && rowan);
  const uint32_t id = rowan->window();
  ASSERT_TRUE(activateAll({id, paper->window()}));
  ASSERT_TRUE(swivane.sync());
  ASSERT_EQ(::kill(swivane.pid(), SIGSTOP), 0);
  rowan.reset();
  const bool closed = waitUntil([&] { return stackingPlace(id) < 0; }, 3000ms);
  auto willow =
      TestClient::start({"--window", "--title", "Willow", "--class", "willow.Willow", "--geometry", "500,60,420,300"});
  ::kill(swivane.pid(), SIGCONT);
  ASSERT_TRUE(closed && willow);
  ASSERT_EQ(willow->window(), id) << "the id was not handed on; nothing to look at";
  ASSERT_TRUE(activateAll({id, paper->window()}));
  ASSERT_TRUE(swivane.sync());
  const size_t seen = swivane.completedSessions();
  holdAndPress(kListProfile.modifier, kListProfile.key);
  const bool completed = swivane.waitSessionComplete(seen);
  releaseKey(kListProfile.modifier);
  ASSERT_TRUE(completed) << swivane.errors();
  EXPECT_EQ(orderedRows(swivane.errors()), (std::vector<std::string>{"Paper", "Willow"})) << swivane.errors();
  EXPECT_TRUE(waitUntil([&] { return activeWindow() == id; }, 3000ms));
}

// One program and one display for the whole table: a start costs more than
// all of its sessions together, so the cases run in turn inside one test.
TEST(SwivaneProfiles, EachProfileReachesThePreviousWindowAndListsEachWindowSet) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(profileSettings());
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.waitReady(1000ms)) << swivane.errors();
  for (const auto& set : kWindowSets) {
    for (const auto& profile : kProfiles) {
      SCOPED_TRACE(std::string(set.name) + " under " + profile.filter);
      runCase(swivane, profile, set);
    }
    if (!set.inWindowLists) continue;
    {
      SCOPED_TRACE(std::string(set.name) + " under the window list");
      runCase(swivane, kListProfile, set);
    }
    SCOPED_TRACE(std::string(set.name) + " under the window list ordered by recent use");
    runCase(swivane, kRecentProfile, set, true);
  }

  ASSERT_NO_FATAL_FAILURE(aTakenOverWindowIdNamesTheNewApplication(swivane));
  ASSERT_NO_FATAL_FAILURE(focusEachKindOfWindow(swivane));
}

}  // namespace
}  // namespace velkor
