#pragma once
// What the Browser tab's buttons do: pairing a browser (the key shown once),
// removing a pairing, opening the extension's connect page while the bridge
// runs, switching reconnection and revealing the extension folder.
#include <functional>
#include <optional>
#include <string>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeControl.h"
#include "bridge/BrowserBridgeLauncher.h"
#include "platform/Launcher.h"
#include "platform/Workspace.h"
#include "settings_window/SwitcherAlerts.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace velkor {

struct BrowserConnectionEnvironment {
  BrowserBridgePaths paths;
  // The bundle's data folder (share/velkor), which holds the extensions.
  std::string resourcesFolder;
  BrowserBridgeControl* bridge = nullptr;
  Launcher* launcher = nullptr;
  const Workspace* workspace = nullptr;
  std::function<void(bool)> setKeepConnected;
  std::function<void(const std::string&)> showStatusToast;
  // Safari's tabs in search: load them (and at every session opening from
  // then on), or clear them.
  std::function<void()> loadSafariSearch;
  std::function<void()> clearSafariSearch;
  // Whether a Safari can run beside the program at all: only a scripted one
  // on the simulated desktop; never on X11.
  bool safari = false;
  // Whether creating and removing a connection reach the user's browser
  // registrations (the hosts' manifests and the pairings); a simulated run
  // leaves them to the display's instance.
  bool registrations = true;
};

namespace BrowserConnectionTexts {
inline constexpr const char* setupFailed = "Couldn\u2019t set up browser tabs";
inline constexpr const char* invalidID = "Enter the 32-letter extension ID shown in the browser.";
inline constexpr const char* conflict =
    "A different Velkor browser-host registration already exists. Chrome and Brave share a registration, so they "
    "must use the same extension ID.";
inline constexpr const char* otherFailure =
    "The host or its configuration could not be created. Check that this copy of Velkor is installed and writable.";
inline constexpr const char* keyText =
    "Copy this key into the extension\u2019s Connection settings. Keep it private. Browsers using the same extension "
    "ID "
    "share the key.";
inline constexpr const char* noConnectionTitle = "Create a browser connection first";
inline constexpr const char* noConnectionText =
    "Set up the extension and its connection key above, then connect browser search.";
inline constexpr const char* notFoundTitle = "Couldn\u2019t find the browser connection";
inline constexpr const char* notFoundFirefox =
    "Open the Firefox extension once to finish its connection, then try again.";
inline constexpr const char* notFoundOther = "Check that the selected browser is installed and connected.";
inline constexpr const char* startFailedTitle = "Couldn\u2019t start browser search";
inline constexpr const char* startFailedText = "Check the local connection settings, then try again.";
inline constexpr const char* openFailedToast = "Couldn\u2019t open the browser search connection.";
inline constexpr const char* connectFirstTitle = "Connect a browser first";
inline constexpr const char* connectFirstText = "Create a browser connection above, then enable reconnection.";
inline constexpr const char* disconnectFailedTitle = "Couldn\u2019t disconnect browser tabs";
inline constexpr const char* disconnectFailedText = "The local pairing was unavailable or couldn\u2019t be removed.";
}  // namespace BrowserConnectionTexts

class BrowserConnectionActions {
 public:
  BrowserConnectionActions(BrowserConnectionEnvironment environment, SwitcherAlerts& alerts);

  void setControls(QComboBox* adapter, QCheckBox* reconnect) {
    adapterControl_ = adapter;
    reconnectControl_ = reconnect;
  }
  ChromiumAdapter selectedAdapter() const;
  bool registrationsAvailable() const { return env_.registrations; }
  bool safariAvailable() const { return env_.safari; }

  void openBrowserExtensionFolder();
  void setupBrowserAdapter();
  void disconnectBrowserAdapter();
  void connectBrowserSearch();
  void changeBrowserReconnect(QCheckBox* box);
  void loadSafariSearch() {
    if (env_.loadSafariSearch) env_.loadSafariSearch();
  }
  void clearSafariSearch() {
    if (env_.clearSafariSearch) env_.clearSafariSearch();
  }

  // The connect page of the selected browser's pairing; none without one.
  std::optional<std::string> connectPage(ChromiumAdapter adapter, const BrowserPairing& pairing) const;

 private:
  BrowserAdapterSetup setup(ChromiumAdapter adapter) const;
  int alert(const std::string& message, const std::string& informative, std::vector<std::string> buttons = {},
            QWidget* accessory = nullptr);

  BrowserConnectionEnvironment env_;
  SwitcherAlerts& alerts_;
  QComboBox* adapterControl_ = nullptr;
  QCheckBox* reconnectControl_ = nullptr;
  QLineEdit* keyField_ = nullptr;
};

}  // namespace velkor
