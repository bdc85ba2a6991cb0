#include "plugins/PluginController.h"

#include <algorithm>
#include <cmath>
#include <csignal>
#include <iterator>

#include "foundation/Text.h"
#include "platform/PreferenceReaders.h"
#include "plugins/BundledPluginInstaller.h"
#include "plugins/PluginRunnerConcurrency.h"
#include "settings/FeatureIds.h"
#include "settings/SwitcherSettings.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

std::optional<PreferenceValue> preferenceValue(const Json& value) {
  switch (value.type()) {
    case Json::value_t::boolean: return PreferenceValue(value.get<bool>());
    case Json::value_t::number_integer: return PreferenceValue(value.get<int64_t>());
    case Json::value_t::number_unsigned: {
      const auto number = value.get<uint64_t>();
      if (number <= static_cast<uint64_t>(INT64_MAX)) return PreferenceValue(static_cast<int64_t>(number));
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

std::string joined(const std::vector<std::string>& parts) {
  std::string out;
  for (const auto& part : parts) {
    if (!out.empty()) out += "; ";
    out += part;
  }
  return out;
}

std::string withoutExtension(const std::string& file) {
  const size_t dot = file.rfind('.');
  return dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
}

std::string lowered(const std::string& text) {
  std::string out = text;
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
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
    inspector_ = [host = paths_.pluginHost](const std::string& script) {
      return PluginHostClient::invoke(host, "inspect", script, inspectionTimeLimit);
    };
  }
  inspectionQueue_ = executors_.serialQueue("local.velkor.plugin-inspection");
  store_ = std::make_shared<PluginInspectionStore>(paths_.inspectionStore, paths_.pluginHost, paths_.owner);
  cell_->generation = pluginLoadGeneration;
}

void PluginController::stop() {
  std::lock_guard lock(cell_->mutex);
  cell_->stopped = true;
}

void PluginController::renewGeneration() {
  pluginLoadGeneration = Uuid::random();
  std::lock_guard lock(cell_->mutex);
  cell_->generation = pluginLoadGeneration;
}

// --- Queries

std::optional<PreferenceValue::Dictionary> PluginController::feature(const std::string& id) const {
  std::shared_ptr<const std::map<std::string, PreferenceValue::Dictionary>> published;
  {
    std::lock_guard lock(publishedMutex_);
    published = published_;
  }
  auto it = published->find(id);
  if (it == published->end()) return std::nullopt;
  return it->second;
}

bool PluginController::featureEnabled(const std::string& id) const {
  if (!feature(id)) return false;
  return readBool(preferences_.get(SettingsKey::featureEnabled(id))).value_or(true);
}

bool PluginController::actionEnabled(const std::string& file) const {
  return readBool(preferences_.get(SettingsKey::actionEnabled(file))).value_or(true);
}

std::optional<std::string> PluginController::builtInShortcutAction(const std::string& key) const {
  return SwitcherSettings::builtInShortcutAction(key, [this](const std::string& id) { return featureEnabled(id); });
}

std::optional<PluginAction> PluginController::pluginAction(char letter) const {
  auto it = plugins.find(std::string(1, letter));
  if (it == plugins.end()) return std::nullopt;
  return PluginAction{it->second.file, it->second.script};
}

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

// --- Loading and looking again

void PluginController::loadPlugins() {
  if (quitting()) return;
  renewGeneration();
  const Uuid generation = pluginLoadGeneration;
  pendingPluginSnapshot.reset();
  std::weak_ptr<PluginController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.utility.post([weak, generation, main, paths = paths_, cache = readCache_] {
    std::optional<std::string> setupMessage;
    if (auto installed = BundledPluginInstaller::installOnFirstUse(paths.bundledPlugins, paths.pluginDirectory);
        !installed)
      setupMessage = PluginText::bundledSetupFailed;
    auto snapshot = PluginFolderScan::scan(paths.pluginDirectory, paths.owner, cache.get());
    auto targets = PluginFolderScan::linkTargets(paths.pluginDirectory);
    main->post(
        [weak, generation, setupMessage, snapshot = std::move(snapshot), targets = std::move(targets)]() mutable {
          auto self = weak.lock();
          if (!self) return;
          self->followLinkTargets(std::move(targets));
          if (!self->current(generation)) return;
          if (snapshot) {
            self->setPluginScanError(setupMessage);
            self->inspectPluginSnapshot(std::move(*snapshot), generation);
          } else if (self->pluginScanError != PluginText::folderUnreadable) {
            self->setPluginScanError(PluginText::folderUnreadable);
          }
        });
  });
}

void PluginController::setPluginScanError(const std::optional<std::string>& error) {
  if (pluginScanError == error) return;
  pluginScanError = error;
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
}

void PluginController::pollPluginChanges() {
  if (quitting()) return;
  if (pluginScanInProgress) {
    pluginScanAgain = true;
    return;
  }
  pluginScanInProgress = true;
  const Uuid generation = pluginLoadGeneration;
  std::weak_ptr<PluginController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.utility.post(
      [weak, generation, main, folder = paths_.pluginDirectory, owner = paths_.owner, cache = readCache_] {
        auto snapshot = PluginFolderScan::scan(folder, owner, cache.get());
        auto targets = PluginFolderScan::linkTargets(folder);
        main->post([weak, generation, snapshot = std::move(snapshot), targets = std::move(targets)]() mutable {
          auto self = weak.lock();
          if (!self) return;
          self->followLinkTargets(std::move(targets));
          self->handlePollResult(std::move(snapshot), generation);
        });
      });
}

void PluginController::handlePollResult(std::optional<PluginFolderSnapshot> snapshot, const Uuid& generation) {
  pluginScanInProgress = false;
  if (current(generation)) {
    if (!snapshot) {
      pendingPluginSnapshot.reset();
      if (pluginScanError != PluginText::folderUnreadable) setPluginScanError(PluginText::folderUnreadable);
    } else {
      if (pluginScanError) setPluginScanError(std::nullopt);
      if (*snapshot == pluginSnapshot) {
        pendingPluginSnapshot.reset();
      } else if (pendingPluginSnapshot && *pendingPluginSnapshot == *snapshot &&
                 executors_.main.clock().now() - pendingSince_ < confirmDelay - 0.001) {
        // Two looks close together (a change heard just after the first)
        // do not yet say that the file stopped changing.
        confirmLater();
      } else if (pendingPluginSnapshot && *pendingPluginSnapshot == *snapshot) {
        pendingPluginSnapshot.reset();
        renewGeneration();
        inspectPluginSnapshot(std::move(*snapshot), pluginLoadGeneration);
      } else {
        pendingPluginSnapshot = std::move(*snapshot);
        pendingSince_ = executors_.main.clock().now();
        confirmLater();
      }
    }
  }
  const bool again = pluginScanAgain;
  pluginScanAgain = false;
  if (again && !quitting()) pollPluginChanges();
}

void PluginController::confirmLater() {
  if (confirmation_) return;
  std::weak_ptr<PluginController> weak = weak_from_this();
  confirmation_ = executors_.main.postAfter(confirmDelay, [weak] {
    auto self = weak.lock();
    if (!self) return;
    self->confirmation_.reset();
    self->pollPluginChanges();
  });
}

void PluginController::followLinkTargets(PluginFolderScan::LinkTargets targets) {
  if (targets == linkTargets_) return;
  linkTargets_ = std::move(targets);
  if (hooks_.linkTargetsChanged) hooks_.linkTargetsChanged(linkTargets_);
}

namespace {

// A runner that another process killed (the system short of memory, a user's
// kill) said nothing about the plugin: it is worth another run.
bool killedFromOutside(const Result<Json, PluginHostFailure>& outcome) {
  if (outcome || outcome.error().kind != PluginHostFailure::Kind::invalidResponse) return false;
  const int signal = outcome.error().signal;
  return signal == SIGKILL || signal == SIGTERM || signal == SIGINT || signal == SIGHUP;
}

}  // namespace

void PluginController::inspectPluginSnapshot(PluginFolderSnapshot snapshot, const Uuid& generation) {
  pluginSnapshot = snapshot;
  std::weak_ptr<PluginController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  inspectionQueue_->post([weak, generation, main, cell = cell_, inspector = inspector_, store = store_,
                          unfinished = unfinished_, parallelMode = executors_.parallelMode,
                          snapshot = std::move(snapshot)] {
    const ParallelMap parallel(PluginRunnerConcurrency::now(), parallelMode);
    auto stillCurrent = [&] {
      std::lock_guard lock(cell->mutex);
      return !cell->stopped && cell->generation == generation && !weak.expired();
    };
    using Kind = PluginHostFailure::Kind;
    store->refreshRunner();
    std::vector<PluginInspectionResult> results;
    std::vector<size_t> toRun;  // files the runner inspects, in order
    bool reused = false;
    // The map holds the names in byte order, which is code point order in UTF-8.
    for (const auto& [file, state] : snapshot) {
      PluginInspectionResult result{file, std::string(), fail(PluginHostFailure::of(Kind::unreadable))};
      switch (state.kind) {
        case PluginFileSnapshot::Kind::unreadable: break;
        case PluginFileSnapshot::Kind::refused:
          result.outcome = fail(PluginHostFailure::scriptError(state.reason));
          result.refused = true;
          break;
        case PluginFileSnapshot::Kind::contents:
          if (state.bytes.size() > maxScriptBytes) {
            result.outcome = fail(PluginHostFailure::of(Kind::invalidRequest));
          } else if (!Text::isValidUtf8(state.bytes)) {
            result.script.reset();
            result.outcome = fail(PluginHostFailure::of(Kind::invalidRequest));
          } else {
            result.script = state.bytes;
            bool timedOutBefore = false;
            {
              std::lock_guard lock(unfinished->mutex);
              timedOutBefore = unfinished->timedOut.contains(state.bytes);
            }
            if (auto known = store->find(state.bytes)) {
              result.outcome = std::move(*known);
              reused = true;
            } else if (timedOutBefore) {
              result.outcome = fail(PluginHostFailure::of(Kind::timeout));
              reused = true;
            } else {
              result.pending = true;
              toRun.push_back(results.size());
            }
          }
          break;
      }
      results.push_back(std::move(result));
    }
    auto post = [&](bool complete) {
      main->post([weak, generation, results, complete, unfinished] {
        auto self = weak.lock();
        if (!self || !self->current(generation)) return;
        if (complete) {
          std::lock_guard lock(unfinished->mutex);
          unfinished->timedOut.clear();
        }
        self->applyPluginInspection(results, complete);
      });
    };
    // What is already known goes out at once: files that still need the
    // runner keep their last good declarations meanwhile, so a plugin that
    // never ends holds back only itself.
    if (reused && !toRun.empty() && stillCurrent()) post(false);
    // Several runners at once, each its own process with its own limits; their
    // answers are taken in file order, so what is applied is always every
    // file up to one still running, as one runner after another would give.
    std::mutex order;
    std::vector<std::optional<Result<Json, PluginHostFailure>>> answers(toRun.size());
    size_t taken = 0;       // answers moved into results, in order
    bool answered = false;  // a file answered since the last early application
    auto takeInOrder = [&] {
      for (; taken < toRun.size() && answers[taken]; ++taken) {
        PluginInspectionResult& result = results[toRun[taken]];
        result.outcome = std::move(*answers[taken]);
        result.pending = false;
        const bool timedOut = !result.outcome && result.outcome.error().kind == Kind::timeout;
        // A plugin that ran out its time held the files after it back that
        // long: what came before is applied now, when it declared anything.
        if (!timedOut && result.outcome) answered = true;
        if (timedOut && answered && taken + 1 < toRun.size() && stillCurrent()) {
          post(false);
          answered = false;
        }
      }
    };
    parallel.forEachIndex(toRun.size(), [&](size_t n) {
      if (!stillCurrent()) return;
      const std::string& script = *results[toRun[n]].script;
      auto outcome = inspector(script);
      for (int retry = 0; retry < killedRunnerRetries && killedFromOutside(outcome) && stillCurrent(); ++retry)
        outcome = inspector(script);
      store->keep(script, outcome);
      if (!outcome && outcome.error().kind == Kind::timeout) {
        std::lock_guard lock(unfinished->mutex);
        unfinished->timedOut.insert(script);
      }
      std::lock_guard lock(order);
      answers[n] = std::move(outcome);
      takeInOrder();
    });
    if (!stillCurrent()) return;
    post(true);
    std::set<std::string> scripts;
    for (const auto& result : results)
      if (result.script && !result.script->empty()) scripts.insert(*result.script);
    store->retainOnly(scripts);
  });
}

void PluginController::applyPluginInspection(const std::vector<PluginInspectionResult>& results, bool complete) {
  const std::string position = hooks_.panelVerticalPosition ? hooks_.panelVerticalPosition() : std::string();
  std::map<std::string, Json> newFeatures;
  std::map<std::string, std::string> newSources;
  std::map<std::string, PluginActionDefinition> newDefinitions;
  std::vector<std::string> errors;

  auto shortcutOverride = [&](const std::string& file) {
    return readString(preferences_.get(SettingsKey::pluginShortcut(file)));
  };
  auto preserveLastGood = [&](const std::string& file) {
    for (const auto& [id, source] : featureSources) {
      if (source != file || newFeatures.contains(id)) continue;
      if (auto old = features.find(id); old != features.end()) {
        newFeatures[id] = old->second;
        newSources[id] = file;
      }
    }
    if (auto old = pluginActionDefinitions.find(file); old != pluginActionDefinitions.end()) {
      PluginActionDefinition kept = old->second;
      if (auto key = shortcutOverride(file)) kept.key = *key;
      newDefinitions[file] = std::move(kept);
      return;
    }
    for (const auto& [letter, bound] : plugins) {
      if (bound.file == file) {
        newDefinitions[file] = {letter, bound.script};
        return;
      }
    }
  };

  for (const auto& result : results) {
    if (result.pending) {
      preserveLastGood(result.file);
      continue;
    }
    if (!result.script) {
      errors.push_back(result.file + ": " + PluginText::notUTF8);
      preserveLastGood(result.file);
      continue;
    }
    if (!result.outcome) {
      errors.push_back(result.file + ": " + result.outcome.error().message());
      if (!result.refused) preserveLastGood(result.file);
      continue;
    }
    const Json& reply = result.outcome.value();
    if (auto feature = reply.find("feature"); feature != reply.end() && feature->is_object()) {
      auto id = json::readString(*feature, "id");
      if (id && !id->empty()) {
        if (newFeatures.contains(*id)) {
          errors.push_back(result.file + ": " + PluginText::duplicateFeature + *id);
        } else {
          newFeatures[*id] = *feature;
          newSources[*id] = result.file;
        }
      }
    }
    if (auto shortcut = json::readString(reply, "shortcut")) {
      std::string key = shortcutOverride(result.file).value_or(lowered(*shortcut));
      newDefinitions[result.file] = {std::move(key), *result.script};
    }
  }
  pluginActionDefinitions = std::move(newDefinitions);
  features = std::move(newFeatures);
  featureSources = std::move(newSources);
  pluginInspectionErrors = std::move(errors);
  publishFeatures();
  lastApplicationComplete = complete;
  if (complete)
    ++appliedInspections;
  else
    ++earlyApplications;
  if (complete) {
    std::vector<PluginRefusals::Refused> refused;
    for (const auto& result : results)
      if (result.refused && !result.outcome) refused.push_back({result.file, result.outcome.error().message()});
    if (auto line = refusals_.afterPass(refused); line && hooks_.sayRefusals) hooks_.sayRefusals(*line);
  }

  rebindPluginActions();
  if (hooks_.refreshProfiles) hooks_.refreshProfiles();
  if (hooks_.configureSidebar) hooks_.configureSidebar();
  if (hooks_.configureWindowCommands) hooks_.configureWindowCommands();
  if (hooks_.refreshFeatureControls) hooks_.refreshFeatureControls();
  updateFeatureMenu();
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
  if (hooks_.sessionActive && hooks_.sessionActive() && hooks_.refreshSession) {
    const bool moved = hooks_.panelVerticalPosition && hooks_.panelVerticalPosition() != position;
    hooks_.refreshSession(true, moved);
  }
}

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
    pluginError = joined(errors);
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

// --- Bundled plugins

void PluginController::installMissingBundledPlugins() {
  if (bundledPluginInstallInProgress) return;
  bundledPluginInstallInProgress = true;
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
  std::weak_ptr<PluginController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.utility.post([weak, main, from = paths_.bundledPlugins, to = paths_.pluginDirectory] {
    auto outcome = BundledPluginInstaller::installMissing(from, to);
    main->post([weak, outcome] {
      auto self = weak.lock();
      if (!self) return;
      self->bundledPluginInstallInProgress = false;
      if (self->hooks_.refreshPluginSettings) self->hooks_.refreshPluginSettings();
      std::string toast;
      if (!outcome) {
        toast = outcome.error().kind == BundledPluginInstaller::InstallError::Kind::fileSystem
                    ? PluginText::addFailed
                    : PluginText::bundledMissing;
      } else {
        const auto& counts = *outcome;
        if (counts.installed >= 1) self->loadPlugins();
        const std::string noun = counts.installed == 1 ? "plugin" : "plugins";
        if (counts.failed == 0 && counts.installed == 0)
          toast = PluginText::allPresent;
        else if (counts.failed == 0)
          toast = "Added " + std::to_string(counts.installed) + " missing " + noun + ".";
        else
          toast = "Added " + std::to_string(counts.installed) + " " + noun + "; " + std::to_string(counts.failed) +
                  " could not be added.";
      }
      if (self->hooks_.showStatusToast) self->hooks_.showStatusToast(toast);
    });
  });
}

void PluginController::openPluginFolder() {
  if (hooks_.openFolder) hooks_.openFolder(paths_.pluginDirectory);
}

}  // namespace velkor
