#pragma once
// The desktop side of the status menu's "Open Windows" list over the real
// readers: which applications qualify, each one's windows as Accessibility
// reports them (with the window cache and recent-window order), and the
// re-checks made before a chosen window is brought forward.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/StatusMenuModel.h"
#include "model/RecentWindowEntry.h"
#include "model/RememberedWindow.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/SpacesSource.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

class ModelOpenWindowsSource : public OpenWindowsSource {
 public:
  struct Desktop {
    Accessibility& accessibility;
    Workspace& workspace;
    const KernelProcessInfo& kernel;
    const WindowServer& windowServer;
    // The desktops' layout and window membership; null: no desktop data, so
    // no row is marked or added as being on another desktop.
    std::shared_ptr<const SpacesSource> spaces = nullptr;
  };

  // The controller's side. Every function runs on the main thread; an empty
  // one gives the default noted.
  struct Hooks {
    std::function<bool()> menuSwitcherEnabled;                         // true
    std::function<bool()> accessibilityTrusted;                        // asks Accessibility
    std::function<bool()> includeAccessoryApps;                        // false
    std::function<std::set<std::string>()> excludedBundleIdentifiers;  // none
    std::function<std::vector<std::string>()> excludedWindowTitles;    // none
    // The qualifying applications in switcher order ("recent") with the
    // frontmost one; kept as given when empty.
    std::function<std::vector<RunningApplicationRef>(std::vector<RunningApplicationRef>, RunningApplicationRef)>
        orderApplications;
    std::function<std::vector<RememberedWindow>(int32_t pid)> rememberedWindows;  // none
    std::function<std::vector<RecentWindowEntry>()> recentWindows;                // none
    // The activation a chosen window's check joins (see OpenWindowsSource);
    // empty: the check stands alone.
    std::function<std::optional<Uuid>(const WindowActivationGateRef&)> beginActivationCheck;
    std::function<std::optional<Uuid>()> activationGeneration;
    std::function<void(const WindowActivationGateRef&)> endActivationCheck;
    std::function<void(const WindowItem&)> activate;
    std::function<void(const std::string&)> showStatusToast;
    std::function<void()> menuChanged;
  };

  // `ownProcess`: this program's process number, never listed.
  ModelOpenWindowsSource(Desktop desktop, Hooks hooks, int32_t ownProcess);

  // Where an open menu's redraw goes; replaces Hooks::menuChanged.
  void setMenuChangedHandler(std::function<void()> handler) { hooks_.menuChanged = std::move(handler); }

  bool menuSwitcherEnabled() const override;
  bool accessibilityTrusted() const override;
  std::vector<MenuApplication> applications() override;
  MenuApplicationWindows readWindows(const MenuApplication& app, const WindowEnumerationGateRef& gate) override;
  bool windowStillAvailable(const WindowItem& row) override;
  bool choiceStillQualifies(const WindowItem& row) const override;
  std::optional<Uuid> beginActivationCheck(const WindowActivationGateRef& gate) override;
  std::optional<Uuid> activationGeneration() const override;
  void endActivationCheck(const WindowActivationGateRef& gate) override;
  bool exclusionsUnchangedSinceFill() const override;
  void activate(const WindowItem& row) override;
  void showStatusToast(const std::string& message) override;
  void menuChanged() override;

 private:
  // What one fill copies on the main thread for its background reads.
  struct FillCopies {
    std::vector<std::string> excludedTitles;
    std::set<std::string> excludedApps;
    std::map<int32_t, std::vector<RememberedWindow>> remembered;
    std::vector<RecentWindowEntry> recent;
    std::once_flag snapshotOnce;
    std::optional<std::vector<ScreenWindowSnapshot>> snapshot;
    // Every desktop and full-screen Space, read once per fill.
    std::once_flag switchableOnce;
    std::optional<SpaceIdSet> switchableSpaces;
  };

  std::shared_ptr<FillCopies> currentFill() const;
  std::vector<std::string> choiceExcludedTitles() const;
  // The row's process is still the one that made the row.
  bool processStillSame(const WindowItem& row) const;
  // Marks the rows whose windows live on desktops no display shows, and adds
  // the application's windows there that Accessibility did not deliver.
  void addOtherDesktopWindows(const RunningApplicationRef& app, int32_t pid,
                              const std::optional<ProcessIdentity>& identity, FillCopies& fill,
                              const std::function<bool()>& proceed, MenuApplicationWindows& result) const;

  Desktop desktop_;
  Hooks hooks_;
  int32_t ownProcess_;
  std::optional<SpaceMembershipReader> spaceReader_;
  mutable std::mutex lock_;
  std::shared_ptr<FillCopies> fill_;
  // Taken by the main-thread check of a choice, for its background half.
  mutable std::vector<std::string> choiceExcludedTitles_;
};

}  // namespace velkor
