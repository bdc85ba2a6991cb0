#pragma once
// The status menu as a plain tree of entries, and the "Open Windows" submenu
// that fills in the background each time the menu opens: one entry per
// application, each with a submenu of its windows that replaces the
// application's "Finding windows…" placeholder as its list arrives, also
// while the menu is open. Entries carry the generation of the fill that made
// them; a choice from an older fill does nothing. The toolkit only draws the
// tree and reports choices by entry id.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "core/UpdateManager.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"

namespace velkor {

namespace StatusMenuText {
inline constexpr const char* statusItemTitle = "\u21E5";
inline constexpr const char* findingWindows = "Finding windows\u2026";
inline constexpr const char* accessibilityRequired = "Accessibility access required";
inline constexpr const char* noOpenApplications = "No open applications";
inline constexpr const char* application = "Application";
inline constexpr const char* openApplication = "Open Application";
inline constexpr const char* applicationClosed = "Application closed";
inline constexpr const char* noAccessibleWindows = "No accessible windows";
inline constexpr const char* window = "Window";
inline constexpr const char* minimizedSuffix = " \u00B7 Minimized";
inline constexpr const char* hiddenSuffix = " \u00B7 Hidden";
inline constexpr const char* anotherDesktopSuffix = " \u00B7 Another desktop";
inline constexpr const char* windowGone = "That window is no longer available.";
}  // namespace StatusMenuText

// What an actionable window-submenu entry stands for.
struct MenuWindowTarget {
  WindowItem item;
  Uuid generation;
};

struct MenuEntry {
  int id = 0;  // unique within the menu's life
  bool separator = false;
  std::string title;
  bool enabled = true;
  bool hidden = false;
  std::string action;         // "" for none
  std::string keyEquivalent;  // "" for none
  std::optional<std::vector<MenuEntry>> submenu;
  std::optional<MenuWindowTarget> target;
  // An application's entry shows that process's icon.
  std::optional<int32_t> iconPID;
  // Entries of the Plugins submenu: the feature they switch, and the check
  // mark (absent for entries that carry none).
  std::optional<std::string> featureID;
  std::optional<bool> checked;
};

// One item of the Plugins submenu.
struct FeatureMenuItem {
  std::string id;
  std::string title;
  bool on = false;
  friend bool operator==(const FeatureMenuItem&, const FeatureMenuItem&) = default;
};

// One application of a fill, in menu order.
struct MenuApplication {
  RunningApplicationRef app;
  // Ordinary (not accessory) and its process identity was readable: it gets
  // "Open Application".
  std::optional<WindowItem> applicationRow;
};

// One application's windows as the background read found them.
struct MenuApplicationWindows {
  bool applicationClosed = false;
  // A row whose window lives only on desktops no display shows is marked
  // (WindowItem::otherDesktop): Accessibility reaches such windows too.
  std::vector<WindowItem> rows;
};

// The desktop side of the Open Windows submenu.
class OpenWindowsSource {
 public:
  virtual ~OpenWindowsSource() = default;
  // Main thread.
  virtual bool menuSwitcherEnabled() const = 0;
  virtual bool accessibilityTrusted() const = 0;
  // Main thread: the qualifying applications, ordered.
  virtual std::vector<MenuApplication> applications() = 0;
  // Background: one application's windows; stops early when the gate closes.
  virtual MenuApplicationWindows readWindows(const MenuApplication& app, const WindowEnumerationGateRef& gate) = 0;
  // Background: the chosen window still exists (and still qualifies).
  virtual bool windowStillAvailable(const WindowItem& row) = 0;
  // Main thread: the chosen row's application is still the same process and
  // not excluded.
  virtual bool choiceStillQualifies(const WindowItem& row) const = 0;
  // Main thread: a chosen window is checked in the background as an
  // activation of its own. Begin cancels the pending activation, makes `gate`
  // the activation in progress and gives the activation generation to compare
  // when the check returns (none: no activation to join). End clears the
  // activation in progress when it still is `gate`.
  virtual std::optional<Uuid> beginActivationCheck(const WindowActivationGateRef& /*gate*/) { return std::nullopt; }
  virtual std::optional<Uuid> activationGeneration() const { return std::nullopt; }
  virtual void endActivationCheck(const WindowActivationGateRef& /*gate*/) {}
  // Main thread: the excluded applications and window titles are still those
  // the latest fill was read with.
  virtual bool exclusionsUnchangedSinceFill() const { return true; }
  // Main thread.
  virtual void activate(const WindowItem& row) = 0;
  virtual void showStatusToast(const std::string& message) = 0;
  // The tree changed; an open menu redraws.
  virtual void menuChanged() {}
};

class StatusMenuModel : public std::enable_shared_from_this<StatusMenuModel> {
  struct Passkey {};

 public:
  static std::shared_ptr<StatusMenuModel> create(OpenWindowsSource& source, Executors executors,
                                                 std::string versionTitle);
  StatusMenuModel(Passkey, OpenWindowsSource& source, Executors executors, std::string versionTitle);
  ~StatusMenuModel();

  // "Velkor", "Velkor 2.4" or "Velkor 2.4 (118)"; blank parts count as missing.
  static std::string versionTitle(const std::optional<std::string>& shortVersion,
                                  const std::optional<std::string>& build);

  const std::vector<MenuEntry>& entries() const { return entries_; }
  // The "Open Windows" entry (its submenu is the window list).
  const MenuEntry& openWindows() const;

  // The menu is about to open: starts a new fill.
  void menuWillOpen();
  // The menu closed: the running fill stops; its entries stay valid.
  void menuDidClose();
  // Shows or hides "Open Windows" (the "menu-switcher" feature changed);
  // switching it off also drops the fill and empties the list.
  void setMenuSwitcherEnabled(bool enabled);
  // The user chose an entry.
  void choose(int entryID);

  // The "Plugins" submenu: one item per loaded feature, or the disabled
  // "No feature plugins installed" when there is none. Choosing an item
  // calls `toggleFeature` with its id.
  void setFeatureItems(const std::vector<FeatureMenuItem>& items);
  std::function<void(const std::string& featureID)> toggleFeature;
  const MenuEntry& pluginsMenu() const { return entries_[pluginsPosition_]; }
  // The update entry as the update wrapper supplies it; "Updates not
  // configured", disabled, until then.
  void setUpdateItem(const UpdateMenuItem& item);

  const Uuid& generation() const { return generation_; }

 private:
  void refreshMenuWindows();
  void deliver(const Uuid& generation, const WindowEnumerationGateRef& gate, size_t position,
               MenuApplicationWindows windows);
  MenuEntry entry(std::string title, bool enabled = true);
  static MenuEntry updateItemEntry(MenuEntry e, const UpdateMenuItem& item);
  MenuEntry* findWindowsEntry(int id, std::vector<MenuEntry>& list);
  std::vector<MenuEntry>& windowList();

  OpenWindowsSource& source_;
  Executors executors_;
  std::vector<MenuEntry> entries_;
  size_t openWindowsPosition_ = 0;
  size_t pluginsPosition_ = 0;
  size_t updatePosition_ = 0;
  int nextID_ = 1;
  Uuid generation_ = Uuid::random();
  WindowEnumerationGateRef gate_;
  std::vector<MenuApplication> applications_;
  std::vector<int> placeholders_;  // per application of the fill
  WindowActivationGateRef activationGate_;
};

}  // namespace velkor
