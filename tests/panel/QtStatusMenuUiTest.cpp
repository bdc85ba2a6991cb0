// The Qt status menu against the model and the real Open Windows source on a
// simulated desktop: the open menu follows each delivery, choices reach the
// model, fixed commands reach their handler.
#include "support/MenuDescription.h"
#include "panel/qt/QtStatusMenu.h"

#include <QApplication>
#include <QImage>
#include <map>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/ModelOpenWindowsSource.h"
#include "core/Switcher.h"
#include "platform/sim/MemoryPreferences.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/sim/SimDesktop.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

// Drives a Qt tray menu and its model over a simulated desktop and checks that both say the same
// at each step. Window lists flow from the desktop through the source into the model, and the
// source's change handler then refreshes the Qt menu. Choices travel back the other way and end in
// one shared log, written by the source's hooks and by the command handler. Background reads run
// only when a test steps or settles the executors, so a half-filled menu can be examined. The
// update entry is checked separately, by starting a whole switcher on the same menu.
nlohmann::json statusMenuScenario() {
  nlohmann::json applications = nlohmann::json::array(), windows = nlohmann::json::array();
  for (int a = 0; a < 2; ++a) {
    const int pid = 101 + a;
    const std::string name = "App" + std::to_string(a);
    applications.push_back(
        {{"pid", pid}, {"bundleId", "local.test." + name}, {"name", name}, {"executable", "/usr/bin/" + name}});
    // Window ids are pid * 10 + w, so App0 owns 1010 and 1011 and App1 owns 1020 and 1021. Tests
    // close windows by these numbers.
    for (int w = 0; w < 2; ++w)
      windows.push_back({{"id", pid * 10 + w}, {"pid", pid}, {"title", name + "-w" + std::to_string(w)}});
  }
  return {{"applications", applications}, {"windows", windows}, {"frontmost", 101}};
}

using menutest::describe;

// Writes a Qt menu in the notation that the model's describe uses, so the two strings can be
// compared directly. Submenus are written by recursion, in brackets after their entry.
std::string describe(const QMenu& menu) {
  std::string out;
  for (const QAction* a : menu.actions()) {
    // Skipped before the divider is added, so a hidden entry leaves no trace in the text.
    if (!a->isVisible()) continue;
    if (!out.empty()) out += " | ";
    out += a->isSeparator() ? "---" : a->text().toStdString();
    if (!a->isEnabled()) out += " (off)";
    // An entry whose submenu is still empty prints its title alone, as Plugins does before the
    // first inspection.
    if (a->menu() && !a->menu()->actions().isEmpty()) out += " [" + describe(*a->menu()) + "]";
  }
  return out;
}

// Searches depth first in menu order and returns null when nothing matches. With a repeated title
// the first one wins: "Open Application" means App0's. Hidden entries are found as well, which the
// visibility checks depend on.
QAction* actionNamed(const QMenu& menu, const std::string& title) {
  for (QAction* a : menu.actions()) {
    if (a->text().toStdString() == title) return a;
    if (a->menu())
      if (QAction* found = actionNamed(*a->menu(), title)) return found;
  }
  return nullptr;
}

class QtStatusMenuUiTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    // Qt chooses its platform plugin when the application object is built, so this has to come
    // first. A platform already set in the environment is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    test::qtApplication();
  }

  QtStatusMenuUiTest() {
    auto parsed = parseSimScenario(statusMenuScenario().dump());
    // A constructor cannot use the fatal ASSERT macros, so a bad scenario stops the test by
    // throwing.
    if (!parsed) throw std::runtime_error(parsed.error().describe());
    desktop = SimDesktop::create(std::move(parsed.value()), loop.virtualClock());
    ModelOpenWindowsSource::Hooks hooks;
    // Hook entries carry a prefix and fixed commands are logged bare, so a single list shows both
    // the route a choice took and the order.
    hooks.activate = [this](const WindowItem& row) { log.push_back("activate:" + row.title); };
    hooks.showStatusToast = [this](const std::string& message) { log.push_back("toast:" + message); };
    source = std::make_unique<ModelOpenWindowsSource>(
        ModelOpenWindowsSource::Desktop{*desktop, *desktop, *desktop, *desktop}, std::move(hooks), 999);
    model = StatusMenuModel::create(*source, executors.executors(), StatusMenuModel::versionTitle("2.4", "118"));
    status = std::make_unique<QtStatusMenu>(model, [this](const std::string& action) { log.push_back(action); });
    // Set once the menu exists, because the handler dereferences status when it runs.
    source->setMenuChangedHandler([this] { status->refresh(); });
    status->install(StatusMenuText::statusItemTitle);
  }

  // The menu is hidden and destroyed while the model and source are still alive. It also has to go
  // before log, which is declared last and therefore destroyed first, since its command handler
  // writes there.
  ~QtStatusMenuUiTest() override {
    status->menu().hide();
    status.reset();
  }

  // Reads the model's side only; the tests compare the Qt menu with the model separately.
  std::string openWindows() { return describe(*model->openWindows().submenu); }

  // Declaration order matters: the executors are built on the loop, so the loop must be
  // constructed first and destroyed last.
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  std::shared_ptr<SimDesktop> desktop;
  std::unique_ptr<ModelOpenWindowsSource> source;
  std::shared_ptr<StatusMenuModel> model;
  std::unique_ptr<QtStatusMenu> status;
  std::vector<std::string> log;
};

TEST_F(QtStatusMenuUiTest, ClosedMenuShowsTheFixedCommands) {
  EXPECT_EQ(status->title(), "\u21E5");
  // There may be no tray icon, so its checks run only when one exists.
  if (QSystemTrayIcon* tray = status->trayIcon()) {
    EXPECT_EQ(tray->toolTip().toStdString(), "\u21E5");
    EXPECT_EQ(tray->contextMenu(), &status->menu());
  }
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
  // The comparison above would still pass if model and menu changed together; this one pins the
  // actual wording and order.
  EXPECT_EQ(describe(status->menu()),
            "Velkor 2.4 (118) (off) | --- | Settings\u2026 | Open Windows | --- | Reload Plugins | "
            "Open Plugin Folder\u2026 | Configure Plugin Shortcuts\u2026 | Plugins | --- | "
            "Updates not configured (off) | Quit Velkor");
  EXPECT_EQ(actionNamed(status->menu(), "Quit Velkor")->shortcut(), QKeySequence("Ctrl+Q"));
}

TEST_F(QtStatusMenuUiTest, OpenMenuFollowsEachDeliveryAndKeepsItsSubmenus) {
  status->popup(QPoint(20, 20));
  ASSERT_TRUE(status->menu().isVisible());
  EXPECT_EQ(openWindows(),
            "App0 [Open Application | --- | Finding windows\u2026 (off)] | "
            "App1 [Open Application | --- | Finding windows\u2026 (off)]");
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
  // Kept to compare identity at the end: a rebuilt submenu with the same text would pass the text
  // checks.
  QMenu* app1Menu = actionNamed(status->menu(), "App1")->menu();
  ASSERT_NE(app1Menu, nullptr);

  // One application read and delivered while the menu stays open.
  ASSERT_TRUE(executors.userInitiated.runOne());
  // The finished read reaches the menu through the main loop. App1's read has not run yet, so its
  // placeholder stays.
  loop.runUntilIdle();
  EXPECT_TRUE(status->menu().isVisible());
  EXPECT_EQ(openWindows(),
            "App0 [Open Application | --- | App0-w0 | App0-w1] | "
            "App1 [Open Application | --- | Finding windows\u2026 (off)]");
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));

  executors.settle();
  EXPECT_EQ(openWindows(),
            "App0 [Open Application | --- | App0-w0 | App0-w1] | "
            "App1 [Open Application | --- | App1-w0 | App1-w1]");
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
  EXPECT_EQ(actionNamed(status->menu(), "App1")->menu(), app1Menu) << "the application's submenu was kept";
}

// Each application's entry carries its icon at 16 points; an icon still
// loading shows with the next refresh.
TEST_F(QtStatusMenuUiTest, ApplicationEntriesCarryTheirIcons) {
  std::map<int32_t, QImage> loaded;
  QImage red(64, 64, QImage::Format_ARGB32_Premultiplied);
  red.fill(QColor(224, 64, 32));
  loaded[101] = red;
  // Captures the map by reference, so an icon added later is seen at the next refresh. Asking
  // count first keeps a lookup from inserting an empty image.
  status->setIcons([&loaded](int32_t pid) { return loaded.count(pid) ? loaded[pid] : QImage(); });
  status->popup(QPoint(20, 20));
  executors.settle();
  loop.runUntilIdle();
  QAction* app0 = actionNamed(status->menu(), "App0");
  QAction* app1 = actionNamed(status->menu(), "App1");
  ASSERT_TRUE(app0 && app1);
  ASSERT_FALSE(app0->icon().isNull());
  const QImage shown = app0->icon().pixmap(16, 16).toImage();
  EXPECT_EQ(shown.pixelColor(8, 8).rgb(), QColor(224, 64, 32).rgb());
  EXPECT_TRUE(app1->icon().isNull()) << "not loaded yet";
  EXPECT_TRUE(actionNamed(status->menu(), "App0-w0")->icon().isNull()) << "windows carry no icon";

  loaded[102] = red;
  // app1 was fetched before this refresh, so the check below also needs the existing action to be
  // updated in place.
  status->refresh();
  EXPECT_FALSE(app1->icon().isNull());
}

TEST_F(QtStatusMenuUiTest, TriggeredEntriesReachTheModelOrTheCommandHandler) {
  status->popup(QPoint(20, 20));
  executors.settle();
  actionNamed(status->menu(), "App1-w1")->trigger();
  executors.settle();
  EXPECT_EQ(log, (std::vector<std::string>{"activate:App1-w1"}));

  // 1020 is App1-w0. Its entry is still in the menu, so choosing it ends in a toast instead of an
  // activation.
  desktop->closeWindow(1020);
  actionNamed(status->menu(), "App1-w0")->trigger();
  executors.settle();
  EXPECT_EQ(log.back(), std::string("toast:") + StatusMenuText::windowGone);

  actionNamed(status->menu(), "Settings\u2026")->trigger();
  actionNamed(status->menu(), "Quit Velkor")->trigger();
  // Only the last two entries are compared, because the earlier choices are still in the log.
  // Commands arrive as identifiers, not titles, and without settling the executors.
  EXPECT_EQ(std::vector<std::string>(log.end() - 2, log.end()), (std::vector<std::string>{"showPreferences", "quit"}));
}

TEST_F(QtStatusMenuUiTest, ClosingStopsTheFillAndReopeningStartsAFreshOne) {
  status->popup(QPoint(20, 20));
  // Hidden before any queued read has run, so settling afterwards must leave the placeholders
  // unchanged.
  status->menu().hide();
  executors.settle();
  EXPECT_EQ(openWindows(),
            "App0 [Open Application | --- | Finding windows\u2026 (off)] | "
            "App1 [Open Application | --- | Finding windows\u2026 (off)]")
      << "reads of a closed menu are dropped";
  // Held only for its address, which is compared after the reopening; the entry itself may be gone
  // by then.
  QAction* stale = actionNamed(status->menu(), "Open Application");

  status->popup(QPoint(20, 20));
  executors.settle();
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
  EXPECT_NE(actionNamed(status->menu(), "Open Application"), stale) << "the new fill's entries are new";
  actionNamed(status->menu(), "Open Application")->trigger();
  EXPECT_EQ(log, (std::vector<std::string>{"activate:App0"}));
}

TEST_F(QtStatusMenuUiTest, HidingOpenWindowsHidesItsItem) {
  model->setMenuSwitcherEnabled(false);
  // No refresh is called here: the model's change has to reach the Qt item without one.
  EXPECT_FALSE(actionNamed(status->menu(), "Open Windows")->isVisible());
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
  model->setMenuSwitcherEnabled(true);
  status->popup(QPoint(20, 20));  // the next opening shows it again
  EXPECT_TRUE(actionNamed(status->menu(), "Open Windows")->isVisible());
  EXPECT_EQ(describe(status->menu()), describe(model->entries()));
}

TEST_F(QtStatusMenuUiTest, ThePluginsSubmenuShowsEachFeatureWithItsCheckMarkAndSwitchesIt) {
  std::vector<std::string> toggled;
  // Plays the part of the feature switch: it records the id and hands the model a new list. For
  // "search" the test id != "search" is false, so Search comes back unchecked and Appearance stays
  // checked.
  model->toggleFeature = [&](const std::string& id) {
    toggled.push_back(id);
    model->setFeatureItems({{"appearance", "Appearance", true}, {"search", "Search", id != "search"}});
  };
  EXPECT_TRUE(model->pluginsMenu().submenu->empty()) << "empty until the first inspection";
  model->setFeatureItems({{"appearance", "Appearance", true}, {"search", "Search", true}});
  status->refresh();
  QAction* search = actionNamed(status->menu(), "Search");
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->isCheckable());
  EXPECT_TRUE(search->isChecked());
  // A checkable QAction flips its own mark when triggered, so the mark alone would not prove that
  // the model was told; the recorded id does.
  search->trigger();
  EXPECT_EQ(toggled, std::vector<std::string>{"search"});
  status->refresh();
  EXPECT_FALSE(actionNamed(status->menu(), "Search")->isChecked());
  EXPECT_TRUE(actionNamed(status->menu(), "Appearance")->isChecked());
  EXPECT_TRUE(log.empty()) << "feature items reach the model, not the command handler";

  // An empty list that was delivered differs from none delivered yet: it shows a disabled line
  // instead of an empty submenu.
  model->setFeatureItems({});
  status->refresh();
  QAction* none = actionNamed(status->menu(), "No feature plugins installed");
  ASSERT_NE(none, nullptr);
  EXPECT_FALSE(none->isEnabled());
  EXPECT_FALSE(none->isCheckable());
}

}  // namespace
}  // namespace velkor

namespace velkor {
namespace {

class EmptyPlugins : public PluginSettingsSource {
 public:
  std::optional<PreferenceValue::Dictionary> feature(const std::string&) const override { return std::nullopt; }
};

// The controller's start puts the update wrapper's entry into the menu: the
// disabled "Updates not configured" without a valid configuration, and with
// one a "Check for Updates…" that says it is not available: this build has
// no checker, and an item that does nothing when chosen is not shown.
TEST_F(QtStatusMenuUiTest, TheUpdateEntryComesFromTheUpdateWrapperAtStart) {
  // 44 Base64 characters with one pad decode to 44 / 4 * 3 - 1 = 32 bytes.
  const std::string key32 = std::string(43, 'A') + "=";  // 32 zero bytes
  struct Case {
    UpdateConfiguration configuration;
    const char* shown;
  };
  // The last two cases differ only in the scheme, so it is plain http that leaves updates
  // unconfigured.
  const Case cases[] = {
      {{std::nullopt, std::nullopt}, "Updates not configured (off)"},
      {{std::string("http://updates.example.org/feed.xml"), key32}, "Updates not configured (off)"},
      {{std::string("https://updates.example.org/feed.xml"), key32},
       "Check for Updates\u2026 (not available in this build) (off)"},
  };
  for (const auto& c : cases) {
    MemoryPreferences preferences;
    EmptyPlugins plugins;
    StandInTracking tracking;
    SwitcherNeighbours neighbours;
    // The same menu serves every case, so each start has to replace the entry left by the one
    // before.
    neighbours.statusItem = status.get();
    SwitcherPlatform platform{*desktop, *desktop, *desktop, *desktop, *desktop, desktop, nullptr, 1, {}, {}, {}};
    SwitcherPaths paths;
    paths.update = c.configuration;
    auto switcher =
        Switcher::create(paths, preferences, plugins, std::move(platform), executors.executors(), neighbours, tracking);
    switcher->start();
    // Found by position, since its text is what is being checked: it sits just before Quit, index
    // 10 of the 12 entries.
    QAction* update = status->menu().actions().at(status->menu().actions().size() - 2);
    EXPECT_EQ(update->text().toStdString() + (update->isEnabled() ? "" : " (off)"), c.shown);
    log.clear();
    // Triggering a disabled QAction does nothing, so the log must stay empty for a disabled entry.
    update->trigger();
    EXPECT_EQ(log, update->isEnabled() ? std::vector<std::string>{"checkForUpdates"} : std::vector<std::string>{});
    // Whatever is still queued after quitting runs in settle, while this pass's preferences,
    // plugins and tracking still exist.
    switcher->quit();
    switcher.reset();
    executors.settle();
  }
}

}  // namespace
}  // namespace velkor
