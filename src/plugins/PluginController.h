#pragma once
// The application's plugin state and what drives it: loading and a look again
// when the folder changed, inspection of every plugin file in the runner (a few runners at once,
// off the main thread, their answers taken in file order), the loaded features and inspected actions with the last good
// declarations of failing files, letter bindings, the feature and action
// switches, the Plugins submenu and the bundled plugins. Every feature query
// of the application reads the loaded features from here. Fields are written
// on the main thread only; feature() may be asked from any thread.
#include <sys/types.h>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/StatusMenuModel.h"
#include "core/SwitcherInput.h"
#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/Uuid.h"
#include "platform/Preferences.h"
#include "plugins/BundledPluginInstaller.h"
#include "plugins/PluginBindings.h"
#include "plugins/PluginFolderScan.h"
#include "plugins/PluginHostClient.h"
#include "plugins/PluginInspectionStore.h"
#include "plugins/PluginRefusals.h"
#include "settings/PluginSettingsSource.h"

namespace velkor {

class Switcher;

struct PluginPaths {
  std::string pluginDirectory;  // $XDG_DATA_HOME/Swivane/Plugins
  std::string pluginHost;       // <bundle>/bin/VelkorPluginHost
  std::string bundledPlugins;   // <bundle>/share/velkor/BundledPlugins
  uid_t owner = 0;              // whose plugin files are read
  // Where inspection results are kept between starts ($XDG_CACHE_HOME/Swivane/
  // PluginInspections); empty: only while the program runs.
  std::string inspectionStore;
};

namespace PluginText {
inline constexpr const char* folderUnreadable = "Couldn\u2019t read the plugins folder";
inline constexpr const char* bundledSetupFailed =
    "Couldn\u2019t set up bundled plugins; use Add Missing Bundled Plugins";
inline constexpr const char* notUTF8 = "file is not UTF-8";
inline constexpr const char* duplicateFeature = "duplicate feature ";
inline constexpr const char* noFeaturePlugins = "No feature plugins installed";
inline constexpr const char* allPresent = "All bundled plugins are already present.";
inline constexpr const char* bundledMissing = "Bundled plugins are missing. Reinstall Velkor and try again.";
inline constexpr const char* addFailed = "Couldn\u2019t add bundled plugins. Check the plugin folder and try again.";
inline constexpr const char* shortcutsTitle = "Plugin Shortcuts";
inline constexpr const char* shortcutsInformative = "Use a different letter for each action.";
// For the Plugins pane: what a request to add the bundled plugins could not
// do, naming the folder and the reason; none when it did all.
std::optional<std::string> addFailure(
    const Result<BundledPluginInstaller::Counts, BundledPluginInstaller::InstallError>& outcome,
    const std::string& folder);
}  // namespace PluginText

// One file's inspection: its text (empty when unreadable or oversized, none
// when not UTF-8) and the runner's reply or the failure.
struct PluginInspectionResult {
  std::string file;
  std::optional<std::string> script;
  Result<Json, PluginHostFailure> outcome = fail(PluginHostFailure::of(PluginHostFailure::Kind::unreadable));
  // Not inspected yet in a pass applied before its end: the file keeps its
  // last good declarations, without an error.
  bool pending = false;
  // Refused by the scan (others can change it, or a link the program does
  // not follow): what it declared before goes, as if it had been removed.
  bool refused = false;
  // Refused for a fault of the folder that every file shares.
  bool folderWide = false;
};

// What plugin state reaches beyond itself; each may be left empty.
struct PluginHooks {
  // The feature-dependent state, rebuilt in this order after a change.
  std::function<void()> refreshProfiles;
  std::function<void()> configureSidebar;
  std::function<void()> configureWindowCommands;
  std::function<void()> refreshFeatureControls;
  std::function<void()> refreshPluginSettings;
  // The Plugins submenu; absent means the status menu has none.
  std::function<void(const std::vector<FeatureMenuItem>&)> setFeatureMenu;
  // An open session: its panel's vertical position ("top", "center",
  // "bottom"), and its redraw with the auto-expansion rescheduled.
  std::function<std::string()> panelVerticalPosition;
  std::function<void(bool rescheduleExpansion, bool positionChanged)> refreshSession;
  std::function<bool()> sessionActive;
  std::function<void()> renewSearchPersistence;
  std::function<void()> renewSidebarGeneration;
  std::function<void(const std::string&)> showStatusToast;
  std::function<void(const std::string& folder)> openFolder;
  // The shortcut dialog: rows of (label, current key); the typed values in
  // order, or none when cancelled. And a plain alert.
  std::function<std::optional<std::vector<std::string>>(const std::vector<std::pair<std::string, std::string>>&)>
      runShortcutDialog;
  std::function<void(const PluginBindings::DialogAlert&)> showAlert;
  // True once the application quits.
  std::function<bool()> quitting;
  // Where the folder's links lead changed: those places are to be watched too.
  std::function<void(const PluginFolderScan::LinkTargets&)> linkTargetsChanged;
  // Files refused by a complete pass, when others than at the last one: the
  // line for standard error (PluginRefusals).
  std::function<void(const std::string&)> sayRefusals;
};

class PluginController : public PluginSettingsSource,
                         public SwitcherPlugins,
                         public std::enable_shared_from_this<PluginController> {
  struct Passkey {};

 public:
  static constexpr double inspectionTimeLimit = 1.5;
  static constexpr std::size_t maxScriptBytes = 524'288;
  // Runs again of a runner that another process killed before it answered.
  static constexpr int killedRunnerRetries = 2;
  using Inspector = std::function<Result<Json, PluginHostFailure>(const std::string& script)>;

  // `inspector` runs one file in the runner; by default the runner at
  // paths.pluginHost, mode "inspect", 1.5 seconds.
  static std::shared_ptr<PluginController> create(PluginPaths paths, Preferences& preferences, Executors executors,
                                                  Inspector inspector = {});
  PluginController(Passkey, PluginPaths paths, Preferences& preferences, Executors executors, Inspector inspector);

  void setHooks(PluginHooks hooks) { hooks_ = std::move(hooks); }
  // The application quits: inspections on their way stop before their next file.
  void stop();
  const PluginPaths& paths() const { return paths_; }

  // --- Queries
  std::optional<PreferenceValue::Dictionary> feature(const std::string& id) const override;
  bool featuresRead() const override { return appliedInspections > 0; }
  bool featureEnabled(const std::string& id) const;
  bool actionEnabled(const std::string& file) const;
  // The built-in action of a letter while its feature is on.
  std::optional<std::string> builtInShortcutAction(const std::string& key) const;
  std::optional<PluginAction> pluginAction(char letter) const;

  // --- Loading and looking again
  // Seconds between a look that found the folder changed and the look that
  // confirms it: a file caught half written is not inspected.
  static constexpr double confirmDelay = 1.0;
  void loadPlugins() override;
  // Looks at the folder again (it changed); a change is applied once a look
  // at least `confirmDelay` later finds it the same.
  void pollPluginChanges();
  // Where the folder's links led at the last look.
  const PluginFolderScan::LinkTargets& linkTargets() const { return linkTargets_; }
  void inspectPluginSnapshot(PluginFolderSnapshot snapshot, const Uuid& generation);
  // `complete` false: an early application of a pass still under way (what is
  // known so far, every pending file keeping its last good declarations).
  void applyPluginInspection(const std::vector<PluginInspectionResult>& results, bool complete = true);
  void setPluginScanError(const std::optional<std::string>& error);

  // --- Bindings and the shortcut dialog
  void rebindPluginActions();
  std::vector<PluginShortcutEntry> pluginShortcutEntries() const;
  void configureShortcuts();

  // --- Switches and the Plugins submenu
  // A checkbox of the Plugins pane: "feature:<id>" or "action:<file>".
  void changePlugin(const std::string& identifier, bool on);
  void toggleFeature(const std::string& id);
  // Keys another program changed in the settings file: the feature and
  // action switches among them are followed as a flip in the Plugins pane,
  // the plugin letters as a save of the shortcut dialog.
  void switchesChangedElsewhere(const std::vector<std::string>& changed);
  // "plugin.<id>.enabled" or "plugin.action.<file>.enabled".
  static bool isSwitch(const std::string& key);
  // "plugin.shortcut.<file>".
  static bool isShortcut(const std::string& key);
  void updateFeatureMenu();

  // --- Bundled plugins
  void installMissingBundledPlugins();
  void openPluginFolder();

  // --- Fields (main thread)
  std::map<std::string, Json> features;
  std::map<std::string, std::string> featureSources;
  std::map<std::string, PluginActionDefinition> pluginActionDefinitions;
  std::map<std::string, BoundPluginAction> plugins;
  std::vector<std::string> pluginInspectionErrors;
  std::optional<std::string> pluginError;
  std::optional<std::string> pluginScanError;
  // Why the last request to add the bundled plugins failed, for the Plugins
  // pane: a toast passes before the user may look; cleared by the next request.
  std::optional<std::string> bundledInstallError;
  PluginFolderSnapshot pluginSnapshot;
  std::optional<PluginFolderSnapshot> pendingPluginSnapshot;
  Uuid pluginLoadGeneration = Uuid::random();
  bool pluginScanInProgress = false;
  bool pluginScanAgain = false;
  bool bundledPluginInstallInProgress = false;
  // Counts applied inspections (complete passes); tests wait on it.
  int appliedInspections = 0;
  // Early applications of passes still under way.
  int earlyApplications = 0;
  // Whether the last application ended its pass.
  bool lastApplicationComplete = false;

 private:
  bool quitting() const { return hooks_.quitting && hooks_.quitting(); }
  bool current(const Uuid& generation) const { return !quitting() && pluginLoadGeneration == generation; }
  void renewGeneration();
  void publishFeatures();
  void handlePollResult(std::optional<PluginFolderSnapshot> snapshot, const Uuid& generation);
  void confirmLater();
  void followLinkTargets(PluginFolderScan::LinkTargets targets);
  // What follows stored switches, whoever stored them: the letters bound
  // again, then the state that depends on the features.
  void followSwitches();
  // The same as after a Plugins pane flip; `position` is the panel's
  // vertical position before the change.
  void followStoredSwitches(const std::vector<std::string>& keys, const std::string& position);
  std::optional<TimerId> confirmation_;
  double pendingSince_ = 0;  // when the pending snapshot was first seen
  PluginFolderScan::LinkTargets linkTargets_;
  PluginRefusals refusals_;
  // Each file's error at the last application, kept while it is run again.
  std::map<std::string, std::string> fileErrors_;

  PluginPaths paths_;
  Preferences& preferences_;
  Executors executors_;
  Inspector inspector_;
  std::shared_ptr<SerialQueue> inspectionQueue_;
  // The current generation as the inspection queue sees it between files.
  struct GenerationCell {
    std::mutex mutex;
    Uuid generation;
    bool stopped = false;
  };
  std::shared_ptr<GenerationCell> cell_ = std::make_shared<GenerationCell>();
  // Shared by the scans: a look again reads only files that changed.
  std::shared_ptr<PluginFolderReadCache> readCache_ = std::make_shared<PluginFolderReadCache>();
  // Inspection results reused while a file's text and the runner are unchanged.
  std::shared_ptr<PluginInspectionStore> store_;
  // Time-outs of passes that a newer one replaced before they ended, by
  // script text: the newer pass takes them as they are instead of waiting
  // for the same plugins again; forgotten when a pass ends.
  struct UnfinishedWork {
    std::mutex mutex;
    std::set<std::string> timedOut;
  };
  std::shared_ptr<UnfinishedWork> unfinished_ = std::make_shared<UnfinishedWork>();
  PluginHooks hooks_;
  // The loaded features as settings read them, swapped whole.
  mutable std::mutex publishedMutex_;
  std::shared_ptr<const std::map<std::string, PreferenceValue::Dictionary>> published_;
};

}  // namespace velkor
