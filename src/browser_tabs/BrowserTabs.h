#pragma once
// The switcher's browser tabs: the tab rows of an application and of a
// search, and committing a tab through the bridge. A commit in a session that
// filters windows first proves, off the main thread, that the tab's window is
// still the one the session listed.
#include <functional>
#include <memory>
#include <optional>
#include <unordered_map>
#include <string>
#include <vector>

#include "bridge/BrowserAdapterSetup.h"
#include "bridge/BrowserBridgeCoordinator.h"
#include "browser_tabs/BrowserWindowVerification.h"
#include "browser_tabs/SafariSearchSnapshot.h"
#include "browser_tabs/SafariTabChooser.h"
#include "core/SessionWindowList.h"
#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "model/WindowItem.h"

namespace velkor {

class ActivationController;
class Preferences;
class SessionSearch;
class Switcher;
class Workspace;
class KernelProcessInfo;
class Screens;
class Accessibility;
class WindowServer;
class SpacesSource;

// What the switcher uses of the bridge.
class BrowserTabBridge {
 public:
  virtual ~BrowserTabBridge() = default;
  virtual const BrowserBridgeState& tabState() const = 0;
  virtual void activateTab(const BrowserBridgeSelection& selection, bool requireWindow,
                           std::function<void(BrowserBridgeActivation)> completion) = 0;
  virtual void previewTab(const BrowserBridgeSelection& selection,
                          std::function<void(std::optional<BrowserCapturedPreview>)> completion) = 0;
};

// The running coordinator as the switcher's bridge.
class CoordinatorTabBridge final : public BrowserTabBridge {
 public:
  explicit CoordinatorTabBridge(std::shared_ptr<BrowserBridgeCoordinator> coordinator)
      : coordinator_(std::move(coordinator)) {}
  const BrowserBridgeState& tabState() const override { return coordinator_->state(); }
  void activateTab(const BrowserBridgeSelection& selection, bool requireWindow,
                   std::function<void(BrowserBridgeActivation)> completion) override {
    coordinator_->activate(selection, requireWindow, std::move(completion));
  }
  void previewTab(const BrowserBridgeSelection& selection,
                  std::function<void(std::optional<BrowserCapturedPreview>)> completion) override {
    coordinator_->preview(selection, std::move(completion));
  }

  const BrowserBridgeCoordinator* coordinator() const { return coordinator_.get(); }

 private:
  std::shared_ptr<BrowserBridgeCoordinator> coordinator_;
};

namespace BrowserTabTexts {
inline constexpr const char* notVerified = "That browser window could not be verified. Search again.";
inline constexpr const char* tabGone = "That tab is no longer available. Search again.";
inline constexpr const char* unconfirmed = "The tab opened, but its window could not be confirmed.";
inline constexpr const char* displayChanged = "The display changed. Search again.";
inline constexpr const char* windowChanged = "That browser window changed. Search again.";
}  // namespace BrowserTabTexts

struct BrowserTabsPlatform {
  const Workspace& workspace;
  const KernelProcessInfo& kernel;
  const Screens& screens;
  Preferences& preferences;
  // Read again just before a tab of a filtered session is activated.
  Accessibility& accessibility;
  const WindowServer& windowServer;
  std::shared_ptr<const SpacesSource> spaces;  // null: no Space data
};

class BrowserTabs final : public SwitcherBrowserTabs, public std::enable_shared_from_this<BrowserTabs> {
 public:
  static constexpr size_t maxRowsPerProcess = 100;
  using BridgeSource = std::function<std::shared_ptr<BrowserTabBridge>()>;
  // One verification attempt of the tab's window against the live desktop
  // (worker thread).
  using Verify = std::function<bool(const BrowserWindowCheck& check)>;

  // `inner` (may be null) starts and refreshes the bridge itself.
  BrowserTabs(BrowserTabsPlatform platform, Executors executors, SwitcherBrowserTabs* inner, BridgeSource bridge);
  void attach(std::weak_ptr<Switcher> switcher, std::weak_ptr<ActivationController> activation, SessionSearch* search);

  // --- SwitcherBrowserTabs
  void refreshBridge() override;
  bool startConfiguredBrowserBridge(std::string& error) override;
  std::vector<BrowserBridgeResult> browserTabs(int32_t pid) const override;
  std::vector<BrowserBridgeResult> searchTabs(const std::string& query) const override;
  void finishBrowserTab(const BrowserBridgeResult& result) override;
  void scheduleBrowserTabPreview() override;
  // After a change of the tab state: the selected tab follows its new row,
  // pictures of rows that are gone are dropped, and an open session's search
  // runs again (or the panel is redrawn).
  void bridgeChanged();
  // The part of it that belongs to the tabs alone (the program's bridge
  // re-runs the search itself).
  void followTabChange();
  void clearTabPreviews() override;
  // Thumbnails turned off: the pictures, their request times and the
  // outstanding request are all forgotten (a late reply is dropped).
  void forgetTabPreviews();

  // --- Safari's tabs in search, loaded through the Safari helper once the
  // user asked for them, then again at every session opening until cleared.
  static constexpr double safariTimeLimit = 15.0;
  // The helper program; empty: loading fails.
  std::string safariHelper;
  void refreshSafariSearch(bool explicitRequest) override;
  void resetSafariSearch();
  void loadSafariSearch();
  void clearSafariSearch();
  bool hasSelectedSafariTab() const;
  std::optional<ProcessIdentity> currentSafariIdentity() const;
  bool uniqueBrowserProcess(const ProcessIdentity& identity, const std::string& bundle) const;
  // The Safari rows of that process for the query, while it is the process
  // the snapshot was taken from.
  std::vector<BrowserBridgeResult> safariTabs(int32_t pid, const std::string& query) const;
  const std::optional<SafariSearchSnapshot>& safariSearchSnapshot() const { return safariSnapshot_; }
  bool safariAutoRefreshEnabled() const { return safariAutoRefresh_; }

  // --- The browser-tabs plugin action
  // Lets the user pick a tab of the selected row's browser and brings it
  // forward: through the bridge's tab picker when the browser is connected,
  // else by opening the extension's connect page or explaining the set-up.
  void chooseBrowserTab();
  bool chooseConnectedBrowserTab(int32_t pid);
  struct ChooserPeers {
    // The modal tab picker: the chosen choice's id, none when cancelled.
    std::function<std::optional<int64_t>(const std::vector<BrowserBridgeTab>&)> picker;
    std::function<void(const std::string& message, const std::string& informative)> alert;
    // The extension's connect page of a paired browser; none without a pairing.
    std::function<std::optional<std::string>(ChromiumAdapter)> connectPage;
    // Opens the address with the browser; false when it could not be opened.
    std::function<bool(const std::string& address, const WindowItem& row)> openWith;
    // Script automation for the browsers outside the bridge. Browsers on X11
    // take no scripts: the program gives none, and the choosers then say so.
    Automation* automation = nullptr;
  } chooser;

  // --- Captured pictures of background tabs
  static constexpr double previewDelay = 0.18;
  static constexpr double previewThrottle = 2.0;
  static constexpr double previewShown = 3.0;
  static constexpr size_t previewCache = 16;
  void requestBrowserTabPreview(const BrowserBridgeSelection& selection);
  // The received picture of a background tab, while it is fresh enough.
  std::optional<BrowserCapturedPreview> backgroundTabPreview(const BrowserBridgeResult& result) const;
  size_t cachedPreviews() const { return previews_.size(); }
  // The session's item of the window that shows this active tab, whose
  // thumbnail stands for the tab: none for a background tab, before the
  // windows loaded, with thumbnails off, or for a window that cannot be
  // matched, a process that changed, a hidden application or a minimized
  // window.
  std::optional<WindowItem> browserWindowItem(const BrowserBridgeResult& result) const;
  // Keeps cache entries and attempts of current rows only (after a tab change).
  void prunePreviews(const std::vector<BrowserBridgeResult>& rows);

  // The pause between verification attempts (a real sleep on the worker).
  std::function<void(double)> sleep;
  Verify verify;
  // The default attempt: the window server, the Accessibility interface and
  // the Spaces still show the tab's window as one the session lists.
  bool verifyWindow(const BrowserWindowCheck& check) const;

 private:
  bool processCurrent(const WindowItem& item) const;
  void activateFilteredBrowserTab(const BrowserBridgeResult& result, const WindowItem& item,
                                  const std::shared_ptr<BrowserTabBridge>& bridge, std::function<void()> onConfirmed);
  std::function<void()> rememberChoice(const BrowserBridgeResult& result,
                                       const std::shared_ptr<BrowserTabBridge>& bridge);
  void finishSafariTab(const BrowserBridgeResult& result);
  // A session that is open follows a changed Safari snapshot.
  void safariSearchChanged();

  BrowserTabsPlatform platform_;
  Executors executors_;
  SwitcherBrowserTabs* inner_;
  BridgeSource bridge_;
  std::weak_ptr<Switcher> switcher_;
  std::weak_ptr<ActivationController> activation_;
  SessionSearch* search_ = nullptr;
  bool thumbnailsEnabled() const;
  struct Received {
    BrowserCapturedPreview preview;
    double at = 0;
  };
  std::unordered_map<BrowserBridgeSelection, Received> previews_;
  std::unordered_map<BrowserBridgeSelection, double> attempts_;
  std::optional<Uuid> previewRequest_;
  std::optional<SafariSearchSnapshot> safariSnapshot_;
  Uuid safariGeneration_ = Uuid::random();
  WindowActivationGateRef safariLoadGate_;
  WindowActivationGateRef safariActivationGate_;
  bool safariAutoRefresh_ = false;
};

}  // namespace velkor
