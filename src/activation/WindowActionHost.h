#pragma once
// What the window actions need of the controller and of window activation.
// The controller implements it (all calls on the main thread); tests use a
// plain recording fake. Nothing here touches the desktop: the window actions
// reach Accessibility, the workspace and the window server themselves.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ColdWindowAction.h"
#include "core/BrowserSearchResults.h"
#include "foundation/Uuid.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Preferences.h"
#include "spaces/ColdWindowCandidate.h"

namespace velkor {

// Identifies a row's window for pending closes and the preview caches: the
// process number, the element, the other-Space number and the identity.
struct WindowCloseKey {
  int32_t pid = 0;
  AXElementRef window;
  std::optional<uint32_t> coldID;
  std::optional<ProcessIdentity> process;

  friend bool operator==(const WindowCloseKey& a, const WindowCloseKey& b) {
    return a.pid == b.pid && axEqual(a.window, b.window) && a.coldID == b.coldID && a.process == b.process;
  }
};

class WindowActionHost {
 public:
  virtual ~WindowActionHost() = default;

  // --- Session
  virtual bool active() const = 0;
  virtual bool sessionPersistent() const = 0;
  virtual Uuid sessionID() const = 0;
  virtual const std::vector<WindowItem>& items() const = 0;
  virtual int index() const = 0;
  virtual void setIndex(int index) = 0;
  // The rows a window action changes; each leaves the selection to the caller.
  // The window of row `index` closed: its row leaves the list, or gives way to
  // `applicationRow` when it was its application's last window.
  virtual void removeClosedWindowRow(size_t index, std::optional<WindowItem> applicationRow) = 0;
  // The window of row `index` was minimized and stays listed.
  virtual void markRowMinimized(size_t index) = 0;
  // Rows that leave the list: a minimized window the filter hides, or the
  // rows of an application that quit.
  virtual void removeRows(const std::vector<size_t>& indices) = 0;
  // The session profile's window filter; "all" without a profile.
  virtual std::string windowFilter() const = 0;
  virtual std::vector<std::string> sessionExcludedWindowTitles() const = 0;
  // A window-filtered session still shows a partial list while loading.
  virtual bool partialListLoading() const = 0;
  virtual bool spaceRefreshPending() const = 0;
  virtual std::vector<int> visibleIndices() const = 0;
  // Ends the session (the teardown of `active` = false); the panel stays up.
  virtual void endSession() = 0;
  // Orders the switcher panel out and flushes pending drawing.
  virtual void orderOutPanel() = 0;

  // --- Search
  virtual bool searching() const = 0;
  virtual std::vector<int> searchMatches() const = 0;
  virtual bool combinedSearchVisible() const = 0;
  virtual const BrowserSearchResults& combinedSearch() const = 0;
  // Selects window row `index` and, in the combined results, its result row.
  virtual void selectSearchWindow(int index) = 0;
  virtual void updateSearch(bool preservingSelection) = 0;
  virtual std::pair<std::optional<WindowItem>, bool> windowSelectionForRefresh() const = 0;
  virtual std::optional<int> preservedWindowSelection(const WindowItem& row,
                                                      const std::vector<WindowItem>& rows) const = 0;
  virtual void restoreSearchWindowAfterRefresh(const std::optional<WindowItem>& row, bool combined) = 0;

  // --- Drawing and feedback
  virtual void render() = 0;
  virtual void scheduleExpansion() = 0;
  // Sets the session's notice and draws it with its mirrors.
  virtual void renderNotice(const std::string& notice) = 0;
  virtual void showStatusToast(const std::string& message) = 0;
  // One line for the diagnostics on standard error (tests wait for it).
  virtual void diagnostic(const std::string& line) { (void)line; }
  // A modal alert on the switcher's display, after activating this application.
  virtual void runAlert(const std::string& message, const std::string& informative) = 0;
  virtual void dropPreview(const WindowCloseKey& key) = 0;

  // --- Settings
  virtual bool featureEnabled(const std::string& feature) const = 0;
  virtual const Preferences& preferences() const = 0;

  // --- Activation
  virtual void cancelPendingActivation() = 0;
  virtual Uuid activationGeneration() const = 0;
  virtual void setActivationGate(WindowActivationGateRef gate) = 0;
  // `activate` without an outcome callback (no window action asks for one).
  virtual void activate(const WindowItem& row, bool moveToSwitcherDisplay, std::function<void()> onConfirmed,
                        bool checkDesktop) = 0;
  // None when nothing is frontmost.
  virtual std::optional<bool> targetIsFrontmost(const WindowItem& row) const = 0;
  // Finishes a pending display move as cancelled and clears it.
  virtual void cancelDisplayMove() = 0;
  virtual void zoomFocusedWindow(const WindowItem& row, std::function<void(bool)> completion) = 0;
  virtual void restorePersistentSwitcherAfterZoom(const WindowItem& row, const std::string& preference,
                                                  const Uuid& session, const Uuid& generation) = 0;
  // The row's current index for a menu or button bound to `row` in `session`.
  virtual std::optional<int> targetIndex(const WindowItem& row, const Uuid& session, bool allowAppFallback) = 0;

  // --- Spaces
  virtual void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process,
                                       uint32_t windowID, const std::optional<ColdWindowCandidate>& expected,
                                       const std::optional<std::string>& expectedDocument, ColdWindowAction action,
                                       std::function<void(std::optional<WindowItem>)> completion) = 0;
};

}  // namespace velkor
