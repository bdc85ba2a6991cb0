#pragma once
// The application's one controller. It owns the switcher session (rows,
// selection, expansion, progressive loading and completion), starts the
// observers and timers, and reaches every neighbouring area through the small
// interfaces of SwitcherNeighbours. Main thread only; posted work holds it
// weakly. Setting `active` to false is the one way a session is torn down.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/BrowserSearchResults.h"
#include "core/BrowserTrayTarget.h"
#include "core/NavigationJump.h"
#include "core/SessionWindowList.h"
#include "core/SwitcherNeighbours.h"
#include "core/SwitcherTrackingPort.h"
#include "core/UpdateManager.h"
#include "foundation/Executors.h"
#include "foundation/Subscribers.h"
#include "foundation/TimerId.h"
#include "foundation/Uuid.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Preferences.h"
#include "platform/Screens.h"
#include "platform/SpacesSource.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"
#include "settings/PluginSettingsSource.h"
#include "settings/SwitcherSessionState.h"
#include "settings/SwitcherSettings.h"

namespace velkor {

// The desktop the controller reads. Every reference outlives the controller
// and the background jobs it started.
struct SwitcherPlatform {
  Workspace& workspace;
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Screens& screens;
  std::shared_ptr<const SpacesSource> spaces;  // null: no Space data
  // The Dock's domain, read for the "dock" order. No Linux desktop has that
  // Dock: the program gives none, so no application ranks by a tile there.
  const Preferences* dock = nullptr;
  int32_t ownPID = 0;
  // One whole line for standard error (diagnostics).
  std::function<void(const std::string&)> writeError;
  // One line for the system log.
  std::function<void(const std::string&)> systemLog;
  std::function<void(const std::string&)> openURL;
};

struct SwitcherPaths {
  UpdateConfiguration update;  // from the bundle's information record
  std::string pluginDirectory;
  std::string pluginHost;
};

// A recorded selection carried across a refresh: the row and whether it came
// from the combined search list.
using CarriedSelection = std::pair<std::optional<WindowItem>, bool>;

// What opened a session: keys, a scroll over the panel's shortcut or a
// trackpad swipe. A gesture's session follows the gesture to its end.
enum class SessionTrigger { keys, scroll, trackpad };

// How Switcher::begin opens a session.
struct SessionOpening {
  // The first step goes back (Shift held, a scroll or swipe the other way).
  bool reverse = false;
  // A refusal for missing Accessibility permission opens the settings on it.
  bool reportMissingPermission = false;
  SessionTrigger trigger = SessionTrigger::keys;
};

// The open (or last) session.
struct SessionState {
  std::vector<WindowItem> items;
  int index = 0;
  Uuid sessionID = Uuid::random();
  bool windowsLoaded = false;
  int filterUnknownCount = 0;
  std::optional<std::string> currentNotice;
  WindowEnumerationGateRef windowEnumerationGate;
  std::optional<SwitcherProfile> sessionProfile;
  std::optional<std::string> sessionLayoutOverride;
  std::vector<std::string> sessionExcludedWindowTitles;
  std::vector<RecentWindowEntry> sessionWindowHistory;
  bool sessionPersistent = false;
  bool sessionScrollGesture = false;
  bool sessionTrackpadGesture = false;
  bool sessionFastSearch = false;
  std::optional<std::string> sessionFastSearchModifier;
  bool persistentCommandReleased = false;
  // In the input stream's codes, the other platform's, to which the X source
  // translates: Alt+Tab until a session takes its profile's.
  uint64_t sessionModifier = 0x100000;  // command (Alt)
  int64_t sessionTriggerKey = 48;       // Tab
  double lastScrollNavigation = 0;
  bool actionShortcutPending = false;
  std::optional<Uuid> trackpadSessionID;
};

// Work the user asked for while the list was still loading.
struct PendingState {
  bool pendingFrontmostFinish = false;
  int pendingFrontmostSteps = 0;
  int pendingSearchSteps = 0;
  std::optional<WindowItem> pendingFilteredSelection;
};

// A filtered session showing the rows found so far.
struct PartialState {
  bool partialFilteredVisible = false;
  RunningApplicationRef partialFilteredFront;
  bool partialFilteredReverse = false;
  std::optional<WindowItem> partialFilteredAnchor;
  Uuid partialSpaceRevision = Uuid::random();
};

// Refreshes after Space, display and appearance changes.
struct RefreshState {
  bool contextMenuTracking = false;
  bool spaceRefreshPending = false;
  bool accessibilityRefreshPending = false;
  std::optional<std::string> sessionFilterDisplayID;
  std::optional<Rect> sessionFilterDisplayFrame;
  std::optional<CarriedSelection> pendingDisplaySelection;
  bool displayRefreshNeedsSelection = false;
  std::string selectionRefreshLocation = "display";
  // The rows' other-desktop and minimized marks are read again after a
  // desktop change or a window's minimize or restore: one read at a time,
  // with one more when changes came during it; a change while the list loads
  // waits for the list.
  bool rowStatesReading = false;
  bool rowStatesAgain = false;
  bool rowStatesStale = false;
};

struct ExpansionState {
  std::optional<int32_t> expandedPID;
  std::optional<int32_t> renderedExpandedPID;
  std::optional<int32_t> manuallyCollapsedPID;
  std::optional<TimerId> expandTimer;
  std::optional<int32_t> scheduledExpansionPID;

  // The selection moved to another application: neither the expansion nor
  // the user's collapse of the one before carries over to it.
  void resetForOtherApplication() {
    expandedPID.reset();
    manuallyCollapsedPID.reset();
  }
};

// The session's type-to-search and combined results; filled by search.
struct SearchState {
  bool searching = false;
  std::string searchText;
  std::vector<int> searchMatches;
  bool searchMatched = true;
  BrowserSearchResults combinedSearch;
  bool combinedSearchVisible = false;
  std::optional<BrowserBridgeSelection> selectedBrowserTab;
};

struct DisplayState {
  std::optional<std::string> multiDisplayPrimaryID;
  std::optional<std::string> interactionDisplayID;
  std::optional<std::string> sessionFrontWindowDisplayID;
};

struct BrowserWindowState {
  std::vector<BrowserNativeWindow> browserNativeWindows;
  std::vector<std::optional<WindowItem>> browserNativeItems;
};

// Registrations and timers made by start().
struct StartState {
  bool started = false;
  bool quitting = false;
  std::vector<WorkspaceSubscription> subscriptions;
  std::vector<TimerId> timers;
  bool diagnostics = false;
};

class Switcher : public std::enable_shared_from_this<Switcher> {
  struct Passkey {};

 public:
  static constexpr const char* findingNotice = "Finding matching windows\u2026";
  static constexpr const char* noMatchesNotice = "No matching windows";

  static std::shared_ptr<Switcher> create(SwitcherPaths paths, Preferences& preferences,
                                          const PluginSettingsSource& plugins, SwitcherPlatform platform,
                                          Executors executors, SwitcherNeighbours neighbours,
                                          SwitcherTrackingPort& tracking);
  Switcher(Passkey, SwitcherPaths paths, Preferences& preferences, const PluginSettingsSource& plugins,
           SwitcherPlatform platform, Executors executors, SwitcherNeighbours neighbours,
           SwitcherTrackingPort& tracking);
  ~Switcher();
  Switcher(const Switcher&) = delete;
  Switcher& operator=(const Switcher&) = delete;

  // --- Lifecycle
  void start();
  // The orderly part of quitting: marks it, ends the session, cancels pending
  // activations and stops following focused windows. The program then ends
  // its loop.
  void quit();
  bool active() const { return active_; }
  // False runs the session teardown, every time.
  void setActive(bool value);
  // Ends the session and takes its panel off the screen: what a commit that
  // hands the choice to someone else (a browser tab) does first.
  void closeSession();
  // At rest, between sessions: the last session's rows go. Nothing reads them
  // before the next press, which makes its own, and kept they would pin the
  // heap's top above what the rest's trim returns. No-op during a session.
  void releaseRestingRows();
  // While idle, before any session: `paint` is shown the rows the first
  // session of the first profile would open on (one per application, the
  // start row selected), then the same applications with the windows the
  // window list names now and the start row's tray as it would expand. The
  // panel lays them out and paints them unseen, so what a session keeps
  // (its images, its text) is made at start. Nothing of the session's state
  // is left changed; no-op during a session.
  void rehearseFirstView(const std::function<void(const Switcher&)>& paint);
  // Told when a session opens (true) or closes (false), after the change:
  // the window actions, the keyboard grab and the idle memory trim each hear.
  Subscribers<bool> onActiveChanged;
  // Rebuilds the configured profiles after a settings or feature change, then
  // tells onProfilesChanged; the program grabs the new shortcuts there.
  void refreshProfiles() {
    settings_.refreshProfiles();
    if (onProfilesChanged) onProfilesChanged();
  }
  std::function<void()> onProfilesChanged;
  // Told each time a session's window list is complete (all rows in and
  // drawn, or the session ended on them), and when a session opens with no
  // application to list. Measuring and waiting code hooks here.
  std::function<void()> onSessionComplete;
  void setDiagnostics(bool enabled) { startState_.diagnostics = enabled; }
  void refreshAccessibilityDisplay();
  void screenParametersDidChange();
  void themeDidChange();

  // --- Sessions
  // Opens a session of `profile`: refused without permission or a feature the
  // profile needs; else the applications are ordered, drawn as placeholder
  // rows, the start row picked and the session goes active while the windows
  // are read. False when refused.
  bool begin(const SwitcherProfile& profile, SessionOpening opening = {});
  std::vector<WindowItem> prioritizeWindowRows(std::vector<WindowItem> rows) const;
  void applyPartialWindowBatches(const std::vector<std::vector<WindowItem>>& batches, const Uuid& session);
  void applyPartialFilteredBatches(const std::vector<std::vector<WindowItem>>& batches, const Uuid& session);
  void updatePartialFilteredSelection(std::optional<int32_t> previousPID);
  void restoreSearchWindowAfterRefresh(const std::optional<WindowItem>& previous, bool combined);
  void applyCompletedWindowList(SessionWindowListResult result);
  void replaceRememberedWindowBatches(const WindowBatches& batches);

  // --- Selection and navigation
  std::vector<int> visibleIndices() const;
  std::vector<BrowserTrayTarget> trayNavigation() const;
  // The badge text of a stop: prefix and number; none without a badge.
  std::optional<std::string> selectionBadge(int position) const;
  void move(int step);
  void applyPendingSearchNavigation();
  void jump(NavigationJump::Direction direction);

  // --- Expansion
  void scheduleExpansion();
  void collapseExpansion();
  // Invalidates the armed expansion timer and forgets its process.
  void cancelScheduledExpansion() {
    cancelExpandTimer();
    expansion_.expandTimer.reset();
  }

  // --- Refresh after Space and display changes
  void activeSpaceDidChange();
  // A window was moved to other Spaces, or minimized or restored: the open
  // session's rows are marked again.
  void windowSpacesDidChange();
  void windowStatesDidChange();
  void refreshFilteredSession(const SwitcherProfile& profile, const std::string& location);
  bool refreshDisplayFilteredSessionIfNeeded();

  // --- Selection across refreshes
  CarriedSelection windowSelectionForRefresh() const;
  static std::optional<int> preservedWindowSelection(const WindowItem& previous, const std::vector<WindowItem>& rows);
  static bool displayRefreshNeedsConfirmation(const std::optional<WindowItem>& selected,
                                              const std::vector<WindowItem>& rows);
  void recordSwitcherDisplay(const Rect& panelFrame);

  // --- Drawing (through the panel)
  void render();
  void renderNoticeOne(const std::string& notice);
  // Stores the notice as the session's and draws it with its mirrors.
  void renderNotice(const std::string& notice);
  void renderMirrors(std::optional<int32_t> previousExpansion, const std::optional<std::string>& notice);
  void showStatusToast(const std::string& message);
  // One line to standard error when started with --diagnostics (tests read them).
  void writeDiagnostic(const std::string& line) const;
  static std::string displayID(const Screen& screen) { return screenDisplayID(screen); }

  // --- Settings
  const SwitcherSettings& settings() const { return settings_; }
  SwitcherSettings& settings() { return settings_; }
  std::vector<SwitcherProfile> configuredProfiles() const { return settings_.configuredProfiles(); }
  void setSelectedBrowserTab(std::optional<BrowserBridgeSelection> tab);

  const SwitcherPaths& paths() const { return paths_; }
  Executors& executors() { return executors_; }

  // The replaceable Accessibility trust test.
  std::function<bool()> accessibilityTrusted;

  // --- State, grouped by area; read freely on the main thread and changed
  // only through the verbs below.
  const SessionState& session() const { return session_; }
  const PendingState& pending() const { return pending_; }
  const PartialState& partial() const { return partial_; }
  const RefreshState& refresh() const { return refresh_; }
  const ExpansionState& expansion() const { return expansion_; }
  const SearchState& search() const { return search_; }
  const DisplayState& display() const { return display_; }
  const BrowserWindowState& browserWindows() const { return browserWindows_; }
  const StartState& startState() const { return startState_; }

  // Selects row `index` of the session's list.
  void select(int index) { session_.index = index; }
  // Selects the row the user picked with the pointer: it confirms a selection
  // a display refresh asked about, and a filtered list still loading keeps it.
  void chooseRow(int index);
  // A finish while the list loads: remembers the shown selection of a
  // partial filtered list and commits when the list is complete.
  void postponeFinish();
  // Buffers navigation typed while the list loads.
  void bufferFrontmostSteps(int steps) { pending_.pendingFrontmostSteps = steps; }
  void bufferSearchSteps(int steps) { pending_.pendingSearchSteps = steps; }
  // Expands the application's windows at the user's request.
  void expandApplication(int32_t pid) {
    expansion_.manuallyCollapsedPID.reset();
    expansion_.expandedPID = pid;
  }
  // The expansion search decided on (none: collapsed).
  void setExpandedApplication(std::optional<int32_t> pid) { expansion_.expandedPID = pid; }
  // The expansion the panel actually drew (panels that record it).
  void recordRenderedExpansion(std::optional<int32_t> pid) { expansion_.renderedExpandedPID = pid; }
  // Search text as typed; starting a search marks the session searching.
  void beginSearch(std::string text) {
    search_.searching = true;
    search_.searchText = std::move(text);
  }
  void setSearchText(std::string text) { search_.searchText = std::move(text); }
  // A search the user starts by typing: no browser tab stays selected.
  void startTypedSearch(std::string text) {
    search_.searching = true;
    setSelectedBrowserTab(std::nullopt);
    search_.searchText = std::move(text);
    search_.searchMatched = true;
  }
  // Back from a search to the whole list.
  void leaveSearch() {
    search_.searching = false;
    search_.searchText.clear();
    clearSearchMatches();
  }
  // Clears the matches of an empty query.
  void clearSearchMatches() {
    search_.searchMatches.clear();
    search_.searchMatched = true;
    search_.combinedSearchVisible = false;
  }
  // Takes a query's ranked window matches and browser tabs; selects the first
  // window match. False when nothing matched.
  bool applySearchMatches(std::vector<int> matches, const std::vector<BrowserBridgeResult>& tabs,
                          bool preservingSelection, const std::optional<BrowserBridgeSelection>& preferredTab);
  // Selects row `row` of the combined results, as a click on it does.
  void selectCombinedRow(int row) {
    search_.combinedSearch.selected = row;
    search_.combinedSearch.invalidatedTab = false;
  }
  // Selects the combined result at `position`; false when there is none.
  bool selectCombinedResult(int position) { return search_.combinedSearch.select(position); }
  // Selects window row `index` and, in the combined results, its result row.
  void selectSearchWindow(int index);
  // Rows the window actions change in place; each leaves the selection to
  // the caller, which sets it next. The window of row `index` closed: its row
  // leaves the list, or gives way to `applicationRow` when it was its
  // application's last window.
  void removeClosedWindowRow(size_t index, std::optional<WindowItem> applicationRow);
  // The window of row `index` was minimized and stays listed.
  void markRowMinimized(size_t index);
  // Rows that leave the list: a minimized window the filter hides, or the
  // rows of an application that quit.
  void removeRows(const std::vector<size_t>& indices);
  // A fast search opened the session with its modifier and text.
  void startFastSearch(const std::string& modifier, std::string text);
  void markPersistentCommandReleased() { session_.persistentCommandReleased = true; }
  void setActionShortcutPending(bool value) { session_.actionShortcutPending = value; }
  void recordScrollNavigation(double time) { session_.lastScrollNavigation = time; }
  // The session just opened follows a trackpad swipe.
  void markTrackpadSession() { session_.trackpadSessionID = session_.sessionID; }
  // The trackpad session is over; the session it opened may still be on.
  void forgetTrackpadSession() { session_.trackpadSessionID.reset(); }
  // The trackpad gesture that drove the session is over.
  void endTrackpadGesture() {
    session_.trackpadSessionID.reset();
    session_.sessionTrackpadGesture = false;
  }
  // A browser tab's selection after the tabs were read again.
  void replaceSelectedBrowserTab(std::optional<BrowserBridgeSelection> tab) {
    search_.selectedBrowserTab = std::move(tab);
  }
  void setMultiDisplayPrimaryID(std::optional<std::string> id) { display_.multiDisplayPrimaryID = std::move(id); }
  void setSessionFrontWindowDisplayID(std::optional<std::string> id) {
    display_.sessionFrontWindowDisplayID = std::move(id);
  }
  // A context menu is open over the panel: redraws wait until it closes.
  void contextMenuWillOpen() { refresh_.contextMenuTracking = true; }
  // The menu closed: returns the refresh that waited for it, and forgets it.
  enum class WaitingRefresh { none, space, accessibility };
  WaitingRefresh contextMenuDidClose();
  // Redraws now, or after the open context menu closes.
  void renderUnlessMenuOpen() {
    if (refresh_.contextMenuTracking)
      refresh_.accessibilityRefreshPending = true;
    else
      render();
  }

 private:
  friend struct SwitcherTestAccess;

  class SessionStateView : public SwitcherSessionState {
   public:
    explicit SessionStateView(const Switcher& owner) : owner_(owner) {}
    bool active() const override { return owner_.active_; }
    std::optional<SwitcherProfile> sessionProfile() const override { return owner_.session_.sessionProfile; }
    std::optional<std::string> sessionLayoutOverride() const override { return owner_.session_.sessionLayoutOverride; }
    std::vector<std::string> sessionExcludedWindowTitles() const override {
      return owner_.session_.sessionExcludedWindowTitles;
    }

   private:
    const Switcher& owner_;
  };

  void teardown();
  // The steps of begin(), in order.
  bool refuseSession(const SwitcherProfile& profile, bool reportMissingPermission);
  void dropPreviousSession();
  std::vector<RunningApplicationRef> sessionApplications(const SwitcherProfile& profile, const AppFilters& filters,
                                                         const RunningApplicationRef& front);
  void resetSession(const SwitcherProfile& profile, const SessionOpening& opening, const RunningApplicationRef& front);
  std::vector<std::vector<WindowItem>> placeholderRows(const std::vector<RunningApplicationRef>& apps);
  std::optional<Screen> recordFilterDisplay();
  void completeEmptySession();
  int startRow(const SwitcherProfile& profile, const RunningApplicationRef& front, bool reverse) const;
  void goActive(const SwitcherProfile& profile, const std::vector<RunningApplicationRef>& apps,
                const RunningApplicationRef& front, bool reverse, std::vector<std::vector<WindowItem>> placeholders);
  void startTimers();
  void startSessionWindowList(SessionWindowListInputs inputs, std::vector<std::vector<WindowItem>> placeholders);
  void completeWindowList(SessionWindowListResult result);
  // Reads again which of the open session's rows live only on desktops not
  // shown and which are minimized, then re-marks and redraws them.
  void followRowStates();
  // What that read found of one window; none where it could not tell.
  struct RowStates {
    std::optional<bool> elsewhere;
    std::optional<bool> minimized;
  };
  void applyRowStates(const Uuid& session, const std::map<uint32_t, RowStates>& states);
  // The batches the readers finished since the last call, in the order they
  // finished; the rows are drawn once for all of them.
  void applySessionApplicationBatches(std::vector<SessionApplicationBatch> batches, const Uuid& session,
                                      const Uuid& revision, const WindowEnumerationGateRef& gate);
  void cancelExpandTimer();
  bool windowLayoutInForce() const;
  std::string effectiveLayout() const;
  bool qualifiesForExpansion(int32_t pid) const;
  std::optional<bool> autoExpandSetting() const;
  void expansionTimerFired(const Uuid& session, int32_t pid);
  std::optional<int32_t> rowPID(int position) const;
  int filteredBaseIndex(const std::vector<int>& visible, const RunningApplicationRef& front, bool reverse) const;

  // Initialised before the settings, which read the session through sessionView_.
  SessionState session_;
  PendingState pending_;
  PartialState partial_;
  RefreshState refresh_;
  ExpansionState expansion_;
  SearchState search_;
  DisplayState display_;
  BrowserWindowState browserWindows_;
  StartState startState_;
  SwitcherPaths paths_;
  Preferences& preferences_;
  const PluginSettingsSource& plugins_;
  SwitcherPlatform platform_;
  Executors executors_;
  SwitcherNeighbours neighbours_;
  SwitcherTrackingPort& tracking_;
  SessionStateView sessionView_;
  SwitcherSettings settings_;
  UpdateManager updateManager_;
  bool active_ = false;

  // Cells shared by one session's per-application batches (main thread only).
  struct SessionCells {
    std::vector<std::vector<WindowItem>> placeholders;
    std::vector<std::vector<WindowItem>> rowsSoFar;
    size_t placeholdersReplaced = 0;  // applications whose rows are in
    bool stopped = false;
    // The window cache's share of the batches, in arrival order: the
    // completed list replaces the cache whole, so they are remembered only
    // when the session ends before it (each process checked then).
    std::vector<WindowBatches> unremembered;
  };
  // Hands the batches of a session that ended before its list was complete
  // to the window cache.
  void rememberUnfinishedBatches();
  std::shared_ptr<SessionCells> cells_;
};

}  // namespace velkor
