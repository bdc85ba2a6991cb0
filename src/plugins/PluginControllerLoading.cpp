// Loading the plugins folder, looking at it again after a change until two
// looks agree, and adding the bundled plugins that are missing.
#include "plugins/PluginController.h"

#include <cerrno>
#include <cstring>

#include "plugins/BundledPluginInstaller.h"
#include "plugins/PluginFileTrust.h"

namespace velkor {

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

// --- Bundled plugins

void PluginController::installMissingBundledPlugins() {
  if (bundledPluginInstallInProgress) return;
  bundledPluginInstallInProgress = true;
  bundledInstallError.reset();
  if (hooks_.refreshPluginSettings) hooks_.refreshPluginSettings();
  std::weak_ptr<PluginController> weak = weak_from_this();
  MainLoop* main = &executors_.main;
  executors_.utility.post([weak, main, from = paths_.bundledPlugins, to = paths_.pluginDirectory] {
    auto outcome = BundledPluginInstaller::installMissing(from, to);
    main->post([weak, outcome, to] {
      auto self = weak.lock();
      if (!self) return;
      self->bundledPluginInstallInProgress = false;
      // The toast passes in a few seconds, maybe unseen: the pane keeps why.
      self->bundledInstallError = PluginText::addFailure(outcome, to);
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

std::optional<std::string> PluginText::addFailure(
    const Result<BundledPluginInstaller::Counts, BundledPluginInstaller::InstallError>& outcome,
    const std::string& folder) {
  auto reason = [](int error) { return std::string(std::strerror(error != 0 ? error : EIO)); };
  if (!outcome) {
    if (outcome.error().kind != BundledPluginInstaller::InstallError::Kind::fileSystem) return bundledMissing;
    return "Couldn\u2019t add bundled plugins to " + PluginFileText::quoted(folder) + ": " +
           reason(outcome.error().errnoValue);
  }
  if (outcome->failed == 0) return std::nullopt;
  return "Couldn\u2019t add " + std::to_string(outcome->failed) + " of the missing bundled plugins to " +
         PluginFileText::quoted(folder) + ": " + reason(outcome->failedErrno);
}

void PluginController::openPluginFolder() {
  if (hooks_.openFolder) hooks_.openFolder(paths_.pluginDirectory);
}

}  // namespace velkor
