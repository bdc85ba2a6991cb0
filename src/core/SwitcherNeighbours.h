#pragma once
// What the controller asks of the areas built around it: the panel, window
// activation, previews, search, browser tabs, plugins, the sidebar, the
// settings window, the status item and the event tap. Each is a small
// interface owned here; every operation defaults to doing nothing, so an area
// that is not plugged in yet simply stays quiet. All calls are on the main
// thread.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/BrowserSearchResults.h"
#include "foundation/Geometry.h"
#include "model/WindowItem.h"
#include "platform/RunningApplication.h"
#include "platform/Screens.h"

namespace velkor {

class Switcher;

// Draws the session; reads the rows, selection and expansion from the
// controller it is given.
class SwitcherPanelView {
 public:
  virtual ~SwitcherPanelView() = default;
  virtual void drawRows(const Switcher&) {}
  // The switcher's notice panel on the switcher's screen.
  virtual void drawNotice(const std::string&) {}
  // The same drawing on the other displays when "displayID" is "__all__";
  // `notice` absent means the rows.
  virtual void drawMirrors(std::optional<int32_t> /*previousExpansion*/, const std::optional<std::string>& /*notice*/) {
  }
  virtual void showStatusToast(const std::string&) {}
  virtual void orderOutPanel() {}
  virtual void orderOutMirrors() {}
  virtual bool panelVisible() const { return false; }
  // The screen that shows the switcher; none when there is no screen.
  virtual std::optional<Screen> switcherScreen() const { return std::nullopt; }
  virtual std::optional<std::string> frontWindowDisplayID(const RunningApplicationRef&) const { return std::nullopt; }
  virtual std::string switcherTheme() const { return "dark"; }
  // Hit test of the panel and its mirrors, global bottom-left coordinates.
  virtual bool panelContains(const Point&) const { return false; }
  // The panel writes `renderedExpandedPID` itself from what its layout drew;
  // otherwise the controller takes the expansion it asked for.
  virtual bool recordsDrawnExpansion() const { return false; }
};

class SwitcherActivation {
 public:
  virtual ~SwitcherActivation() = default;
  virtual void finish(bool /*explicitCommit*/) {}
  virtual void cancelPendingActivation() {}
  virtual void cancelDisplayMove() {}
};

class SwitcherPreviews {
 public:
  virtual ~SwitcherPreviews() = default;
  virtual void refreshPreviews() {}
  virtual void updateQuickLook(bool /*force*/) {}
  // A new session starts without thumbnails.
  virtual void resetSessionPreviews() {}
  // Teardown: renews the large-preview generation and hides it.
  virtual void closeQuickLook() {}
  virtual void refreshQuickLookAppearance() {}
};

class SwitcherSearch {
 public:
  virtual ~SwitcherSearch() = default;
  virtual void updateSearch(bool /*preservingSelection*/) {}
};

class SwitcherBrowserTabs {
 public:
  virtual ~SwitcherBrowserTabs() = default;
  virtual void refreshBridge() {}
  virtual void refreshSafariSearch(bool /*explicitRequest*/) {}
  virtual std::vector<BrowserBridgeResult> browserTabs(int32_t /*pid*/) const { return {}; }
  // The tab rows of a typed query, best first.
  virtual std::vector<BrowserBridgeResult> searchTabs(const std::string& /*query*/) const { return {}; }
  // Commits a tab row: ends the session and activates the tab.
  virtual void finishBrowserTab(const BrowserBridgeResult& /*tab*/) {}
  virtual void scheduleBrowserTabPreview() {}
  virtual void clearTabPreviews() {}
  // False when no bridge is configured; true when one was started.
  virtual bool startConfiguredBrowserBridge(std::string& /*error*/) { return false; }
};

class SwitcherPlugins {
 public:
  virtual ~SwitcherPlugins() = default;
  // Later changes of the plugin folder are the plugins' own to follow.
  virtual void loadPlugins() {}
};

class SwitcherSidebar {
 public:
  virtual ~SwitcherSidebar() = default;
  virtual bool panelVisible() const { return false; }
  virtual void refreshAppearance() {}
  virtual void screenParametersChanged() {}
};

class SwitcherSettingsWindow {
 public:
  virtual ~SwitcherSettingsWindow() = default;
  virtual void showPreferences() {}
  // The window on its Permissions tab, where a missing permission is explained.
  virtual void showPermissions() {}
  virtual void refreshPermissionStatus() {}
  virtual void refreshDisplayChoices() {}
};

class SwitcherStatusItem {
 public:
  virtual ~SwitcherStatusItem() = default;
  // Puts up the menu-bar item with its title and the status menu.
  virtual void install(const std::string& /*title*/) {}
  // The update wrapper's entry, once it has started.
  virtual void showUpdateItem(const std::string& /*title*/, bool /*enabled*/) {}
};

class SwitcherEventTap {
 public:
  virtual ~SwitcherEventTap() = default;
  virtual void installTap() {}
  // False when there is no tap, its port died or it was disabled.
  virtual bool tapHealthy() const { return true; }
  // A healthy tap tries again the shortcuts another program held.
  virtual void retakeShortcuts() {}
};

// Non-owning; any pointer may be null (that area does nothing).
struct SwitcherNeighbours {
  SwitcherPanelView* panel = nullptr;
  SwitcherActivation* activation = nullptr;
  SwitcherPreviews* previews = nullptr;
  SwitcherSearch* search = nullptr;
  SwitcherBrowserTabs* browserTabs = nullptr;
  SwitcherPlugins* plugins = nullptr;
  SwitcherSidebar* sidebar = nullptr;
  SwitcherSettingsWindow* settingsWindow = nullptr;
  SwitcherStatusItem* statusItem = nullptr;
  SwitcherEventTap* eventTap = nullptr;
};

}  // namespace velkor
