/*
 * Builds the settings window in two steps and wires it to the running switcher. The constructor
 * makes the bare window; attach() makes the login item, the neighbours and the change handlers,
 * fills an environment of callbacks from the given parts and hands it to the window. When a file
 * is given, a watch on it comes last and feeds outside edits to the same handlers the window uses.
 * The callbacks hold the switcher, the sidebar, the previews and the tabs weakly, but the panel,
 * the search and the event tap as plain pointers, which must stay valid while the window can call
 * them.
 */
#include "app/SwivaneSettings.h"

#include <algorithm>
#include <filesystem>

#include "platform/qt/PreferencesFileWatch.h"
#include "platform/PreferencesNotice.h"
#include "core/SettingsWatch.h"
#include "app/SwivaneSettingsNeighbours.h"
#include "browser_tabs/BrowserTabs.h"
#include "core/Switcher.h"
#include "panel/qt/QtDisplayScale.h"
#include "panel/qt/QtSwitcherPanel.h"
#include "platform/linux/LinuxLoginItems.h"
#include "platform/linux/XdgPaths.h"
#include "previews/WindowPreviews.h"
#include "settings/SettingsChangeHandlers.h"
#include "settings/UserDefaultsKeys.h"
#include "settings_window/SettingsWindow.h"
#include "sidebar/Sidebar.h"
#include "core/SessionSearch.h"

namespace velkor {

SwivaneSettings::SwivaneSettings() : window_(std::make_unique<SettingsWindow>()) {}

// The order matters: the watch's callback holds plain pointers to the window and the handlers, and
// the window's environment refers to the handlers, the login item and the neighbours. Left to the
// members' own order, the window, declared first, would go last, after everything it refers to.
SwivaneSettings::~SwivaneSettings() {
  watch_.reset();
  window_.reset();
}

// The switcher must not be null, as its settings are read at once. The loop, the screens and the
// workspace are kept by reference or address, so they must outlive this object's use of them.
void SwivaneSettings::attach(const std::shared_ptr<Switcher>& switcher, Parts parts) {
  std::error_code error;
  // The link names the running binary, whose path the login item is given. With an error_code a
  // failure is reported rather than thrown; then, or when the parts ask for no login item,
  // loginItems_ stays null and the window is given a null pointer.
  auto exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (!error && parts.loginItems)
    loginItems_ = std::make_unique<LinuxLoginItems>(kSettingsDomain, "Velkor", exe.string(),
                                                    XdgPaths::fromEnvironment().configHome + "/autostart");
  // Made before the handlers, which take a reference to it.
  neighbours_ = std::make_unique<SwivaneSettingsNeighbours>(SwivaneSettingsNeighbours::Parts{
      switcher, &parts.workspace, parts.panel, parts.search, parts.activation, window_.get(), parts.sidebar});
  handlers_ = std::make_unique<SettingsChangeHandlers>(switcher->settings(), *neighbours_);

  std::weak_ptr<Switcher> weak = switcher;
  // Copied out of `parts`, a parameter that is gone when attach() returns, while the callbacks
  // that capture these run later.
  QtSwitcherPanel* panel = parts.panel;
  SessionSearch* search = parts.search;
  SwitcherEventTap* tap = parts.tap;
  SettingsWindowEnvironment environment{switcher->settings(), *handlers_, parts.loop, parts.screens, parts.workspace};
  environment.loginItems = loginItems_.get();
  environment.plugins = parts.plugins;
  environment.pluginStatusShown = parts.pluginStatusShown;
  environment.alertLayoutShown = parts.alertLayoutShown;
  environment.browser = parts.browser;
  // In the toolkit's pixels, as the window and its dialogs are placed.
  environment.switcherScreen = [panel, byToolkit = parts.onToolkitScreen,
                                screens = &parts.screens]() -> std::optional<Screen> {
    // Without a panel, or when the toolkit's own screen is wanted, no screen is named.
    return panel && !byToolkit ? QtDisplayScale::scaled(*screens, panel->switcherScreen()) : std::nullopt;
  };
  environment.accessibilityTrusted = [weak] {
    auto s = weak.lock();
    // False when the switcher is gone or has no such check set; otherwise the check is asked anew
    // on each call.
    return s && s->accessibilityTrusted && s->accessibilityTrusted();
  };
  environment.shortcutTapActive = [tap, taken = parts.shortcutTaken] {
    // A missing `taken` counts as yes: a healthy tap alone then gives true, while a healthy tap
    // with taken() answering false gives false.
    return tap && tap->tapHealthy() && (!taken || taken());
  };
  // No checker runs in this build, configured or not: the setting is shown
  // off and disabled, with the reason.
  environment.automaticUpdateChecks = []() -> std::optional<bool> { return std::nullopt; };
  environment.sheets.refreshProfiles = [weak] {
    if (auto s = weak.lock()) s->refreshProfiles();
  };
  environment.sheets.clearSearchChoices = [search] {
    if (search) search->searchChoices().clear();
  };
  std::weak_ptr<Sidebar> sidebar = parts.sidebar;
  environment.sheets.syncSidebarAppFilters = [sidebar] {
    auto side = sidebar.lock();
    if (!side) return;
    // The filters are brought up to date even while the panel is hidden; only the redraw waits for
    // a visible one.
    side->syncSidebarAppFilters();
    if (side->panelVisible()) side->refreshSidebar();
  };
  // Decided once, here: without previews both callbacks stay unset. With them, each call still
  // locks the weak pointer, since the previews may go later.
  if (!parts.previews.expired()) {
    SwivaneSettingsNeighbours* neighbours = neighbours_.get();
    environment.changeWindowThumbnails = [weak, neighbours, previews = parts.previews,
                                          tabs = parts.browserTabs](bool on) {
      // Every copy goes before the redraw that follows the setting.
      if (!on) {
        if (auto t = tabs.lock()) t->forgetTabPreviews();
        neighbours->clearSidebarPreviewCache();
        neighbours->clearSidebarPreviews();
      }
      if (auto p = previews.lock()) p->changeWindowThumbnails(on);
      auto s = weak.lock();
      // A tab preview is scheduled only when the switch goes on during an active session with no
      // context menu open; switched on with no session, nothing is scheduled here.
      if (on && s && s->active() && !s->refresh().contextMenuTracking)
        if (auto t = tabs.lock()) t->scheduleBrowserTabPreview();
      if (neighbours->sidebarPanelVisible()) neighbours->refreshSidebar();
    };
    environment.changeSavedPreviews = [previews = parts.previews](bool on) {
      if (auto p = previews.lock()) p->changeSavedPreviews(on);
    };
  }
  // The environment is moved away, so every field must be set above this line. The window is
  // attached before the watch exists, whose callback calls into it.
  window_->attach(std::move(environment));

  if (parts.file) {
    SettingsWindow* window = window_.get();
    SettingsChangeHandlers* handlers = handlers_.get();
    std::weak_ptr<WindowPreviews> previews = parts.previews;
    // On a reload the handlers hear of each key first, then the caller's hook, the previews and
    // the profiles; the redraws come after these, with the settings window last, so it shows what
    // the earlier steps left.
    watch_ = std::make_unique<PreferencesFileWatch>(
        *parts.file, parts.loop,
        [weak, window, panel, handlers, previews,
         elsewhere = std::move(parts.changedElsewhere)](const std::vector<std::string>& changed) {
          // As after a change in the window: what shows a setting shows it anew.
          for (const auto& key : changed) handlers->storedValueChanged(key);
          if (elsewhere) elsewhere(changed);
          if (auto p = previews.lock()) {
            // Switched off elsewhere: the kept images go as they would from the window.
            auto has = [&](const char* key) { return std::find(changed.begin(), changed.end(), key) != changed.end(); };
            // Acts only on a switch that is now off: with previewsEnabled among the changed keys
            // and thumbnails now disabled, changeWindowThumbnails(false) runs; had the key been
            // turned on, this line would do nothing.
            if (has(SettingsKey::previewsEnabled) && !p->windowThumbnailsEnabled()) p->changeWindowThumbnails(false);
            if (has(SettingsKey::previewsKeepLast) && !p->savedPreviewsEnabled()) p->changeSavedPreviews(false);
          }
          // The profiles (and the errors the Plugins pane shows of them) follow
          // the same reload before the window is drawn anew.
          if (std::any_of(changed.begin(), changed.end(), SettingsWatch::changesProfiles))
            if (auto s = weak.lock()) s->refreshProfiles();
          if (auto s = weak.lock(); s && s->active()) s->render();
          if (panel) panel->repositionVisiblePanels();
          window->settingsChangedElsewhere();
        },
        [notice = parts.notice](const PreferencesStatus& status) {
          if (auto text = preferencesNotice(status); text && notice) notice(text->line, text->toast);
        },
        // Said on standard error only: the toast that told of the fault is gone by then.
        [notice = parts.notice](const std::string& path) {
          if (notice) notice(preferencesMendedNotice(path), "");
        });
  }
}

}  // namespace velkor
