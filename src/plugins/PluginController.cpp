/*
 * Holds the loaded feature and action definitions and answers which features exist, what is
 * enabled and which action a letter runs. publishFeatures converts the JSON features into a map
 * that is swapped in under publishedMutex_; the feature queries read that snapshot, so a change to
 * features shows there after the next publish. pluginAction reads plugins directly, without a
 * lock. The mutex in cell_ is a separate one and guards the load generation and the stopped flag.
 */
#include "plugins/PluginController.h"

#include "platform/PreferenceReaders.h"
#include "settings/SwitcherSettings.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

// Converts recursively and leaves out what has no counterpart: [1, null, 2] becomes a list of two,
// and a null member disappears from its dictionary.
std::optional<PreferenceValue> preferenceValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return PreferenceValue(value.get<bool>());
    case Json::value_t::number_integer: return PreferenceValue(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<uint64_t>();
      if (number <= static_cast<uint64_t>(INT64_MAX)) return PreferenceValue(static_cast<int64_t>(number));
      // Values above INT64_MAX do not fit the signed type and become doubles, which may round
      // them; a 7 stays an integer.
      return PreferenceValue(static_cast<double>(number));
    }
    case Json::value_t::number_float: return PreferenceValue(value.get<double>());
    case Json::value_t::string: return PreferenceValue(value.get<std::string>());
    case Json::value_t::array: {
      PreferenceValue::Array list;
      for (const auto& element : value)
        if (auto converted = preferenceValue(element)) list.push_back(std::move(*converted));
      return PreferenceValue(std::move(list));
    }
    case Json::value_t::object: {
      PreferenceValue::Dictionary dictionary;
      for (const auto& [key, member] : value.items())
        if (auto converted = preferenceValue(member)) dictionary.emplace(key, std::move(*converted));
      return PreferenceValue(std::move(dictionary));
    }
    default: return std::nullopt;  // null: the setting is absent
  }
}

}  // namespace

std::shared_ptr<PluginController> PluginController::create(PluginPaths paths, Preferences& preferences,
                                                           Executors executors, Inspector inspector) {
  return std::make_shared<PluginController>(Passkey{}, std::move(paths), preferences, std::move(executors),
                                            std::move(inspector));
}

PluginController::PluginController(Passkey, PluginPaths paths, Preferences& preferences, Executors executors,
                                   Inspector inspector)
    : paths_(std::move(paths)),
      preferences_(preferences),
      executors_(std::move(executors)),
      inspector_(std::move(inspector)),
      published_(std::make_shared<const std::map<std::string, PreferenceValue::Dictionary>>()) {
  if (!inspector_) {
    // Captures a copy of the host path instead of this, so the inspector does not depend on the
    // controller staying alive.
    inspector_ = [host = paths_.pluginHost](const std::string& script) {
      return PluginHostClient::invoke(host, "inspect", script, inspectionTimeLimit);
    };
  }
  inspectionQueue_ = executors_.serialQueue("local.velkor.plugin-inspection");
  store_ = std::make_shared<PluginInspectionStore>(paths_.inspectionStore, paths_.pluginHost, paths_.owner);
  // The cell's copy must equal the member; renewGeneration changes both.
  cell_->generation = pluginLoadGeneration;
}

// Sets the flag and returns, without waiting for work under way. Code that honours it has to read
// it under the same mutex.
void PluginController::stop() {
  std::lock_guard lock(cell_->mutex);
  cell_->stopped = true;
}

// A fresh random id makes an id remembered from before compare unequal, which is how results of an
// older load can be told apart.
void PluginController::renewGeneration() {
  pluginLoadGeneration = Uuid::random();
  std::lock_guard lock(cell_->mutex);
  cell_->generation = pluginLoadGeneration;
}

// --- Queries

std::optional<PreferenceValue::Dictionary> PluginController::feature(const std::string& id) const {
  // The lock covers copying the pointer alone. The lookup runs on a map that is not modified after
  // publishing and that this pointer keeps alive even if a new one replaces it.
  std::shared_ptr<const std::map<std::string, PreferenceValue::Dictionary>> published;
  {
    std::lock_guard lock(publishedMutex_);
    published = published_;
  }
  auto it = published->find(id);
  if (it == published->end()) return std::nullopt;
  return it->second;
}

// An unpublished id is off whatever the preferences say; a published one is on unless a readable
// preference turns it off.
bool PluginController::featureEnabled(const std::string& id) const {
  if (!feature(id)) return false;
  return readBool(preferences_.get(SettingsKey::featureEnabled(id))).value_or(true);
}

// Does not ask whether the file is known, so an unknown name without a preference is enabled.
bool PluginController::actionEnabled(const std::string& file) const {
  return readBool(preferences_.get(SettingsKey::actionEnabled(file))).value_or(true);
}

// Passes featureEnabled along so that the lookup can take the state of each feature into account.
std::optional<std::string> PluginController::builtInShortcutAction(const std::string& key) const {
  return SwitcherSettings::builtInShortcutAction(key, [this](const std::string& id) { return featureEnabled(id); });
}

std::optional<PluginAction> PluginController::pluginAction(char letter) const {
  auto it = plugins.find(std::string(1, letter));
  if (it == plugins.end()) return std::nullopt;
  return PluginAction{it->second.file, it->second.script};
}

// The whole map is built before the lock is taken, so readers wait for the pointer swap at most. A
// definition that is not an object is published as an empty dictionary, which keeps its id known
// to feature and featureEnabled.
void PluginController::publishFeatures() {
  auto published = std::make_shared<std::map<std::string, PreferenceValue::Dictionary>>();
  for (const auto& [id, definition] : features) {
    auto converted = preferenceValue(definition);
    auto* dictionary = converted ? converted->getIf<PreferenceValue::Dictionary>() : nullptr;
    (*published)[id] = dictionary ? *dictionary : PreferenceValue::Dictionary{};
  }
  std::lock_guard lock(publishedMutex_);
  published_ = std::move(published);
}

}  // namespace velkor
