#pragma once
// Trackpad swipes in the switcher: follows the settings ("gesture.trackpad.mode"
// and "gesture.trackpad.profile", under the feature "gestures"), runs one
// trackpad helper and one recognizer for that configuration, and turns the
// recognizer's events into sessions: a begin opens one with the configured
// profile, steps move the selection, lifting the fingers commits, anything
// unexpected ends it without committing. Stops the helper while the machine
// sleeps and applies the settings again 1.0 s after wake; a watchdog ends a
// swipe session when the frames stop for 1.0 s.
//
// Lives beside the controller (which holds the swipe's session id and gesture
// flag, cleared by its teardown). Main thread only; every handler that
// outlives a call holds this object weakly.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/Switcher.h"
#include "core/SwitcherNeighbours.h"
#include "foundation/Executors.h"
#include "foundation/TimerId.h"
#include "gestures/TrackpadInput.h"
#include "gestures/TrackpadSwipe.h"
#include "platform/Workspace.h"

namespace velkor {

// The helper program and its arguments (the program passes none).
struct TrackpadHelperCommand {
  std::string executable;
  std::vector<std::string> arguments;
};

class TrackpadGestures : public std::enable_shared_from_this<TrackpadGestures> {
  struct Passkey {};

 public:
  static constexpr double startupTimeout = 3.0;
  static constexpr double watchdogDelay = 1.0;
  static constexpr double wakeDelay = 1.0;
  static constexpr int pendingStepLimit = 10000;

  // Installs itself as the controller's trackpad configuration hook, which
  // every profile rebuild runs. `workspace` outlives this object.
  static std::shared_ptr<TrackpadGestures> create(std::shared_ptr<Switcher> switcher, Workspace& workspace,
                                                  SwitcherNeighbours neighbours, Executors executors,
                                                  TrackpadHelperCommand helper);
  TrackpadGestures(Passkey, std::shared_ptr<Switcher> switcher, Workspace& workspace, SwitcherNeighbours neighbours,
                   Executors executors, TrackpadHelperCommand helper);
  // Stops the trackpad input.
  ~TrackpadGestures();
  TrackpadGestures(const TrackpadGestures&) = delete;
  TrackpadGestures& operator=(const TrackpadGestures&) = delete;

  void configureTrackpadInput();
  void observeTrackpadSleep();
  void stopTrackpadInput();
  void cancelTrackpadSession();
  void receiveTrackpadMessage(const TrackpadInputMessage& message);
  void handleTrackpadSwipe(const TrackpadSwipeEvent& event);

  const std::shared_ptr<TrackpadInput>& trackpadInput() const { return trackpadInput_; }
  const std::optional<TrackpadSwipe>& trackpadSwipe() const { return trackpadSwipe_; }
  const std::optional<std::string>& trackpadConfiguration() const { return trackpadConfiguration_; }
  bool trackpadArmed() const { return trackpadArmed_; }
  bool watchdogRunning() const { return static_cast<bool>(trackpadWatchdog_); }

 private:
  void cancelWatchdog();
  void watchdogExpired();
  void refuseTouch();
  std::optional<SwitcherProfile> gestureProfile() const;
  // Tells standard error the helper's line when it is new, and gives the toast.
  std::string reportHelperFailure(const std::string& line);

  std::weak_ptr<Switcher> switcher_;
  Workspace& workspace_;
  SwitcherNeighbours neighbours_;
  Executors executors_;
  TrackpadHelperCommand helper_;

  std::shared_ptr<TrackpadInput> trackpadInput_;
  std::optional<TrackpadSwipe> trackpadSwipe_;
  std::optional<std::string> trackpadConfiguration_;
  bool trackpadArmed_ = false;
  std::string lastHelperLine_;
  std::optional<TimerId> trackpadWatchdog_;
  std::optional<WorkspaceSubscription> trackpadSleepObserver_;
  std::optional<WorkspaceSubscription> trackpadWakeObserver_;
};

}  // namespace velkor
