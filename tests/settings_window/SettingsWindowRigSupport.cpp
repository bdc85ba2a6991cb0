/*
 * Puts a settings window on top of real settings and a preferences file in a fresh temporary
 * folder, and removes that folder at the end. The constructor stores the requested preferences
 * before it makes the settings object, then hands the window an environment that ties together the
 * handlers, the loop, the screens and a simulated desktop. Alerts are answered from a queue of
 * steps: a repeating timer on the rig's loop looks for a new alert, notes its message, runs one
 * step and clicks the button that step names.
 */
#include "settings_window/SettingsWindowRig.h"

#include <stdlib.h>

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QLabel>
#include <QPixmap>
#include <QPushButton>

#include "foundation/Files.h"
#include "platform/sim/SimScenario.h"
#include "support/QtTestApplication.h"

namespace velkor::testing {

QApplication& application() { return test::qtApplication(); }

QPushButton* buttonTitled(QWidget& widget, const std::string& title) {
  for (auto* b : widget.findChildren<QPushButton*>())
    if (b->text().toStdString() == title) return b;
  return nullptr;
}

namespace {

std::shared_ptr<SimDesktop> runningApps(const Clock& clock) {
  // Two regular applications (one twice) and an accessory one for the pickers.
  auto scenario = parseSimScenario(R"({
    "applications": [
      {"pid": 201, "bundleId": "org.example.Notes", "name": "Notes", "executable": "/usr/bin/notes"},
      {"pid": 202, "bundleId": "org.example.mail", "name": "mail", "executable": "/usr/bin/mail"},
      {"pid": 203, "bundleId": "org.example.Notes", "name": "Notes", "executable": "/usr/bin/notes"},
      {"pid": 204, "bundleId": "org.example.tray", "name": "Tray", "executable": "/usr/bin/tray", "policy": "accessory"}
    ],
    "windows": []
  })");
  return SimDesktop::create(std::move(scenario).value(), clock);
}

}  // namespace

SettingsWindowRig::SettingsWindowRig(RigOptions options) {
  application();
  // mkdtemp replaces the X's in place, so this has to be a writable array and not a pointer to a
  // literal.
  char pattern[] = "/tmp/velkor-settings-XXXXXX";
  folder = ::mkdtemp(pattern);
  file = folder / "Swivane" / "local.swivane.app.json";
  loop_ = std::make_unique<QtMainLoop>();
  preferences_ = std::make_unique<JsonFilePreferences>(file.string());
  // Stored first, so the settings object finds these values on its first read, as after a restart.
  for (auto& [key, value] : options.stored) preferences_->set(key, value);
  for (const auto& id : options.features) plugins_.features[id] = {};
  screens_.list = options.screens;
  settings_ = std::make_unique<SwitcherSettings>(*preferences_, plugins_, session_);
  settings_->refreshProfiles();
  handlers_ = std::make_unique<SettingsChangeHandlers>(*settings_, neighbours_);
  desktop_ = runningApps(loop_->clock());
  neighbours_.window = &window_;
  SettingsWindowEnvironment environment{*settings_, *handlers_, *loop_, screens_, *desktop_};
  environment.loginItems = options.loginItems;
  environment.switcherScreen = [this]() -> std::optional<Screen> {
    if (screens_.list.empty()) return std::nullopt;
    return screens_.list.front();
  };
  environment.accessibilityTrusted = [] { return true; };
  environment.shortcutTapActive = [] { return true; };
  environment.plugins = options.plugins;
  environment.browser = options.browser;
  environment.sheets.refreshProfiles = [this] { settings_->refreshProfiles(); };
  window_.attach(std::move(environment));
}

SettingsWindowRig::~SettingsWindowRig() {
  // The timer's callback captures this, so it must not outlive the rig.
  if (answering_) loop_->cancel(*answering_);
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

std::string SettingsWindowRig::fileText() const {
  auto text = FileSystem::readFile(file.string(), 1 << 20);
  return text ? text.value() : std::string();
}

void SettingsWindowRig::script(std::vector<Step> steps) {
  for (auto& s : steps) steps_.push_back(std::move(s));
  // One timer serves every script; a later call to script() just adds steps to the queue.
  if (!answering_) answering_ = loop_->addTimer(0.02, true, true, [this] { answer(); });
}

void SettingsWindowRig::answer() {
  QDialog* dialog = window_.alerts() ? window_.alerts()->current() : nullptr;
  // The count of shown alerts tells a new alert from one already answered that is still up, so a
  // tick during the closing of an alert uses up no second step.
  if (!dialog || window_.alerts()->shownCount() == answered_ || !dialog->isVisible() || steps_.empty()) return;
  answered_ = window_.alerts()->shownCount();
  // The alert's bold first label is its message.
  if (auto* message = dialog->findChild<QLabel*>()) alertsSeen.push_back(message->text().toStdString());
  Step step = std::move(steps_.front());
  steps_.pop_front();
  const std::string title = step(*dialog);
  // A step must name a button the dialog has: this alert already counts as answered, so no later
  // step would be tried on it.
  if (auto* button = buttonTitled(*dialog, title)) button->click();
}

void SettingsWindowRig::snapshot(const std::string& name) {
  QDir().mkpath(VELKOR_BINARY_DIR "/settings-images");
  QPixmap image = window_.window()->grab();
  image.save(QString::fromStdString(VELKOR_BINARY_DIR "/settings-images/" + name + ".png"));
}

}  // namespace velkor::testing
