#pragma once
// The settings window of Swivane with what it works through: the change
// handlers and their neighbours, the login item (the XDG autostart entry) and
// the watch on the preferences file. The window exists from the start so the
// controller can be given it; the rest is joined once the controller exists.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "settings_window/BrowserConnectionActions.h"

#include "core/SwitcherNeighbours.h"

namespace velkor {

class JsonFilePreferences;
class LoginItems;
class MainLoop;
class PreferencesFileWatch;
class QtSwitcherPanel;
class Screens;
class SessionSearch;
class SettingsChangeHandlers;
class SettingsWindow;
class BrowserTabs;
class Sidebar;
class Switcher;
class SwitcherActivationPort;
class SwitcherEventTap;
class PluginPaneSource;
class SwivaneSettingsNeighbours;
class WindowPreviews;
class Workspace;

class SwivaneSettings {
 public:
  SwivaneSettings();
  ~SwivaneSettings();
  SwivaneSettings(const SwivaneSettings&) = delete;
  SwivaneSettings& operator=(const SwivaneSettings&) = delete;

  SettingsWindow& window() { return *window_; }

  struct Parts {
    MainLoop& loop;
    const Screens& screens;
    Workspace& workspace;
    QtSwitcherPanel* panel = nullptr;
    SessionSearch* search = nullptr;
    SwitcherActivationPort* activation = nullptr;
    SwitcherEventTap* tap = nullptr;
    // Watched for edits by other programs when set.
    JsonFilePreferences* file = nullptr;
    // The Plugins pane's source; none lists no plugins.
    PluginPaneSource* plugins = nullptr;
    // The edge sidebar the Sidebar tab's controls reach; none: they store only.
    std::weak_ptr<Sidebar> sidebar;
    // The Browser tab's actions; none leaves its buttons off.
    std::optional<BrowserConnectionEnvironment> browser;
    // What the preview switches clear; none: they store only.
    std::weak_ptr<WindowPreviews> previews;
    std::weak_ptr<BrowserTabs> browserTabs;
    // Says a notice about the watched file to the user: the whole line on
    // standard error, the short form in a toast (none when empty).
    std::function<void(const std::string& line, const std::string& toast)> notice;
    // The Plugins pane's status line each time it is drawn; none says nothing.
    std::function<void(const std::string&)> pluginStatusShown;
    // Whether some profile's shortcut is taken: without one no shortcut is
    // active, however well the input source runs. None: always.
    std::function<bool()> shortcutTaken;
    // What else follows keys another program changed in the file, before
    // the redraw; none: nothing.
    std::function<void(const std::vector<std::string>& changed)> changedElsewhere;
    // Where each alert's pull-downs are, each time it is laid out; none says nothing.
    std::function<void(const std::string&)> alertLayoutShown;
    // Whether the login checkbox reaches the user's autostart entry; a
    // simulated run leaves the real instance's entry alone.
    bool loginItems = true;
    // Whether the window and its alerts go by the toolkit's own screen rather
    // than the switcher's: a simulated run's screens are the scenario's, not
    // those its windows are drawn on.
    bool onToolkitScreen = false;
  };
  void attach(const std::shared_ptr<Switcher>& switcher, Parts parts);

 private:
  std::unique_ptr<SettingsWindow> window_;
  std::unique_ptr<LoginItems> loginItems_;
  std::unique_ptr<SwivaneSettingsNeighbours> neighbours_;
  std::unique_ptr<SettingsChangeHandlers> handlers_;
  std::unique_ptr<PreferencesFileWatch> watch_;
};

}  // namespace velkor
