// Sessions under every kind of profile on the test display: one program with
// five profiles (no filter, current desktop, on screen, visible, current
// display), each on its own shortcut, against window sets users have (one
// window per application; an application with many windows, read after a
// quicker one; maximised and stacked windows; a window that takes no input).
// Pressing a profile's shortcut and letting go reaches the window used before,
// and the session lists the windows of the set; a window the manager never
// makes active is told as not reached. Then velkorctl focuses each kind of
// window (normal, taking no input, taking the focus itself, minimized, on the
// other desktop, taking no input beside its application's active window) as
// far as the manager lets it, and says so when it cannot.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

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

// Beside the table: the window list ordered by recent use.
const Profile kRecentProfile = {"all", "super", "grave"};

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
  return Json{{"switcherProfiles", list}}.dump();
}

// The windows of one case: its clients, the window the shortcut should reach
// and the titles the session should list.
struct Arrangement {
  std::vector<std::unique_ptr<TestClient>> clients;
  uint32_t previous = 0;
  bool previousTakesNoInput = false;
  std::vector<std::string> titles;
};

using Arrange = bool (*)(Arrangement&);

// One client (application) with windows of these titles, each at its own
// spot or all at `stacked`.
TestClient* addApplication(Arrangement& a, const std::string& cls, const std::vector<std::string>& titles, int x,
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
bool oneWindowPerApplication(Arrangement& a) {
  auto* cedar = addApplication(a, "cedar.Cedar", {"Cedar"}, 700);
  auto* birch = addApplication(a, "birch.Birch", {"Birch"}, 380);
  auto* ash = addApplication(a, "ash.Ash", {"Ash"}, 60);
  if (!cedar || !birch || !ash) return false;
  a.previous = birch->window();
  return activateAll({cedar->window(), birch->window(), ash->window()});
}

// Many (eight windows) used before Single (one window) in front: Single's
// rows are read first, Many's take longer.
bool manyWindowsReadSlowly(Arrangement& a) {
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
bool maximisedAndStacked(Arrangement& a) {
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

// Clock takes no input (as xclock): the manager never makes it active, so a
// switch to it is told as failed. Paper is in front; Clock is the other
// application.
bool windowTakingNoInput(Arrangement& a) {
  auto* clock = addApplication(a, "clock.Clock", {"Clock"}, 600, {"--no-input"});
  auto* paper = addApplication(a, "paper.Paper", {"Paper"}, 60);
  if (!clock || !paper) return false;
  a.previous = clock->window();
  a.previousTakesNoInput = true;
  return activateAll({paper->window()});
}

struct WindowSet {
  const char* name;
  Arrange arrange;
};

const WindowSet kWindowSets[] = {
    {"OneWindowPerApplication", oneWindowPerApplication},
    {"ManyWindowsReadSlowly", manyWindowsReadSlowly},
    {"MaximisedAndStacked", maximisedAndStacked},
    {"WindowTakingNoInput", windowTakingNoInput},
};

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
  std::vector<std::string> titles;
  for (size_t from = 0; from <= line.size();) {
    const auto bar = line.find(" | ", from);
    titles.push_back(line.substr(from, bar == std::string::npos ? std::string::npos : bar - from));
    if (bar == std::string::npos) break;
    from = bar + 3;
  }
  std::sort(titles.begin(), titles.end());
  return {titles, unknown};
}

const std::string kNotFrontToast = "Velkor toast: Couldn\u2019t make the selected application active.\n";
const std::string kUnconfirmedToast = "Velkor toast: Couldn\u2019t confirm that the selected window opened.\n";

// How many times the program's standard error so far holds `line`.
size_t toldCount(const std::string& errors, const std::string& line) {
  size_t count = 0;
  for (size_t at = errors.find(line); at != std::string::npos; at = errors.find(line, at + 1)) ++count;
  return count;
}

// One case: the set's windows, the profile's shortcut pressed and let go.
void runCase(SwivaneProcess& swivane, const Profile& profile, const WindowSet& set) {
  Arrangement a;
  ASSERT_TRUE(set.arrange(a));
  const uint32_t front = activeWindow();
  // The program has seen every window and activation before the shortcut.
  ASSERT_TRUE(swivane.sync());
  const size_t seen = swivane.completedSessions();
  const size_t told = toldCount(swivane.errors(), kNotFrontToast);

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
    // Raised on top of the others, but the focus cannot follow it: the switch
    // is told as failed, and the window in front keeps the focus.
    EXPECT_TRUE(waitUntil([&] { return stackedAbove(a.previous, front); }, 3000ms)) << "the window was not raised";
    EXPECT_EQ(toldCount(swivane.errorsUntilCount(kNotFrontToast, told + 1, 3000ms), kNotFrontToast), told + 1)
        << "no toast said the switch failed";
    EXPECT_EQ(activeWindow(), front);
    EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(front));
  } else {
    EXPECT_TRUE(waitUntil([&] { return activeWindow() == a.previous; }, 3000ms))
        << "the active window is " << activeWindow() << ", not " << a.previous << " (front was " << front << ")";
  }
  ASSERT_TRUE(swivane.sync());
  const auto left = mappedOverrideRedirectWindowsOf(swivane.pid());
  // The toast stays its 3 seconds, into the next case; only it may be left.
  const bool onlyToast =
      a.previousTakesNoInput && left.size() == 1 && toolGeometryOf(left.front()).value_or(ToolGeometry{}).height == 56;
  EXPECT_TRUE(left.empty() || onlyToast) << "the panel stayed";
}

// The kinds of window a user may name to velkorctl's focus, each with Paper
// in front (or the window's own application's other window, Easel). Only a
// window the manager makes active is focused; the others are told as not
// confirmed, on the screen too, and the window in front keeps the focus.
struct FocusKind {
  const char* name;
  std::vector<std::string> options;  // the test client's, for the window
  bool minimized;
  bool otherDesktop;
  bool easelInFront;
  const std::string* toast;  // none when the window is focused
};

const FocusKind kFocusKinds[] = {
    {"normal", {}, false, false, false, nullptr},
    {"no input", {"--no-input"}, false, false, false, &kNotFrontToast},
    {"no input, takes the focus itself", {"--no-input", "--take-focus"}, false, false, false, nullptr},
    {"minimized", {}, true, false, false, nullptr},
    {"minimized, no input", {"--no-input"}, true, false, false, &kNotFrontToast},
    {"on the other desktop", {}, false, true, false, nullptr},
    {"no input, its application in front", {"--no-input"}, false, false, true, &kUnconfirmedToast},
};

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
  auto tokenOf = [&](uint32_t window) {
    std::string token, listing;
    waitUntil(
        [&] {
          auto list = velkorctl({"list"});
          if (!list || !list->status.success()) return false;
          listing = list->standardOutput;
          const Json listed = Json::parse(listing, nullptr, false);
          if (!listed.is_object() || !listed.contains("windows")) return false;
          for (const auto& entry : listed["windows"])
            if (entry["windowIdentifier"] == window) token = entry["id"].get<std::string>();
          return !token.empty();
        },
        5000ms);
    EXPECT_FALSE(token.empty()) << listing;
    return token;
  };
  Arrangement a;
  auto* paper = addApplication(a, "paper.Paper", {"Paper"}, 60);
  ASSERT_TRUE(paper);
  uint32_t noInput = 0;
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
    if (kind.toast == &kNotFrontToast && !kind.minimized) noInput = window;
    if (kind.minimized) ASSERT_TRUE(minimize(window));
    if (kind.otherDesktop) {
      runTool({"wmctrl", "-i", "-r", std::to_string(window), "-t", "1"});
      ASSERT_TRUE(waitUntil([&] { return desktopOf(window) == 1; }));
    }
    ASSERT_TRUE(activate(front));
    ASSERT_TRUE(swivane.sync());
    const size_t told = kind.toast ? toldCount(swivane.errors(), *kind.toast) : 0;

    const std::string token = tokenOf(window);
    ASSERT_FALSE(token.empty());
    auto focus = velkorctl({"focus", token});
    ASSERT_TRUE(focus);
    if (!kind.toast) {
      EXPECT_TRUE(focus->status.success()) << focus->standardError;
      EXPECT_EQ(focus->standardOutput, "{\n  \"status\": \"focused\"\n}\n");
      EXPECT_EQ(focus->standardError, "");
      EXPECT_EQ(activeWindow(), window);
      EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(window));
      EXPECT_EQ(currentDesktop(), kind.otherDesktop ? 1u : 0u);
    } else {
      EXPECT_EQ(focus->status, ExitStatus::exited(1));
      EXPECT_EQ(focus->standardOutput, "");
      EXPECT_EQ(focus->standardError, "velkorctl: Could not confirm that the selected window came forward.\n");
      EXPECT_EQ(activeWindow(), front);
      EXPECT_EQ(topLevelOf(keyboardFocus()), topLevelOf(front));
      EXPECT_EQ(toldCount(swivane.errorsUntilCount(*kind.toast, told + 1, 3000ms), *kind.toast), told + 1);
    }
    EXPECT_FALSE(stateHas(window, "_NET_WM_STATE_HIDDEN")) << "still minimized";
    if (kind.otherDesktop) {
      runTool({"wmctrl", "-s", "0"});
      ASSERT_TRUE(waitUntil([] { return currentDesktop() == 0; }));
    }
  }

  // A window the focus did not reach is not recorded as used: the session
  // that orders windows by recent use still starts with Paper.
  ASSERT_TRUE(activate(paper->window()));
  const std::string token = tokenOf(noInput);
  ASSERT_FALSE(token.empty());
  auto focus = velkorctl({"focus", token});
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->status, ExitStatus::exited(1));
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
  EXPECT_EQ(errors.substr(at + marker.size(), 8), "Paper | ") << errors.substr(at, 200);
}

// One program and one display for the whole table: a start costs more than
// all of its sessions together, so the cases run in turn inside one test.
TEST(SwivaneProfiles, EachProfileReachesThePreviousWindowAndListsEachWindowSet) {
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(profileSettings());
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.waitReady(1000ms)) << swivane.errors();
  for (const auto& set : kWindowSets)
    for (const auto& profile : kProfiles) {
      SCOPED_TRACE(std::string(set.name) + " under " + profile.filter);
      runCase(swivane, profile, set);
    }

  ASSERT_NO_FATAL_FAILURE(focusEachKindOfWindow(swivane));
}

}  // namespace
}  // namespace velkor
