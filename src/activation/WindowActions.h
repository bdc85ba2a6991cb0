#pragma once
// The window and application actions on one switcher row: close, minimize or
// restore, full screen, zoom, hide or show, quit and reopen, with their
// deferred steps and confirmations, and the persistent switcher's close,
// minimize and quit that keep the list and selection right afterwards.
//
// Main thread, except for the background steps, which own their copies and
// ask the main thread before every change. Scheduled work holds this object
// weakly and ends silently once it is gone; the host must outlive it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ProcessCheck.h"
#include "activation/WindowActionHost.h"
#include "activation/WindowActionPolicy.h"
#include "activation/WindowCloseObservation.h"
#include "activation/WindowContextMenu.h"
#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace velkor {

struct WindowActionsPlatform {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
};

enum class PersistentMinimizeResult { minimized, restore, unavailable, unconfirmed };

class WindowActions : public std::enable_shared_from_this<WindowActions> {
  struct Passkey {};

 public:
  // The copies an action takes right after cancelling pending activations.
  struct Generations {
    Uuid windowAction;
    Uuid session;
    Uuid activation;
    friend bool operator==(const Generations&, const Generations&) = default;
  };

  static std::shared_ptr<WindowActions> create(WindowActionHost& host, WindowActionsPlatform platform,
                                               Executors executors);
  WindowActions(Passkey, WindowActionHost& host, WindowActionsPlatform platform, Executors executors);

  // --- Entry
  void performWindowAction(WindowAction action, const WindowItem& target);
  // On the selected row; nothing when the selection is outside the rows.
  void performWindowAction(WindowAction action);

  const Uuid& windowActionGeneration() const { return windowActionGeneration_; }
  // Draws a new generation: results of earlier background actions are dropped.
  void renewWindowActionGeneration() { windowActionGeneration_ = Uuid::random(); }

  // --- Closing
  void closeSelection(const WindowItem& item);
  void closeWindow(const WindowItem& item);
  void endPersistentCloseIfCurrent(const WindowCloseKey& key, const Uuid& session, bool dismiss);
  void pollPersistentClose(WindowItem item, WindowCloseKey key, Uuid session, int attempt, bool wasAbsent);
  void removeConfirmedClosedWindow(const WindowItem& item);
  // A window the window server says was destroyed or withdrawn while the
  // session is open leaves the list at once (its application may have quit
  // meanwhile), as if it had been closed here: choosing it could only fail.
  // A window no row shows (any more) changes nothing.
  void windowGone(uint32_t number);
  bool persistentClosePending(const WindowCloseKey& key) const;
  // The session's teardown empties the pending closes.
  void sessionDidEnd() { pendingPersistentCloses_.clear(); }

  // --- Minimize
  void toggleWindowMinimized(const WindowItem& item);
  bool beginPersistentMinimize(const WindowItem& item, bool toggle);

  // --- Quit
  bool beginPersistentQuit(const WindowItem& item);
  void removeConfirmedQuit(const ProcessIdentity& process, const RunningApplicationRef& app,
                           const std::string& preference);

  // --- Context menu
  // The menu of the row at `index`; none when there is no row there, the list
  // is a partial one still loading, or no item qualifies.
  std::optional<WindowContextMenu> installWindowContextMenu(int index, bool includeWindow);
  // A chosen item; acts only while its session is the open persistent one.
  void contextWindowAction(const SwitcherContextAction& chosen);

  // The key of a row as pending closes and preview caches know it.
  static WindowCloseKey closeKey(const WindowItem& item, bool withColdID = true);
  const ProcessCheck& processCheck() const { return processCheck_; }
  const WindowProbe& probe() const { return probe_; }

 private:
  struct MinimizeJob;
  struct QuitJob;
  struct CloseRequest;

  bool rowIsCurrent(const WindowItem& row) const { return processCheck_.rowIsCurrent(row); }
  Generations takeGenerations() const;
  bool generationsHold(const Generations& g) const;
  // Ends the session and orders the panel out.
  void dismiss();
  std::optional<std::string> preferenceText(const char* key) const;

  // The steps that change a window or application after the switcher left.
  void reopen(const WindowItem& target);
  void toggleHidden(const WindowItem& target);
  void policyStep(WindowAction requested, const WindowItem& target);
  void zoomSteps(const WindowItem& target, const Uuid& session);
  void performStep(WindowAction action, const WindowItem& row, const Generations& g);
  // The change alone, for a request whose controller has gone meanwhile.
  static void performStepDetached(WindowAction action, const WindowItem& row);
  void staleStep();
  // Look `look` (from 1) at whether a minimize shows; the last one unanswered tells the user.
  void confirmMinimized(const WindowItem& row, const Generations& g, int look);
  // Look `look` (from 1) at whether a full-screen change from `was` shows; a
  // refusal seen twice in a row, or the last look unanswered, tells the user.
  void confirmFullScreen(const WindowItem& row, const Generations& g, bool was, int look, bool refusedBefore);
  void showStep(const WindowItem& row, const Generations& g, const WindowActivationGateRef& gate);
  bool sameAction(const Generations& g, const WindowItem& row) const;

  // Closing internals.
  void closeDeferredStart(const std::shared_ptr<CloseRequest>& request);
  void pressClose(const std::shared_ptr<CloseRequest>& request, std::function<void(WindowCloseOutcome)> done);
  void proveWithRetry(const std::shared_ptr<CloseRequest>& request,
                      std::function<void(std::optional<uint32_t>, bool stale)> next);
  bool closeStillWanted(const CloseRequest& request) const;
  void closeCompleted(const std::shared_ptr<CloseRequest>& request, WindowCloseOutcome outcome);

  // Minimize internals.
  void minimizeStep(const std::shared_ptr<MinimizeJob>& job);
  // Schedules one look at a persistent minimize `delay` seconds from now.
  void lookAtMinimize(const std::shared_ptr<MinimizeJob>& job, double delay);
  void minimizeCheck(const std::shared_ptr<MinimizeJob>& job);
  bool minimizeAllowed(const MinimizeJob& job) const;
  void minimizeFinished(const std::shared_ptr<MinimizeJob>& job, PersistentMinimizeResult result);
  void updateListAfterMinimize(const MinimizeJob& job);

  // Quit internals.
  void quitPoll(const std::shared_ptr<QuitJob>& job, int attempt);
  bool quitHolds(const QuitJob& job) const;
  // After the session went and the application was asked to quit: a save
  // prompt it raises is brought forward with the application.
  void watchQuitForPrompt(const WindowItem& row, const Generations& g, int attempt);

  // Brings up the prompt a close or quit of `row` raised, with the keyboard.
  static void bringPromptForward(const WindowItem& row, const WindowCloseLook& look);

  // Removes row `removed` (showing `item`'s closed window), keeping the
  // selection as the close rules say.
  void removeClosedRow(size_t removed, const WindowItem& item);
  // Removes rows, keeping the selection as the close and quit rules say.
  void noticeEmptyList();

  WindowActionHost& host_;
  WindowActionsPlatform platform_;
  Executors executors_;
  ProcessCheck processCheck_;
  WindowProbe probe_;
  Uuid windowActionGeneration_ = Uuid::random();
  // Keys of persistent closes in flight, with the session that asked.
  std::vector<std::pair<WindowCloseKey, Uuid>> pendingPersistentCloses_;
};

}  // namespace velkor
