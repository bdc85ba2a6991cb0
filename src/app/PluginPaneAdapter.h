#pragma once
// The Plugins pane's view of the plugin controller: the loaded features and
// actions, the letters they hold and the errors, and the pane's switches and
// buttons handed back to the controller.
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "settings_window/PluginPaneSource.h"

namespace velkor {

class PluginController;

class PluginPaneAdapter final : public PluginPaneSource {
 public:
  explicit PluginPaneAdapter(std::weak_ptr<PluginController> plugins) : plugins_(std::move(plugins)) {}

  std::vector<PluginFeatureRow> features() const override;
  std::vector<PluginActionRow> actions() const override;
  std::optional<std::string> boundFile(const std::string& letter) const override;
  std::vector<std::string> errors() const override;
  bool bundledInstallInProgress() const override;
  std::optional<std::string> windowCommandError() const override {
    return windowCommandErrorSource ? windowCommandErrorSource() : std::nullopt;
  }
  // The command-line service's start failure, when it has one.
  std::function<std::optional<std::string>()> windowCommandErrorSource;

  void changePlugin(const std::string& identifier, bool on) override;
  void openPluginFolder() override;
  void configureShortcuts() override;
  void installMissingBundledPlugins() override;

 private:
  std::weak_ptr<PluginController> plugins_;
};

}  // namespace velkor
