// "Plugin Shortcuts" in Qt as the program wires it to the plugin controller,
// with the real runner, run as every alert on the switcher's display: one row per inspected
// action (name without ".js", its letter), the typed letters saved lower-cased and trimmed and bound after
// the reload, a clash refused with its alert and nothing saved, and Cancel
// changing nothing.
#include <sys/stat.h>
#include <unistd.h>

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "plugins/qt/QtPluginDialogs.h"
#include "foundation/DeterministicExecutors.h"
#include "foundation/VirtualMainLoop.h"
#include "platform/PreferenceReaders.h"
#include "platform/sim/MemoryPreferences.h"
#include "plugins/PluginController.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/SwitcherAlerts.h"
#include "support/QtTestApplication.h"

namespace velkor {
namespace {

namespace fs = std::filesystem;

// The rig writes two plugin scripts into its own folder and joins a real PluginController to the
// alerts through hooks. A test queues its answer on the virtual loop before it calls
// configureShortcuts, because the dialog holds that call in a nested run until it is answered. The
// answer reads the rows, types letters and presses a button; settling the executors afterwards
// completes the reload, so stored preferences and bound letters can be compared. The screens
// handed out are whatever the rig put in the list.
class ShortcutDialogScreensList : public Screens {
 public:
  std::vector<Screen> screens() const override { return list; }
  Point pointerLocation() const override { return {}; }
  std::vector<Screen> list;
};

// The alert up now when it holds the shortcut rows.
QDialog* shortcutDialogShown(SwitcherAlerts& alerts) {
  QDialog* d = alerts.current();
  // The rows are looked up by object name, so an alert without them gives null, as does a hidden
  // one.
  return d && d->isVisible() && d->findChild<QWidget*>("pluginShortcuts") ? d : nullptr;
}

// Its message: the alert's first label.
std::string alertMessage(QDialog& dialog) {
  auto* label = dialog.findChild<QLabel*>();
  return label ? label->text().toStdString() : std::string();
}

void pressDialogButton(QDialog& dialog, const QString& title) {
  // Returning at the first match matters: the click may end the dialog, and the loop must not go
  // on to its other buttons.
  for (auto* button : dialog.findChildren<QPushButton*>())
    if (button->text() == title) return button->click();
  ADD_FAILURE() << "no button " << title.toStdString();
}

class ShortcutsDialogRig {
 public:
  ShortcutsDialogRig() {
    // Widgets can only be made once the application object exists.
    test::qtApplication();
    // The process id keeps test processes running side by side out of each other's folder.
    folder_ = fs::temp_directory_path() / ("velkor-shortcut-dialog-" + std::to_string(::getpid()));
    fs::remove_all(folder_);
    fs::create_directories(folder_ / "Plugins");
    ::chmod(folder_.c_str(), 0700);
    ::chmod((folder_ / "Plugins").c_str(), 0700);
    // With nothing stored yet, each letter comes from its script, and the two differ so that both
    // can be bound.
    write("reveal.js", "var shortcut = 'r';\nfunction run() { windowAction('reveal'); }\n");
    write("shrink.js", "var shortcut = 'n';\nfunction run() { windowAction('minimize'); }\n");
    // A time limit a loaded test machine cannot reach.
    auto runner = [](const std::string& script) {
      return PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", script, 30.0);
    };
    controller =
        PluginController::create(PluginPaths{(folder_ / "Plugins").string(), VELKOR_PLUGIN_HOST, "", ::getuid()},
                                 preferences, executors.executors(), runner);
    // The switcher's display is a second one, right of the first.
    Screen primary;
    primary.frame = primary.visibleFrame = primary.bounds = Rect{{0, 0}, {2000, 800}};
    // This display starts where the first one ends, so a dialog with x of 2000 or more cannot have
    // opened on the first.
    display.frame = display.visibleFrame = display.bounds = Rect{{2000, 0}, {1280, 800}};
    screens.list = {primary, display};
    alerts = std::make_unique<SwitcherAlerts>(loop, screens, [this] { return std::optional<Screen>(display); });
    PluginHooks hooks;
    // Both hooks capture the rig and use its alerts at call time, so the controller has to stop
    // before the rig's members go.
    hooks.runShortcutDialog = [this](const std::vector<std::pair<std::string, std::string>>& rows) {
      return runPluginShortcutDialog(*alerts, rows);
    };
    hooks.showAlert = [this](const PluginBindings::DialogAlert& alert) { showPluginAlert(*alerts, alert); };
    controller->setHooks(hooks);
    settle();
  }
  // Queued work is run out after the stop and before the controller is released, while the loop
  // and the alerts still exist. The folder goes last, through the overload that reports an error
  // instead of throwing from a destructor.
  ~ShortcutsDialogRig() {
    controller->stop();
    executors.settle();
    controller.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  void write(const std::string& name, const std::string& text) {
    const auto path = folder_ / "Plugins" / name;
    // The temporary stream closes at the end of this statement, so the text is written out before
    // the mode changes or a load reads it.
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0600);
  }
  void settle() {
    controller->loadPlugins();
    executors.settle();
  }
  std::string boundTo(const std::string& letter) const {
    // The map is keyed by letter; a letter nobody holds gives an empty string, which is how the
    // tests see that a binding is gone.
    auto it = controller->plugins.find(letter);
    return it == controller->plugins.end() ? std::string() : it->second.file;
  }

  // Declaration order counts: the executors are built on the loop, and destruction in reverse
  // takes the alerts away before the screens and loop they were given.
  VirtualMainLoop loop;
  DeterministicExecutors executors{loop};
  MemoryPreferences preferences;
  Screen display;
  ShortcutDialogScreensList screens;
  std::unique_ptr<SwitcherAlerts> alerts;
  std::shared_ptr<PluginController> controller;

 private:
  fs::path folder_;
};

TEST(QtPluginShortcutsUiTest, TypedLettersAreSavedAndBoundAfterTheReload) {
  ShortcutsDialogRig rig;
  // Without these two starting bindings, finding "n" free at the end would prove nothing.
  ASSERT_EQ(rig.boundTo("r"), "reveal.js");
  ASSERT_EQ(rig.boundTo("n"), "shrink.js");

  QStringList labels, keys;
  std::vector<int> labelWidths, fieldWidths;
  QRect placed;
  // The dialog's nested run takes the loop's work: this answers it.
  rig.loop.postAfter(0.01, [&] {
    QDialog* dialog = shortcutDialogShown(*rig.alerts);
    ASSERT_TRUE(dialog);
    for (auto* label : dialog->findChildren<QLabel*>()) {
      labels << label->text();
      if (label->text() == "reveal" || label->text() == "shrink") labelWidths.push_back(label->width());
    }
    auto fields = dialog->findChildren<QLineEdit*>();
    ASSERT_EQ(fields.size(), 2);
    for (auto* field : fields) {
      keys << field->text();
      fieldWidths.push_back(field->width());
    }
    // Only the second row, shrink.js, is edited: " M " has to be stored as "m", while the first
    // row keeps its "r".
    fields[1]->setText(" M ");
    // The geometry is read before Save, which ends the dialog.
    placed = dialog->geometry();
    pressDialogButton(*dialog, "Save");
  });
  rig.controller->configureShortcuts();
  rig.executors.settle();

  EXPECT_EQ(labels, (QStringList{"Plugin Shortcuts", "Use a different letter for each action.", "reveal", "shrink"}));
  EXPECT_EQ(keys, (QStringList{"r", "n"}));
  EXPECT_EQ(labelWidths, (std::vector<int>{190, 190}));
  EXPECT_EQ(fieldWidths, (std::vector<int>{40, 40}));
  EXPECT_GE(placed.x(), 2000) << "not on the switcher's display";
  EXPECT_EQ(readString(rig.preferences.get(SettingsKey::pluginShortcut("shrink.js"))), "m");
  // The untouched letter is stored too, although it equals the one in the script.
  EXPECT_EQ(readString(rig.preferences.get(SettingsKey::pluginShortcut("reveal.js"))), "r");
  EXPECT_EQ(rig.boundTo("m"), "shrink.js") << "the reload binds the saved letter";
  // The old letter must be free, so the reload replaces the binding and does not add a second one.
  EXPECT_EQ(rig.boundTo("n"), "");
}

TEST(QtPluginShortcutsUiTest, AClashShowsItsAlertAndCancelSavesNothing) {
  ShortcutsDialogRig rig;
  std::string alertText;
  QRect alertPlaced;
  rig.loop.postAfter(0.01, [&] {
    QDialog* dialog = shortcutDialogShown(*rig.alerts);
    ASSERT_TRUE(dialog);
    // Both rows get the same letter, which makes the clash.
    for (auto* field : dialog->findChildren<QLineEdit*>()) field->setText("k");
    // The alert is modal too: answered once it shows.
    rig.loop.postAfter(0.01, [&] {
      QDialog* box = rig.alerts->current();
      ASSERT_TRUE(box);
      alertText = alertMessage(*box);
      alertPlaced = box->geometry();
      pressDialogButton(*box, "OK");
    });
    pressDialogButton(*dialog, "Save");
  });
  rig.controller->configureShortcuts();
  rig.executors.settle();
  EXPECT_EQ(alertText, "Choose a different letter for each shortcut");
  EXPECT_GE(alertPlaced.x(), 2000) << "the alert is not on the switcher's display";
  EXPECT_FALSE(rig.preferences.get(SettingsKey::pluginShortcut("reveal.js")));
  EXPECT_FALSE(rig.preferences.get(SettingsKey::pluginShortcut("shrink.js")));

  rig.loop.postAfter(0.01, [&] {
    QDialog* dialog = shortcutDialogShown(*rig.alerts);
    ASSERT_TRUE(dialog);
    // These letters would clash as well, but Cancel has to leave without storing them.
    for (auto* field : dialog->findChildren<QLineEdit*>()) field->setText("x");
    pressDialogButton(*dialog, "Cancel");
  });
  rig.controller->configureShortcuts();
  rig.executors.settle();
  EXPECT_FALSE(rig.preferences.get(SettingsKey::pluginShortcut("reveal.js")));
  EXPECT_EQ(rig.boundTo("r"), "reveal.js");
}

}  // namespace
}  // namespace velkor
