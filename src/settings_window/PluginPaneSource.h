#pragma once
// What the Plugins pane shows of the plugin system and what its switches and
// buttons ask of it. The plugin controller implements it; without one the
// pane lists nothing.
#include <optional>
#include <string>
#include <vector>

namespace velkor {

// A loaded feature plugin, switched on or not.
struct PluginFeatureRow {
  std::string id;
  std::optional<std::string> name;  // the feature's "name" setting when it is text
};

// A plugin action and the shortcut letter it asks for.
struct PluginActionRow {
  std::string fileName;  // with its extension
  std::string letter;
};

class PluginPaneSource {
 public:
  virtual ~PluginPaneSource() = default;
  virtual std::vector<PluginFeatureRow> features() const = 0;
  virtual std::vector<PluginActionRow> actions() const = 0;
  // The plugin file that a letter runs; none when no plugin has it.
  virtual std::optional<std::string> boundFile(const std::string& letter) const = 0;
  // The plugin-folder error, the plugin error and why adding the bundled
  // plugins failed, those that are set, in this order.
  virtual std::vector<std::string> errors() const = 0;
  virtual std::optional<std::string> windowCommandError() const { return std::nullopt; }
  virtual bool bundledInstallInProgress() const { return false; }

  // A switch was flipped: `identifier` is "feature:<id>" or "action:<file name>".
  virtual void changePlugin(const std::string& identifier, bool on) = 0;
  virtual void openPluginFolder() = 0;
  virtual void configureShortcuts() = 0;
  virtual void installMissingBundledPlugins() = 0;
};

}  // namespace velkor
