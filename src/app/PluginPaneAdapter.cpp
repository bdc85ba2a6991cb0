/*
 * Answers the pane's queries from the plugin controller's current state and passes its commands
 * on. The controller is held weakly and locked for the length of each call, so the pane does not
 * keep it alive. Once it is gone, the queries here give empty results or false and the commands do
 * nothing. Rows are returned as values, so a pane that wants newer state has to ask again.
 */
#include "app/PluginPaneAdapter.h"

#include "plugins/PluginController.h"

namespace velkor {

std::vector<PluginFeatureRow> PluginPaneAdapter::features() const {
  std::vector<PluginFeatureRow> rows;
  auto plugins = plugins_.lock();
  if (!plugins) return rows;
  for (const auto& [id, definition] : plugins->features) {
    // The name starts out absent and is set only when the definition is a JSON object with a
    // string under "name"; otherwise the row still appears with its identifier alone.
    PluginFeatureRow row{id, std::nullopt};
    if (definition.is_object()) {
      auto name = definition.find("name");
      if (name != definition.end() && name->is_string()) row.name = name->get<std::string>();
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

std::vector<PluginActionRow> PluginPaneAdapter::actions() const {
  std::vector<PluginActionRow> rows;
  auto plugins = plugins_.lock();
  if (!plugins) return rows;
  for (const auto& [file, definition] : plugins->pluginActionDefinitions) rows.push_back({file, definition.key});
  return rows;
}

std::optional<std::string> PluginPaneAdapter::boundFile(const std::string& letter) const {
  auto plugins = plugins_.lock();
  if (!plugins) return std::nullopt;
  // The controller's map is keyed by letter, so this is a direct lookup; find is used because
  // indexing could add an entry for an unbound letter.
  auto bound = plugins->plugins.find(letter);
  if (bound == plugins->plugins.end()) return std::nullopt;
  return bound->second.file;
}

std::vector<std::string> PluginPaneAdapter::errors() const {
  std::vector<std::string> out;
  auto plugins = plugins_.lock();
  if (!plugins) return out;
  // Up to three errors, in a fixed order: scan, plugin, bundled install. An empty list means none
  // is set.
  if (plugins->pluginScanError) out.push_back(*plugins->pluginScanError);
  if (plugins->pluginError) out.push_back(*plugins->pluginError);
  if (plugins->bundledInstallError) out.push_back(*plugins->bundledInstallError);
  return out;
}

bool PluginPaneAdapter::bundledInstallInProgress() const {
  auto plugins = plugins_.lock();
  return plugins && plugins->bundledPluginInstallInProgress;
}

void PluginPaneAdapter::changePlugin(const std::string& identifier, bool on) {
  if (auto plugins = plugins_.lock()) plugins->changePlugin(identifier, on);
}

void PluginPaneAdapter::openPluginFolder() {
  if (auto plugins = plugins_.lock()) plugins->openPluginFolder();
}

void PluginPaneAdapter::configureShortcuts() {
  if (auto plugins = plugins_.lock()) plugins->configureShortcuts();
}

void PluginPaneAdapter::installMissingBundledPlugins() {
  if (auto plugins = plugins_.lock()) plugins->installMissingBundledPlugins();
}

}  // namespace velkor
