// A pass over the folder's files in the runners, and applying what it found:
// features, action definitions and errors, failing files keeping their last
// good declarations.
#include "plugins/PluginController.h"

#include <csignal>

#include "foundation/Text.h"
#include "platform/PreferenceReaders.h"
#include "plugins/PluginRunnerConcurrency.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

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
          result.folderWide = state.folderWide;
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
  // A fault of the folder refuses every file in it: it is said once.
  std::set<std::string> folderFaults;
  // Each file's error, kept for the next application.
  std::map<std::string, std::string> fileErrors;
  auto fileError = [&](const std::string& file, std::string text) {
    fileErrors[file] = text;
    errors.push_back(std::move(text));
  };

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
      // Run again (a plugin that ran out its time is), its last error stands
      // until it answers: the line does not lose it for a few seconds.
      if (auto last = fileErrors_.find(result.file); last != fileErrors_.end()) fileError(last->first, last->second);
      continue;
    }
    if (!result.script) {
      fileError(result.file, result.file + ": " + PluginText::notUTF8);
      preserveLastGood(result.file);
      continue;
    }
    if (!result.outcome) {
      const std::string message = result.outcome.error().message();
      if (!result.folderWide)
        fileError(result.file, result.file + ": " + message);
      else if (folderFaults.insert(message).second)
        errors.push_back(message);
      if (!result.refused) preserveLastGood(result.file);
      continue;
    }
    const Json& reply = result.outcome.value();
    if (auto feature = reply.find("feature"); feature != reply.end() && feature->is_object()) {
      auto id = json::readString(*feature, "id");
      if (id && !id->empty()) {
        if (newFeatures.contains(*id)) {
          fileError(result.file, result.file + ": " + PluginText::duplicateFeature + *id);
        } else {
          newFeatures[*id] = *feature;
          newSources[*id] = result.file;
        }
      }
    }
    if (auto shortcut = json::readString(reply, "shortcut")) {
      std::string key = shortcutOverride(result.file).value_or(Text::asciiLowercase(*shortcut));
      newDefinitions[result.file] = {std::move(key), *result.script};
    }
  }
  fileErrors_ = std::move(fileErrors);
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

}  // namespace velkor
