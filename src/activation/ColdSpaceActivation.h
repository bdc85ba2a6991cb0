#pragma once
// Reaching a window that lives on a desktop no display shows: prove it from
// the window server, bring its desktop forward, wait until that desktop is
// shown, find the window among its application's Accessibility windows, prove
// it is the same window, then run one action on it. Every stage re-checks the
// gate, the activation generation, the session and the process; the stages
// share one attempt counter, so an activation ends after at most 21 desktop
// checks.
//
// It is also the rest of SpaceServices: display moves run through the display
// move coordinator, with the displays read from the screens. Main thread,
// except the window search, which runs on the user-initiated executor.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "activation/ActivationNeighbours.h"
#include "activation/ActivationTexts.h"
#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Screens.h"
#include "platform/WindowServer.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/SpaceMembershipReader.h"

namespace velkor {

// What puts the target desktop in front. Where the desktop can only be reached
// through a window of our own placed on it, `open` puts that window up there
// and `close` takes it down; where the desktop can be switched to directly,
// `close` has nothing to do.
class ColdSpaceHelper {
 public:
  virtual ~ColdSpaceHelper() = default;
  // Asks the desktop to show `space`; false when the request was refused.
  virtual bool open(const RunningApplicationRef& app, uint64_t space) = 0;
  virtual void close() = 0;
};

// What the activation needs of the controller, of window activation and of the
// window actions. Main thread.
class ColdSpaceActivationHost {
 public:
  virtual ~ColdSpaceActivationHost() = default;
  virtual bool active() const = 0;
  virtual Uuid sessionID() const = 0;
  virtual Uuid activationGeneration() const = 0;
  // Stores (or, with null, clears) the running activation's gate.
  virtual void setActivationGate(WindowActivationGateRef gate) = 0;
  virtual void cancelPendingActivation() = 0;
  virtual void showStatusToast(const std::string& message) = 0;
  virtual void closeWindow(const WindowItem& row) = 0;
  virtual void performWindowAction(WindowAction action, const WindowItem& row) = 0;
  // The ordinary Space move of the found row, refused when the desktops or
  // the window's Spaces differ from the expected ones.
  virtual void moveWindowSpace(const WindowItem& row, int direction, std::optional<uint64_t> destination,
                               const std::vector<DesktopSpaces>& expectedLayout, const SpaceIdSet& expectedSource) = 0;
  // Window activation of the found row, checking its desktop first; the move
  // to the switcher's display follows the user's setting.
  virtual void activate(const WindowItem& row) = 0;
};

struct ColdSpacePlatform {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  // None: Space data is not available on this desktop.
  std::optional<SpaceMembershipReader> spaceReader;
  ColdSpaceHelper& helper;
  // The displays of display moves; none: no display is known and no move starts.
  const Screens* screens = nullptr;
};

namespace ColdSpaceTexts {
inline constexpr const char* unverified = "Couldn\u2019t verify the selected window\u2019s desktop.";
inline constexpr const char* windowUnavailable = ActivationTexts::windowUnavailable;
inline constexpr const char* desktopUnopened = "Couldn\u2019t open the selected desktop.";
inline constexpr const char* applicationUnavailable = ActivationTexts::applicationUnavailable;
inline constexpr const char* windowNotFound = "Couldn\u2019t find the selected window on its desktop.";
}  // namespace ColdSpaceTexts

class ColdSpaceActivation final : public SpaceServices, public std::enable_shared_from_this<ColdSpaceActivation> {
  struct Passkey {};

 public:
  static constexpr double startDelay = 0.08;
  static constexpr double pollInterval = 0.12;
  static constexpr int lastAttempt = 20;
  static constexpr float messagingTimeout = 0.3f;
  static constexpr double frameTolerance = 2.0;

  // `platform` references and `host` outlive the activation's work.
  static std::shared_ptr<ColdSpaceActivation> create(ColdSpacePlatform platform, Executors executors,
                                                     ColdSpaceActivationHost& host);
  ColdSpaceActivation(Passkey, ColdSpacePlatform platform, Executors executors, ColdSpaceActivationHost& host);

  // The window-server check: exactly one record carries `windowID`, it is the
  // process's, and with an expected record its trimmed title matches exactly
  // and its frame lies within 2.0 points on each of x, y, width and height.
  static bool windowServerCheckPasses(const std::vector<ScreenWindowSnapshot>& snapshot, uint32_t windowID, int32_t pid,
                                      const std::optional<ColdWindowCandidate>& expected);

  // --- SpaceServices
  void activateColdSpaceWindow(const RunningApplicationRef& app, const ProcessIdentity& process, uint32_t windowID,
                               const std::optional<ColdWindowCandidate>& expected,
                               const std::optional<std::string>& expectedDocument, ColdWindowAction action,
                               Resolution completion) override;
  void closeColdSpaceHelper() override;
  Resolution takeColdWorkspaceResolution() override { return std::exchange(coldWorkspaceResolution_, nullptr); }
  // Null without screens: no move starts and its completion never runs.
  std::shared_ptr<DisplayMoveRequest> startDisplayMove(std::function<void(double, std::function<void()>)> schedule,
                                                       const Rect& destination, const DisplayMovePolicy& policy,
                                                       DisplayMoveFunctions functions,
                                                       std::function<void(DisplayMoveOutcome)> completion) override;
  bool displayOnline(uint32_t displayID) const override { return displayBounds(displayID).has_value(); }
  std::optional<Rect> displayBounds(uint32_t displayID) const override;

  // Whether the helper is up (the controller's coldSpaceHelper slot).
  bool helperOpen() const { return helperOpen_; }
  bool resolutionPending() const { return static_cast<bool>(coldWorkspaceResolution_); }

 private:
  struct Run;
  struct SearchResult {
    bool roleProof = false;
    bool documentProof = false;
    AXElementRef found;
  };

  bool processHolds(const Run& run) const;
  bool stillExactlyOnTarget(const Run& run) const;
  bool serverCheckHolds(const Run& run) const;
  bool stale(const Run& run) const;

  void delayedStart(const std::shared_ptr<Run>& run);
  void waitForDesktop(const std::shared_ptr<Run>& run, int attempt);
  // Background.
  void searchWindow(const std::shared_ptr<Run>& run, int attempt);
  SearchResult findAndProve(const Run& run) const;
  void confirm(const std::shared_ptr<Run>& run, const SearchResult& result, int attempt);
  void act(const Run& run, const AXElementRef& element);
  void failColdSpaceActivation(const Run& run, const std::string& message);

  ColdSpacePlatform platform_;
  Executors executors_;
  ColdSpaceActivationHost& host_;
  bool helperOpen_ = false;
  Resolution coldWorkspaceResolution_;
};

}  // namespace velkor
