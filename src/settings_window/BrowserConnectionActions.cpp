/*
 * Carries out browser pairing, disconnecting and connecting, with an alert for each question or
 * failure. The pairing actions take the adapter from the combo box and build a new
 * BrowserAdapterSetup for it, so the pairing is looked up again at each click. Creating or
 * removing a pairing ends with a bridge restart request, while opening the connect page first
 * needs a pairing, a page, an installed browser and a usable bridge. The bridge, launcher,
 * workspace and callbacks may be absent and are tested before use; the alerts object is held by
 * reference and must outlive this one.
 */
#include "settings_window/BrowserConnectionActions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <algorithm>

#include "bridge/FirefoxExtensionOrigin.h"
#include "foundation/Text.h"

namespace velkor {
namespace {

namespace CT = BrowserConnectionTexts;

// The desktop-entry names the browsers use here, after their bundle identifiers.
std::vector<std::string> applicationIDs(ChromiumAdapter adapter) {
  // Order matters: connectBrowserSearch takes the first name that has an application path, so the
  // bundle identifier wins over the desktop-entry names.
  std::vector<std::string> ids{std::string(ChromiumAdapters::bundleIdentifier(adapter))};
  switch (adapter) {
    case ChromiumAdapter::chrome: ids.push_back("google-chrome"); break;
    case ChromiumAdapter::edge: ids.push_back("microsoft-edge"); break;
    case ChromiumAdapter::brave: ids.push_back("brave-browser"); break;
    case ChromiumAdapter::chromium: ids.push_back("chromium"); break;
    case ChromiumAdapter::vivaldi: ids.push_back("vivaldi-stable"); break;
    case ChromiumAdapter::firefox: ids.insert(ids.end(), {"firefox", "firefox-esr"}); break;
  }
  return ids;
}

bool sharedRecord(ChromiumAdapter adapter) {
  return adapter == ChromiumAdapter::chrome || adapter == ChromiumAdapter::brave;
}

}  // namespace

BrowserConnectionActions::BrowserConnectionActions(BrowserConnectionEnvironment environment, SwitcherAlerts& alerts)
    : env_(std::move(environment)), alerts_(alerts) {}

ChromiumAdapter BrowserConnectionActions::selectedAdapter() const {
  // A missing control, an empty selection, data that is not a string and an unknown raw value all
  // fall back to Chrome, so callers need no error path.
  if (!adapterControl_ || adapterControl_->currentIndex() < 0) return ChromiumAdapter::chrome;
  const QVariant data = adapterControl_->currentData();
  if (data.typeId() != QMetaType::QString) return ChromiumAdapter::chrome;
  return ChromiumAdapters::fromRawValue(data.toString().toStdString()).value_or(ChromiumAdapter::chrome);
}

BrowserAdapterSetup BrowserConnectionActions::setup(ChromiumAdapter adapter) const {
  return BrowserAdapterSetup::make(adapter, env_.paths.dataFolder, env_.paths.home, env_.paths.programFolder);
}

int BrowserConnectionActions::alert(const std::string& message, const std::string& informative,
                                    std::vector<std::string> buttons, QWidget* accessory) {
  AlertRequest request;
  request.message = message;
  request.informative = informative;
  request.buttons = std::move(buttons);
  request.accessory = accessory;
  return alerts_.run(request);
}

void BrowserConnectionActions::openBrowserExtensionFolder() {
  const bool firefox = selectedAdapter() == ChromiumAdapter::firefox;
  if (env_.launcher) {
    (void)env_.launcher->revealInFileBrowser(env_.resourcesFolder +
                                             (firefox ? "/BrowserFirefoxExtension" : "/BrowserExtension"));
  }
}

void BrowserConnectionActions::setupBrowserAdapter() {
  if (!env_.registrations) return;
  const ChromiumAdapter adapter = selectedAdapter();
  const std::string name(ChromiumAdapters::displayName(adapter));
  const bool firefox = adapter == ChromiumAdapter::firefox;
  std::string informative =
      firefox ? "This registers a local host and creates a private pairing key for the Firefox extension."
              : "After loading the Velkor extension in " + name +
                    ", enter its extension ID. This registers a local host and creates a private pairing key.";
  if (sharedRecord(adapter))
    informative += " Chrome and Brave share this registration and must use the same extension ID and key.";
  // The field lives on the stack and its text is read after the alert returns, so the alert must
  // not take ownership of it.
  QLineEdit field;
  field.setFixedSize(360, 24);
  field.setPlaceholderText("32-character extension ID");
  if (alert("Connect " + name + " tabs", informative, {"Create Connection", "Cancel"}, firefox ? nullptr : &field) !=
      SwitcherAlerts::firstButton) {
    return;
  }
  // Firefox has a fixed add-on ID and gets no input field. A typed ID is normalised here, before
  // it is compared with stored pairings and registered, so both steps see the same spelling.
  const std::string id = firefox ? std::string(BrowserAdapterSetup::firefoxAddonID)
                                 : Text::asciiLowercase(Text::trimmedWhitespaceAndNewlines(field.text().toStdString()));
  const auto own = setup(adapter);
  std::optional<std::vector<uint8_t>> secret;
  // Setting up the same ID again keeps its secret, so an extension that already has the key stays
  // paired. A changed ID does not take over the old secret.
  if (auto pairing = own.pairing(); pairing && pairing->id == id) {
    secret.emplace(pairing->secret.begin(), pairing->secret.end());
  }
  if (!secret) {
    // Browsers with the same extension ID share one key, so a pairing made for another browser
    // supplies the secret. Brave is not listed because it shares Chrome's registration.
    for (auto other :
         {ChromiumAdapter::chrome, ChromiumAdapter::edge, ChromiumAdapter::chromium, ChromiumAdapter::vivaldi}) {
      // The same config file means the same pairing, which was already compared above.
      if (setup(other).configPath == own.configPath) continue;
      if (auto pairing = setup(other).pairing(); pairing && pairing->id == id) {
        secret.emplace(pairing->secret.begin(), pairing->secret.end());
        break;
      }
    }
  }
  std::optional<BrowserAdapterSetupError> failure;
  std::string key;
  // A new secret is made only when no pairing with this ID was found; replacing a known one would
  // invalidate the key in browsers that use it.
  if (!secret) {
    if (auto fresh = BrowserAdapterSetup::randomSecret())
      secret.emplace(fresh->begin(), fresh->end());
    else
      failure = fresh.error();
  }
  if (secret) {
    // From here on either key holds the text to show or failure is set; a secret that could not be
    // generated has already set failure.
    auto registered = own.register_(id, *secret);
    if (registered)
      key = *registered;
    else
      failure = registered.error();
  }
  if (failure) {
    // Only a bad ID and a conflicting manifest have their own explanation; any other error,
    // including one from generating the secret, gets the general text.
    const char* text = *failure == BrowserAdapterSetupError::invalidID          ? CT::invalidID
                       : *failure == BrowserAdapterSetupError::manifestConflict ? CT::conflict
                                                                                : CT::otherFailure;
    alert(CT::setupFailed, text);
    return;
  }
  // The restart is requested before the key appears, because the alert below holds this method
  // until the user closes it.
  if (env_.bridge) env_.bridge->restartConfiguredBrowserBridge();
  // The only place the key is ever shown.
  QLineEdit shown;
  shown.setFixedSize(500, 24);
  shown.setText(QString::fromStdString(key));
  shown.setReadOnly(true);
  // The member points to a local widget, so it is valid only while the alert runs and must be
  // cleared before this method returns.
  keyField_ = &shown;
  alert("Pair the " + name + " extension", CT::keyText, {}, &shown);
  keyField_ = nullptr;
}

void BrowserConnectionActions::disconnectBrowserAdapter() {
  if (!env_.registrations) return;
  const ChromiumAdapter adapter = selectedAdapter();
  const std::string name(ChromiumAdapters::displayName(adapter));
  std::string informative =
      "This removes the local pairing. Remove the connection key and tab permission in the browser as well.";
  if (sharedRecord(adapter))
    informative = "Chrome and Brave share this connection; disconnecting it affects both. " + informative;
  if (alert("Disconnect " + name + " tabs?", informative, {"Disconnect", "Cancel"}) != SwitcherAlerts::firstButton)
    return;
  // A failed removal returns before the restart, so the bridge is left as it was.
  if (!setup(adapter).disconnect()) {
    alert(CT::disconnectFailedTitle, CT::disconnectFailedText);
    return;
  }
  if (env_.bridge) env_.bridge->restartConfiguredBrowserBridge();
}

std::optional<std::string> BrowserConnectionActions::connectPage(ChromiumAdapter adapter,
                                                                 const BrowserPairing& pairing) const {
  // Chromium pages follow directly from the extension ID. Firefox's address is loaded from a file
  // in the data folder with the pairing's secret, and an empty result makes connectBrowserSearch
  // ask the user to open the extension once.
  if (adapter != ChromiumAdapter::firefox) return "chrome-extension://" + pairing.id + "/connect.html";
  return FirefoxExtensionOrigin::load(env_.paths.dataFolder + "/" + std::string(FirefoxExtensionOrigin::fileName),
                                      std::vector<uint8_t>(pairing.secret.begin(), pairing.secret.end()));
}

void BrowserConnectionActions::connectBrowserSearch() {
  const ChromiumAdapter adapter = selectedAdapter();
  auto pairing = setup(adapter).pairing();
  if (!pairing) {
    alert(CT::noConnectionTitle, CT::noConnectionText);
    return;
  }
  auto page = connectPage(adapter, *pairing);
  std::optional<std::string> browser;
  for (const auto& id : applicationIDs(adapter)) {
    // Once a path is found the remaining names are skipped; without a workspace none is found and
    // the alert below follows.
    if (!browser && env_.workspace) browser = env_.workspace->applicationPath(id);
  }
  if (!page || !browser) {
    alert(CT::notFoundTitle, adapter == ChromiumAdapter::firefox ? CT::notFoundFirefox : CT::notFoundOther);
    return;
  }
  // The page's own query gives way to the one item the extension reads.
  const std::string url = page->substr(0, page->find_first_of("?#")) + "?mode=bridge";
  std::string error;
  // A bridge whose shutdown is still pending counts as running and is not started again. Without a
  // bridge both halves are false and the start failure is reported.
  const bool running = (env_.bridge && env_.bridge->browserBridgeShutdownPending()) ||
                       (env_.bridge && env_.bridge->startConfiguredBrowserBridge(error));
  if (!running) {
    alert(CT::startFailedTitle, CT::startFailedText);
    return;
  }
  // Reconnection is switched on once the bridge is usable and stays on even if the browser then
  // fails to open the page.
  if (env_.setKeepConnected) env_.setKeepConnected(true);
  if (reconnectControl_) reconnectControl_->setChecked(true);
  // The toast callback is tested last so that the page is opened even when there is no callback to
  // report a failure.
  if (env_.launcher && !env_.launcher->openUrl(url, browser) && env_.showStatusToast)
    env_.showStatusToast(CT::openFailedToast);
}

void BrowserConnectionActions::changeBrowserReconnect(QCheckBox* box) {
  // A null box counts as off, so box can be used without a further check wherever on is true.
  const bool on = box && box->isChecked();
  // During a pending shutdown only the preference is stored; no start is attempted.
  if (on && env_.bridge && env_.bridge->browserBridgeShutdownPending()) {
    if (env_.setKeepConnected) env_.setKeepConnected(true);
    return;
  }
  if (on) {
    std::string error;
    if (env_.bridge && env_.bridge->startConfiguredBrowserBridge(error)) {
      if (env_.setKeepConnected) env_.setKeepConnected(true);
      return;
    }
    // The box and the preference are both reset before the alert, so they agree while it is open.
    box->setChecked(false);
    if (env_.setKeepConnected) env_.setKeepConnected(false);
    alert(CT::connectFirstTitle, CT::connectFirstText);
    return;
  }
  if (env_.setKeepConnected) env_.setKeepConnected(false);
  if (env_.bridge) env_.bridge->restartConfiguredBrowserBridge();
}

}  // namespace velkor
