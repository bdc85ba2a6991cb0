// The profiles' shortcuts of the real program on the test display, each on its
// own: one another program holds leaves only its profile without a trigger
// (Alt+Tab keeps working), is named on standard error and in the settings
// window's Profiles tab, and works once the holder lets go; a shortcut without
// Control, Alt or Super is refused and its key stays the user's. Faults that an
// outside edit of the profiles brings show where the user looks; with no valid
// profile left the Permissions tab shows the shortcut unavailable.
#include <gtest/gtest.h>

#include <QImage>

#include <array>
#include <filesystem>
#include <map>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/x11/X11KeyMap.h"
#include "x11/X11TestSupport.h"

namespace velkor {
namespace {

using namespace x11test;
namespace fs = std::filesystem;

// Polls gently: each look starts a tool or asks the program.
bool waitFor(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
  return waitForTools(condition, limit, 100ms);
}

// The program's panel (or toast) is up: its windows that bypass the window
// manager, unlike the settings window.
bool panelOrToastUp(SwivaneProcess& swivane) { return !mappedOverrideRedirectWindowsOf(swivane.pid()).empty(); }

// Holds `modifier`, presses `key`: true when the panel came up. Escape closes
// it again before the modifier is let go.
bool shortcutOpensThePanel(SwivaneProcess& swivane, const std::string& modifier, const std::string& key,
                           int attempts = 3) {
  bool shown = false;
  for (int attempt = 0; attempt < attempts && !shown; ++attempt) {
    holdAndPress(modifier, key);
    shown = swivane.sync() && panelOrToastUp(swivane);
    pressKey("Escape");
    releaseKey(modifier);
    if (!swivane.sync() || panelOrToastUp(swivane)) return false;
  }
  return shown;
}

// Another program holding a key with modifiers (not with the lock variants).
std::shared_ptr<XConnection> holdKey(int64_t ansi, uint16_t modifiers) {
  auto holder = connect();
  auto checked = holder->check(xcb_grab_key_checked(holder->raw(), 1, holder->root(), modifiers,
                                                    static_cast<xcb_keycode_t>(*x11keys::xKeyCode(ansi)),
                                                    XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
                               holder->defaultDeadline());
  if (!checked) return nullptr;
  return holder;
}

// Ink in the Profiles tab where the program lists the profiles it has no
// shortcut for: pixels that differ from the page's background.
int problemInk(uint32_t window) {
  // A rebuilt settings window replaces the old one: the old one may be gone.
  const std::string info = toolOutput({"xwininfo", "-id", std::to_string(window)});
  const auto x = info.find("Absolute upper-left X:"), y = info.find("Absolute upper-left Y:");
  if (info.find("Map State: IsViewable") == std::string::npos || x == std::string::npos || y == std::string::npos)
    return -1;
  const Point origin{std::stod(info.substr(x + 22)), std::stod(info.substr(y + 22))};
  const fs::path picture = fs::temp_directory_path() / ("velkor-profiles-" + std::to_string(::getpid()) + ".png");
  runTool({VELKOR_SCREEN_GRAB, picture.string()});
  QImage image(QString::fromStdString(picture.string()));
  fs::remove(picture);
  if (image.isNull()) return -1;
  // The list is in the left column under the profile buttons (their bottom
  // edge 168 below the client's corner at the test display's font), as wide
  // as the column.
  const int left = int(origin.x) + 32, top = int(origin.y) + 172;
  const QRgb background = image.pixel(left - 4, top - 4);
  int ink = 0;
  for (int y = top; y < top + 100; ++y)
    for (int x = left; x < left + 340; ++x)
      if (image.valid(x, y) && qGray(image.pixel(x, y)) + 40 < qGray(background)) ++ink;
  return ink;
}

// Clicks a tab of the settings window as it is now: an edit of the settings
// file replaces the window, so the one found a moment ago may be gone.
bool clickTab(int tab) {
  const uint32_t window = settingsWindow();
  if (window == 0) return false;
  const std::string info = toolOutput({"xwininfo", "-id", std::to_string(window)});
  const auto x = info.find("Absolute upper-left X:"), y = info.find("Absolute upper-left Y:");
  if (info.find("Map State: IsViewable") == std::string::npos || x == std::string::npos || y == std::string::npos)
    return false;
  runTool({"xdotool", "mousemove", std::to_string(std::stoi(info.substr(x + 22)) + 11 + 110 * tab + 55),
           std::to_string(std::stoi(info.substr(y + 22)) + 22), "click", "1"});
  return true;
}

// Red ink anywhere in the settings window: only the Plugins tab's status line
// is drawn red, and only while it shows an error.
int redInk(uint32_t window) {
  const std::string info = toolOutput({"xwininfo", "-id", std::to_string(window)});
  const auto x = info.find("Absolute upper-left X:"), y = info.find("Absolute upper-left Y:");
  const auto w = info.find("Width:"), h = info.find("Height:");
  if (info.find("Map State: IsViewable") == std::string::npos || x == std::string::npos || y == std::string::npos ||
      w == std::string::npos || h == std::string::npos)
    return -1;
  const int left = std::stoi(info.substr(x + 22)), top = std::stoi(info.substr(y + 22));
  const int width = std::stoi(info.substr(w + 6)), height = std::stoi(info.substr(h + 7));
  const fs::path picture = fs::temp_directory_path() / ("velkor-plugins-" + std::to_string(::getpid()) + ".png");
  runTool({VELKOR_SCREEN_GRAB, picture.string()});
  QImage image(QString::fromStdString(picture.string()));
  fs::remove(picture);
  if (image.isNull()) return -1;
  int ink = 0;
  for (int row = top; row < top + height; ++row)
    for (int column = left; column < left + width; ++column) {
      if (!image.valid(column, row)) continue;
      const QRgb pixel = image.pixel(column, row);
      if (qRed(pixel) > 160 && qGreen(pixel) < 90 && qBlue(pixel) < 90) ++ink;
    }
  return ink;
}

// The settings window's client area as the user sees it; null when it is not
// mapped, or gone: an edit of the settings file replaces the window, so the
// one found a moment ago may have been destroyed since.
QImage clientPicture(uint32_t window) {
  auto geometry = toolGeometryOf(window);
  if (!geometry) return {};
  const std::string info = toolOutput({"xwininfo", "-id", std::to_string(window)});
  const auto x = info.find("Absolute upper-left X:"), y = info.find("Absolute upper-left Y:");
  if (info.find("Map State: IsViewable") == std::string::npos || x == std::string::npos || y == std::string::npos)
    return {};
  const Point origin{std::stod(info.substr(x + 22)), std::stod(info.substr(y + 22))};
  const fs::path picture = fs::temp_directory_path() / ("velkor-status-" + std::to_string(::getpid()) + ".png");
  runTool({VELKOR_SCREEN_GRAB, picture.string()});
  QImage image(QString::fromStdString(picture.string()));
  fs::remove(picture);
  if (image.isNull()) return {};
  return image.copy(int(origin.x), int(origin.y), int(geometry->width), int(geometry->height));
}

// The settings window's picture once two looks in a row agree (an edit of the
// settings file rebuilds the window); a null image when it never settles.
QImage settledSettingsPicture() {
  QImage last;
  const bool settled = waitFor(
      [&] {
        QImage now = clientPicture(settingsWindow());
        const bool steady = !now.isNull() && now == last;
        last = std::move(now);
        return steady;
      },
      5000ms);
  return settled ? last : QImage();
}

// Where two pictures of the window differ: the rows that hold changed pixels,
// and the rightmost text pixel of each picture within them.
struct LineChange {
  int top = -1, bottom = -1;
  int before = -1, after = -1;
};

LineChange changedLine(const QImage& before, const QImage& after) {
  LineChange change;
  if (before.isNull() || before.size() != after.size()) return change;
  for (int y = 0; y < before.height(); ++y)
    for (int x = 0; x < before.width(); ++x)
      if (before.pixel(x, y) != after.pixel(x, y)) {
        if (change.top < 0) change.top = y;
        change.bottom = y;
      }
  if (change.top < 0) return change;
  auto rightmostInk = [&](const QImage& image) {
    const int background = qGray(image.pixel(image.width() - 12, change.top));
    int right = -1;
    for (int y = change.top; y <= change.bottom; ++y)
      for (int x = 0; x < image.width() - 12; ++x)
        if (qGray(image.pixel(x, y)) + 60 < background) right = std::max(right, x);
    return right;
  };
  change.before = rightmostInk(before);
  change.after = rightmostInk(after);
  return change;
}

// Another program edits the profiles while the settings window is open. What
// the user sees follows each edit: the Plugins tab's status line shows the
// fault while it lasts and drops it once the file is mended; a hand-written
// modifier that is not a stored name shows in the Profiles tab, is said on
// standard error with the names the file takes, and never stands for another
// key.
void outsideEditsShowTheirFaults(SwivaneProcess& swivane, const std::string& primary) {
  struct Edit {
    const char* name;
    std::string profiles;  // after the primary profile
    int tab;               // where the user looks: 1 Plugins, 2 Profiles
    std::string said;      // on standard error
    bool fault;            // shown where the user looks
    bool altTab;           // Alt+Tab opens the switcher
  };
  const Edit edits[] = {
      {"a second profile with the same id", ", " + primary, 1,
       "Swivane: the switcher profiles in the settings file have faults: Profile primary has a duplicate id or "
       "shortcut; Profile primary has a duplicate id or shortcut\n",
       true, false},
      {"the file mended", "", 1, "Swivane: the switcher profiles in the settings file are in order again\n", false,
       true},
      {"\"alt\" written for Alt", R"(, {"id": "second", "modifiers": ["alt"], "key": "grave", "layout": "windows"})", 2,
       "Swivane: the switcher profiles in the settings file have faults: Profile second has an invalid or repeated "
       "modifier; a profile\u2019s modifiers are \"command\" (Alt), \"option\" (Super), \"control\" and "
       "\"shift\"\n",
       true, true},
      {"mended again", "", 2, "Swivane: the switcher profiles in the settings file are in order again\n", false, true},
  };
  uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = settingsWindow()) != 0; }, 5000ms)) << "no settings window";
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  std::map<std::string, size_t> times;  // how often each line was said so far
  for (const auto& edit : edits) {
    SCOPED_TRACE(edit.name);
    ASSERT_TRUE(waitFor([&] { return clickTab(edit.tab); }, 5000ms)) << "no settings window to click";
    ASSERT_TRUE(swivane.sync());
    replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + primary + edit.profiles + "]}\n");
    const size_t count = ++times[edit.said];
    EXPECT_TRUE(occurrences(swivane.errorsUntilCount(edit.said, count, 5s), edit.said) >= count) << swivane.errors();
    auto shown = [&] {
      window = settingsWindow();
      if (window == 0) return -1;
      return edit.tab == 1 ? redInk(window) : problemInk(window);
    };
    if (edit.fault)
      EXPECT_TRUE(waitFor([&] { return shown() > 100; }, 5000ms)) << "the fault is not shown";
    else
      EXPECT_TRUE(waitFor([&] { return shown() == 0; }, 5000ms)) << "a fault is still shown";
    EXPECT_EQ(shortcutOpensThePanel(swivane, "alt", "Tab"), edit.altTab);
  }
  // The profile that wrote "alt" took no key: not Super (which "option" is) either.
  replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + primary + edits[2].profiles + "]}\n");
  const size_t count = ++times[edits[2].said];
  EXPECT_TRUE(occurrences(swivane.errorsUntilCount(edits[2].said, count, 5s), edits[2].said) >= count)
      << swivane.errors();
  EXPECT_FALSE(shortcutOpensThePanel(swivane, "super", "grave", 1));
  EXPECT_FALSE(shortcutOpensThePanel(swivane, "alt", "grave", 1));

  // The only profile is invalid: no shortcut is taken, and the Permissions
  // tab's "Shortcut:" line says so ("unavailable", a longer word than
  // "active": the line's text reaches further right), until the file is mended.
  const std::string mended = "Swivane: the switcher profiles in the settings file are in order again\n";
  const std::string onlyInvalid =
      "Swivane: the switcher profiles in the settings file have faults: Profile only has an invalid or repeated "
      "modifier";
  replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + primary + "]}\n");
  size_t told = ++times[mended];
  ASSERT_TRUE(occurrences(swivane.errorsUntilCount(mended, told, 5s), mended) >= told) << swivane.errors();
  // The line is said before the window is rebuilt for the edit: a click on
  // the window about to be replaced would be lost, leaving the old tab shown.
  ASSERT_TRUE(swivane.sync());
  ASSERT_TRUE(waitFor([&] { return clickTab(4); }, 5000ms)) << "no settings window to click";
  ASSERT_TRUE(swivane.sync());
  // The window as it settles after the edit (it is rebuilt for it).
  const QImage active = settledSettingsPicture();
  ASSERT_FALSE(active.isNull()) << "the settings window did not settle";
  replacePreferencesFile(preferences,
                         R"({"switcherProfiles": [{"id": "only", "modifiers": ["alt"], "key": "tab", "layout": )"
                         R"("default"}]})"
                         "\n");
  EXPECT_NE(swivane.errorsUntil(onlyInvalid, 5s).find(onlyInvalid), std::string::npos) << swivane.errors();
  LineChange change;
  EXPECT_TRUE(waitFor(
      [&] {
        change = changedLine(active, clientPicture(settingsWindow()));
        return change.top >= 0 && change.after > change.before + 15;
      },
      5000ms))
      << "the status did not change to a longer word: rows " << change.top << " to " << change.bottom
      << ", text ending at " << change.before << " then " << change.after;
  EXPECT_LE(change.bottom - change.top, 20) << "more than the one line changed";
  EXPECT_FALSE(shortcutOpensThePanel(swivane, "alt", "Tab", 1));

  replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + primary + "]}\n");
  told = ++times[mended];
  EXPECT_TRUE(occurrences(swivane.errorsUntilCount(mended, told, 5s), mended) >= told) << swivane.errors();
  EXPECT_TRUE(waitFor([&] { return changedLine(active, clientPicture(settingsWindow())).top < 0; }, 5000ms))
      << "the status did not return to \"active\"";
  EXPECT_TRUE(shortcutOpensThePanel(swivane, "alt", "Tab"));
}

// A profile whose shortcut another program holds: at start-up, or added while
// the program runs (its shortcuts are grabbed again then). The problem ends
// in one of three ways: the holder lets go (the shortcut works again), the
// user removes the profile, or gives it another shortcut (then nothing of the
// old one works again, and no line may say so). A profile has two shortcuts:
// its own, and the same with Shift, which opens it backwards; another program
// may hold either or both (window managers bind Alt+Tab and Shift+Alt+Tab),
// and each is told, and works again, on its own.
struct HeldCase {
  enum class Ending { holderQuits, profileRemoved, shortcutChanged };
  enum class Holds { own, backwards, both };
  const char* name;
  const char* profile;  // the profile's definition
  const char* id;
  int64_t ansi;  // its key
  uint16_t holderModifiers;
  const char* modifierKey;  // what xdotool holds
  const char* key;          // what xdotool presses
  const char* shown;        // the shortcut as the program names it
  bool atStart;
  Ending ending = Ending::holderQuits;
  const char* changedProfile = "";  // the profile after the edit (shortcutChanged)
  const char* changedKey = "";      // its new key, as xdotool presses it
  // Put in the same edit of the settings file: a refused profile whose line
  // tells that the program has read the edit.
  const char* marker = "";
  const char* markerLine = "";
  Holds holds = Holds::own;
  // What standard error says (after "Swivane: the shortcut "), for each form
  // held: its own first.
  std::vector<std::string> says = {};
};

TEST(SwivaneShortcutsX11, AProfileShortcutAnotherProgramHoldsLeavesTheOthersWorkingUntilItIsFree) {
  using Ending = HeldCase::Ending;
  using Holds = HeldCase::Holds;
  const HeldCase cases[] = {
      {"held at start-up", R"({"id": "second", "modifiers": ["control"], "key": "grave", "layout": "windows"})",
       "second", 50, XCB_MOD_MASK_CONTROL, "ctrl", "grave", "Ctrl+Grave", true},
      {"held when the profile is added while running",
       R"({"id": "third", "modifiers": ["control"], "key": "1", "layout": "windows"})", "third", 18,
       XCB_MOD_MASK_CONTROL, "ctrl", "1", "Ctrl+1", false},
      {"held, then the profile is removed",
       R"({"id": "fourth", "modifiers": ["control"], "key": "2", "layout": "windows"})", "fourth", 19,
       XCB_MOD_MASK_CONTROL, "ctrl", "2", "Ctrl+2", true, Ending::profileRemoved, "", "",
       R"({"id": "markfourth", "modifiers": ["shift"], "key": "b", "layout": "default"})",
       "Swivane: the shortcut Shift+B of profile \u201Cmarkfourth\u201D is not used"},
      {"held, then the profile is given another shortcut",
       R"({"id": "fifth", "modifiers": ["control"], "key": "3", "layout": "windows"})", "fifth", 20,
       XCB_MOD_MASK_CONTROL, "ctrl", "3", "Ctrl+3", true, Ending::shortcutChanged,
       R"({"id": "fifth", "modifiers": ["control"], "key": "4", "layout": "windows"})", "4",
       R"({"id": "markfifth", "modifiers": ["shift"], "key": "c", "layout": "default"})",
       "Swivane: the shortcut Shift+C of profile \u201Cmarkfifth\u201D is not used"},
      {"only its backwards form held at start-up",
       R"({"id": "sixth", "modifiers": ["control"], "key": "tab", "layout": "windows"})",
       "sixth",
       48,
       XCB_MOD_MASK_CONTROL,
       "ctrl",
       "Tab",
       "Ctrl+Tab",
       true,
       Ending::holderQuits,
       "",
       "",
       "",
       "",
       Holds::backwards,
       {"Ctrl+Shift+Tab is held by another program; profile \u201Csixth\u201D opens with Ctrl+Tab but not backwards "
        "with Ctrl+Shift+Tab until that program lets go of it (or choose another shortcut)\n"}},
      {"both forms held at start-up, let go one at a time",
       R"({"id": "seventh", "modifiers": ["option"], "key": "tab", "layout": "windows"})",
       "seventh",
       48,
       XCB_MOD_MASK_4,
       "super",
       "Tab",
       "Super+Tab",
       true,
       Ending::holderQuits,
       "",
       "",
       "",
       "",
       Holds::both,
       {"Super+Tab is held by another program; profile \u201Cseventh\u201D opens nothing until that program lets go "
        "of it (or choose another shortcut)\n",
        "Super+Shift+Tab is held by another program; profile \u201Cseventh\u201D does not open backwards with it "
        "either until that program lets go of it (or choose another shortcut)\n"}},
  };
  const std::string primary = R"({"id": "primary", "modifiers": ["command"], "key": "tab", "layout": "default"})";
  // Shift alone would take a capital letter from every program.
  const std::string shifty = R"({"id": "shifty", "modifiers": ["shift"], "key": "a", "layout": "default"})";
  // The profiles in the file now, after the two above.
  std::vector<std::string> listed;
  for (const auto& c : cases)
    if (c.atStart) listed.push_back(c.profile);
  auto profiles = [&] {
    std::string list = primary + ", " + shifty;
    for (const auto& p : listed) list += ", " + p;
    return "{\"switcherProfiles\": [" + list + "]}\n";
  };

  auto client = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(client);
  // Each case's holders: of its own shortcut, of its Shift form.
  std::vector<std::array<std::shared_ptr<XConnection>, 2>> holders;
  for (const auto& c : cases) {
    auto& held = holders.emplace_back();
    if (c.holds != Holds::backwards) held[0] = holdKey(c.ansi, c.holderModifiers);
    if (c.holds != Holds::own) held[1] = holdKey(c.ansi, c.holderModifiers | XCB_MOD_MASK_SHIFT);
    for (int form : {0, 1})
      ASSERT_TRUE(held[form] || (form == 0) == (c.holds == Holds::backwards))
          << c.name << ": the test could not take the shortcut itself";
  }
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(profiles());
  ASSERT_TRUE(swivane.start({"--settings", "--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  uint32_t window = 0;
  ASSERT_TRUE(waitFor([&] { return (window = settingsWindow()) != 0; }, 5000ms)) << "no settings window";
  // The Profiles tab.
  const Point origin = clientOrigin(window);
  runTool({"xdotool", "mousemove", std::to_string(int(origin.x) + 11 + 220 + 55), std::to_string(int(origin.y) + 22),
           "click", "1"});

  const std::string refused = "Swivane: the shortcut Shift+A of profile \u201Cshifty\u201D is not used";
  EXPECT_NE(swivane.errorsUntil(refused, 5s).find(refused), std::string::npos) << swivane.errors();
  // Shift+A is not ours: another program may take it.
  EXPECT_TRUE(holdKey(0, XCB_MOD_MASK_SHIFT)) << "Shift+A was grabbed";

  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const HeldCase& c = cases[i];
    SCOPED_TRACE(c.name);
    if (!c.atStart) {
      listed.push_back(c.profile);
      replacePreferencesFile(preferences, profiles());
    }
    const std::string held = std::string("Swivane: the shortcut ") + c.shown +
                             " is held by another program; profile \u201C" + c.id + "\u201D";
    const std::string shifted = std::string(c.modifierKey) + "+shift";
    // The Shift form, as the program names it.
    std::string backwards = c.shown;
    backwards.insert(backwards.rfind('+') + 1, "Shift+");
    auto worksAgain = [&](const std::string& shortcut) {
      return "Swivane: the shortcut " + shortcut + " of profile \u201C" + c.id + "\u201D works again";
    };
    const std::string back = worksAgain(c.shown);
    if (c.says.empty()) {
      EXPECT_NE(swivane.errorsUntil(held, 5s).find(held), std::string::npos) << swivane.errors();
    } else {
      for (const auto& line : c.says) {
        const std::string said = "Swivane: the shortcut " + line;
        EXPECT_NE(swivane.errorsUntil(said, 5s).find(said), std::string::npos) << swivane.errors();
      }
    }
    if (c.ending != Ending::holderQuits) {
      // The user edits the profile away while the other program still holds
      // its shortcut; then the holder quits too.
      std::erase(listed, std::string(c.profile));
      if (c.ending == Ending::shortcutChanged) listed.push_back(c.changedProfile);
      listed.push_back(c.marker);
      replacePreferencesFile(preferences, profiles());
      EXPECT_NE(swivane.errorsUntil(c.markerLine, 5s).find(c.markerLine), std::string::npos) << swivane.errors();
      holders[i] = {};
      ASSERT_TRUE(swivane.sync());
      EXPECT_EQ(swivane.errorsUntil(back, 300ms).find(back), std::string::npos)
          << "a line says a shortcut the user no longer has works again";
      // The marker's status toast goes first: the keys below look for the panel.
      EXPECT_TRUE(waitFor([&] { return swivane.sync() && !panelOrToastUp(swivane); }, 8000ms)) << "a window stayed up";
      if (c.ending == Ending::shortcutChanged)
        EXPECT_TRUE(shortcutOpensThePanel(swivane, c.modifierKey, c.changedKey)) << "the new shortcut does not work";
      EXPECT_TRUE(shortcutOpensThePanel(swivane, "alt", "Tab"));
      continue;
    }
    // A status toast says it too, once; it goes after a few seconds. (The
    // one of the start-up may be gone by now.)
    const bool toast = waitFor([&] { return swivane.sync() && panelOrToastUp(swivane); }, 3000ms);
    if (!c.atStart) EXPECT_TRUE(toast) << "no status toast";
    EXPECT_TRUE(waitFor([&] { return swivane.sync() && !panelOrToastUp(swivane); }, 8000ms)) << "a window stayed up";
    EXPECT_TRUE(shortcutOpensThePanel(swivane, "alt", "Tab"))
        << "Alt+Tab stopped working; " << swivane.errorsUntil("\n", 100ms);
    // What the line says opens the profile does, and nothing else of it.
    if (c.holds == Holds::backwards)
      EXPECT_TRUE(shortcutOpensThePanel(swivane, c.modifierKey, c.key)) << "the shortcut not held does not work";
    else
      EXPECT_FALSE(shortcutOpensThePanel(swivane, c.modifierKey, c.key, 1)) << "the held shortcut opened the panel";
    if (c.holds == Holds::own)
      EXPECT_TRUE(shortcutOpensThePanel(swivane, shifted, c.key)) << "the Shift form not held does not work";
    else
      EXPECT_FALSE(shortcutOpensThePanel(swivane, shifted, c.key, 1)) << "the held Shift form opened the panel";
    EXPECT_TRUE(waitFor([&] { return (window = settingsWindow()) != 0 && problemInk(window) > 100; }, 5000ms))
        << "the Profiles tab does not show the held shortcut";

    // The holders quit, its own shortcut's first: each form is taken without a
    // restart, and said to work again on its own.
    for (int form : {0, 1}) {
      if (!holders[i][form]) continue;
      const std::string shortcut = form == 0 ? c.shown : backwards;
      const std::string other = worksAgain(form == 0 ? backwards : std::string(c.shown));
      const size_t otherBefore = occurrences(swivane.errors(), other);
      holders[i][form].reset();
      const std::string again = worksAgain(shortcut);
      EXPECT_NE(swivane.errorsUntil(again, 8s).find(again), std::string::npos) << swivane.errors();
      ASSERT_TRUE(swivane.sync());
      const std::string errors = swivane.errorsUntilCount(other, otherBefore + 1, 300ms);
      EXPECT_EQ(occurrences(errors, other), otherBefore) << "the other form was said to work again; " << errors;
      EXPECT_EQ(errors.find("opens nothing", errors.find(again)), std::string::npos)
          << "a line after it says the profile opens nothing; " << errors;
      EXPECT_TRUE(shortcutOpensThePanel(swivane, form == 0 ? c.modifierKey : shifted, c.key))
          << "the freed shortcut does not work";
    }
    if (c.holds == Holds::backwards) EXPECT_TRUE(shortcutOpensThePanel(swivane, c.modifierKey, c.key));
    EXPECT_TRUE(shortcutOpensThePanel(swivane, "alt", "Tab"));
  }
  // Only the refused one is listed now; with it gone the list is empty.
  replacePreferencesFile(preferences, "{\"switcherProfiles\": [" + primary + "]}\n");
  EXPECT_TRUE(waitFor([&] { return (window = settingsWindow()) != 0 && problemInk(window) == 0; }, 5000ms))
      << "the Profiles tab still lists a problem";

  // The same program start serves the faults of outside edits.
  outsideEditsShowTheirFaults(swivane, primary);
}

// Another program holds Alt+Tab when the program starts: the one line that
// says so names the profile the user has, the one the settings window lists,
// and never the built-in one the file replaces. Holding Alt+Shift+Tab as well,
// then letting go of it: the Permissions tab's "Shortcut:" line goes from
// "unavailable" to "active" (a shorter word), as the lines say the profile
// opens backwards then.
TEST(SwivaneShortcutsX11, AShortcutHeldAtStartIsReportedOnlyForTheUsersProfile) {
  struct Row {
    const char* name;
    const char* settings;  // none: no settings file
    const char* profile;   // the one named
    bool backwardsToo = false;
  };
  const Row rows[] = {
      {"a file with one profile of its own",
       R"({"switcherProfiles": [{"id": "main", "modifiers": ["command"], "key": "tab", "layout": "default"}]})", "main",
       true},
      {"no settings file", nullptr, "primary"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    auto holder = holdKey(48, XCB_MOD_MASK_1);
    ASSERT_TRUE(holder) << "the test could not take Alt+Tab itself";
    std::shared_ptr<XConnection> backwards;
    if (row.backwardsToo) {
      backwards = holdKey(48, XCB_MOD_MASK_1 | XCB_MOD_MASK_SHIFT);
      ASSERT_TRUE(backwards) << "the test could not take Alt+Shift+Tab itself";
    }
    SwivaneProcess swivane(VELKOR_SWIVANE);
    if (row.settings) swivane.writeSettings(row.settings);
    std::vector<std::string> options{"--diagnostics"};
    if (row.backwardsToo) options.push_back("--settings");
    ASSERT_TRUE(swivane.start(options));
    ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
    ASSERT_TRUE(swivane.sync());
    const std::string held = "Swivane: the shortcut Alt+Tab is held by another program";
    const std::string named = std::string("Swivane: the shortcut Alt+Tab is held by another program; profile \u201C") +
                              row.profile + "\u201D";
    const std::string errors = swivane.errorsUntil(named, 5s);
    EXPECT_EQ(occurrences(errors, held), 1u) << errors;
    EXPECT_EQ(occurrences(errors, named), 1u) << errors;
    if (!backwards) continue;

    // The start-up's status toast goes first: it may lie over the window.
    EXPECT_TRUE(waitFor([&] { return swivane.sync() && !panelOrToastUp(swivane); }, 8000ms)) << "a window stayed up";
    ASSERT_TRUE(waitFor([&] { return clickTab(4); }, 5000ms)) << "no settings window to click";
    ASSERT_TRUE(swivane.sync());
    const QImage unavailable = settledSettingsPicture();
    ASSERT_FALSE(unavailable.isNull()) << "the settings window did not settle";
    backwards.reset();
    const std::string again =
        std::string("Swivane: the shortcut Alt+Shift+Tab of profile \u201C") + row.profile + "\u201D works again";
    EXPECT_NE(swivane.errorsUntil(again, 8s).find(again), std::string::npos) << swivane.errors();
    LineChange change;
    EXPECT_TRUE(waitFor(
        [&] {
          change = changedLine(unavailable, clientPicture(settingsWindow()));
          return change.top >= 0 && change.after + 15 < change.before;
        },
        5000ms))
        << "the status did not change to a shorter word: rows " << change.top << " to " << change.bottom
        << ", text ending at " << change.before << " then " << change.after;
    EXPECT_LE(change.bottom - change.top, 20) << "more than the one line changed";
    EXPECT_TRUE(shortcutOpensThePanel(swivane, "alt+shift", "Tab")) << "Alt+Shift+Tab does not open the profile";
  }
}

// Fast search: holding the modifier ("fn", which is Super here) and typing
// opens a search session with the letters, and Return activates the match.
// With fast search off, the letters stay the user's.
TEST(SwivaneShortcutsX11, HoldingTheFastSearchModifierAndTypingSearchesAndReturnActivates) {
  // "three" was used last before "one": a session without the search goes there.
  auto two = TestClient::start({"--window", "--title", "two"});
  auto three = TestClient::start({"--window", "--title", "three"});
  auto one = TestClient::start({"--window", "--title", "one"});
  ASSERT_TRUE(one && two && three);
  ASSERT_TRUE(activate(two->window()) && activate(three->window()) && activate(one->window()));
  SwivaneProcess swivane(VELKOR_SWIVANE);
  swivane.writeSettings(R"({"fastSearch.enabled": true})");
  ASSERT_TRUE(swivane.start({"--diagnostics"}));
  ASSERT_TRUE(swivane.waitForPlugins()) << swivane.errors();
  ASSERT_TRUE(swivane.sync());

  bool opened = false;
  for (int attempt = 0; attempt < 3 && !opened; ++attempt) {
    runTool({"xdotool", "keydown", "super", "key", "t", "key", "w"});
    opened = swivane.sync() && swivane.panelShown();
    if (!opened) releaseKey("super");
  }
  ASSERT_TRUE(opened) << "Super+T opened no search; " << swivane.errorsUntil("\n", 100ms);
  pressKey("Return");
  releaseKey("super");
  EXPECT_TRUE(waitFor([&] { return activeWindow() == two->window(); }, 3000ms)) << "\"tw\" did not bring \"two\"";
  EXPECT_TRUE(swivane.sync() && !swivane.panelShown());

  // Switched off: the letter keys are let go, another program may take them.
  const fs::path preferences = swivane.home() / "config" / "Swivane" / "local.swivane.app.json";
  EXPECT_FALSE(holdKey(17, XCB_MOD_MASK_4)) << "Super+T was not taken while fast search was on";
  replacePreferencesFile(preferences, R"({"fastSearch.enabled": false})");
  EXPECT_TRUE(waitFor([] { return holdKey(17, XCB_MOD_MASK_4) != nullptr; }, 5000ms))
      << "Super+T stayed grabbed after fast search was switched off";
}

}  // namespace
}  // namespace velkor
