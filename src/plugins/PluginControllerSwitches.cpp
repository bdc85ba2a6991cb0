// Letter bindings and the shortcut dialog, the feature and action switches,
// and the Plugins submenu.
#include "plugins/PluginController.h"

#include <algorithm>
#include <iterator>

#include "foundation/Text.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

std::string withoutExtension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

}  // namespace

// --- Bindings and the shortcut dialog

void PluginController::rebindPluginActions() {
  auto binding = PluginBindings::bind(
      pluginActionDefinitions, [this](const std::string& file) { return actionEnabled(file); },
      [this](const std::string& key) { return builtInShortcutAction(key); }, plugins);
  plugins = std::move(binding.plugins);
  std::vector<std::string> errors = pluginInspectionErrors;
  errors.insert(errors.end(), binding.errors.begin(), binding.errors.end());
  if (errors.empty())
    pluginError.reset();
  else
    pluginError = Text::joinedMessages(errors);
}

std::vector<PluginShortcutEntry> PluginController::pluginShortcutEntries() const {
  std::vector<PluginShortcutEntry> entries;
  if (!pluginActionDefinitions.empty()) {
    for (const auto& [file, definition] : pluginActionDefinitions) entries.push_back({file, definition.key});
  } else {
    for (const auto& [letter, bound] : plugins) entries.push_back({bound.file, letter});
    std::sort(entries.begin(), entries.end(),
              [](const PluginShortcutEntry& a, const PluginShortcutEntry& b) { return a.filename < b.filename; });
  }
  return entries;
}

void PluginController::configureShortcuts() {
  const auto entries = pluginShortcutEntries();
  if (entries.empty() || !hooks_.runShortcutDialog) return;
  std::vector<std::pair<std::string, std::string>> rows;
  for (const auto& entry : entries) rows.emplace_back(withoutExtension(entry.filename), entry.key);
  auto values = hooks_.runShortcutDialog(rows);
  if (!values || values->size() != entries.size()) return;
  std::vector<PluginBindings::DialogRow> typed;
  for (size_t i = 0; i < entries.size(); ++i)
    typed.push_back({entries[i].filename, (*values)[i], actionEnabled(entries[i].filename)});
  if (auto alert =
          PluginBindings::checkDialog(typed, [this](const std::string& key) { return builtInShortcutAction(key); })) {
    if (hooks_.showAlert) hooks_.showAlert(*alert);
    return;
  }
  for (const auto& row : typed)
    preferences_.set(SettingsKey::pluginShortcut(row.filename), PluginBindings::normalizedDialogValue(row.value));
  loadPlugins();
}

// --- Switches and the Plugins submenu

bool PluginController::isSwitch(const std::string& key) {
  static const std::string prefix = "plugin.", suffix = ".enabled";
  return key.size() > prefix.size() + suffix.size() && key.compare(0, prefix.size(), prefix) == 0 &&
         key.compare(key.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool PluginController::isShortcut(const std::string& key) {
  static const std::string prefix = SettingsKey::pluginShortcut("");
  return key.size() > prefix.size() && key.compare(0, prefix.size(), prefix) == 0;
}

void PluginController::followSwitches() {
  if (!pluginActionDefinitions.empty()) rebindPluginActions();
  if (hooks_.refreshProfiles) hooks_.refreshProfiles();
  if (hooks_.configureSidebar) hooks_.configureSidebar();
  if (hooks_.configureWindowCommands) hooks_.configureWindowCommands();
  if (hooks_.refreshFeatureControls) hooks_.refreshFeatureControls();
  updateFeatureMenu();
}

void PluginController::followStoredSwitches(const std::vector<std::string>& keys, const std::string& position) {
  for (const auto& key : keys) {
    if (key == SettingsKey::featureEnabled(FeatureId::search) && hooks_.renewSearchPersistence)
      hooks_.renewSearchPersistence();
    if (key == SettingsKey::featureEnabled(FeatureId::hotkeys) && hooks_.renewSidebarGeneration)
      hooks_.renewSidebarGeneration();
  }
  followSwitches();
  std::weak_ptr<PluginController> weak = weak_from_this();
  executors_.main.post([weak] {
    auto self = weak.lock();
    if (self && self->hooks_.refreshPluginSettings) self->hooks_.refreshPluginSettings();
  });
  if (hooks_.sessionActive && hooks_.sessionActive() && hooks_.refreshSession) {
    const bool moved = hooks_.panelVerticalPosition && hooks_.panelVerticalPosition() != position;
    hooks_.refreshSession(true, moved);
  }
}

void PluginController::changePlugin(const std::string& identifier, bool on) {
  const std::string position = hooks_.panelVerticalPosition ? hooks_.panelVerticalPosition() : std::string();
  std::string key;
  if (identifier.rfind("feature:", 0) == 0)
    key = SettingsKey::featureEnabled(identifier.substr(8));
  else if (identifier.rfind("action:", 0) == 0)
    key = SettingsKey::actionEnabled(identifier.substr(7));
  else
    return;
  preferences_.set(key, on);
  followStoredSwitches({key}, position);
}

void PluginController::switchesChangedElsewhere(const std::vector<std::string>& changed) {
  std::vector<std::string> keys;
  std::copy_if(changed.begin(), changed.end(), std::back_inserter(keys), isSwitch);
  if (!keys.empty()) {
    // The file is read already: whoever follows it moves the panel if it moved.
    const std::string position = hooks_.panelVerticalPosition ? hooks_.panelVerticalPosition() : std::string();
    followStoredSwitches(keys, position);
  }
  // A letter edited by hand is taken as one saved from the shortcut dialog:
  // a pass (its files' replies are kept) binds the letters again, a removed
  // letter falls back to the one the file declares.
  if (std::any_of(changed.begin(), changed.end(), isShortcut)) loadPlugins();
}

void PluginController::toggleFeature(const std::string& id) {
  const std::string position = hooks_.panelVerticalPosition ? hooks_.panelVerticalPosition() : std::string();
  preferences_.set(SettingsKey::featureEnabled(id), !featureEnabled(id));
  followSwitches();
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
  if (hooks_.sessionActive && hooks_.sessionActive() && hooks_.refreshSession) {
    const bool moved = hooks_.panelVerticalPosition && hooks_.panelVerticalPosition() != position;
    if (id == FeatureId::appearance || moved) hooks_.refreshSession(false, moved);
  }
}

void PluginController::updateFeatureMenu() {
  if (!hooks_.setFeatureMenu) return;
  std::vector<FeatureMenuItem> items;
  for (const auto& [id, definition] : features) {
    auto name = json::readString(definition, "name");
    items.push_back({id, name.value_or(id), featureEnabled(id)});
  }
  hooks_.setFeatureMenu(items);
}

}  // namespace velkor
