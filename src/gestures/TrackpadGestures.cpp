#include "gestures/TrackpadGestures.h"

#include <algorithm>
#include <string_view>

#include "foundation/ErrorLine.h"

#include "gestures/TrackpadTexts.h"
#include "platform/PreferenceReaders.h"
#include "settings/FeatureIds.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {

namespace {

bool knownMode(const std::string& mode) { return mode == "3h" || mode == "4h" || mode == "3v" || mode == "4v"; }

template <typename... F>
struct Overloaded : F... {
  using F::operator()...;
};
template <typename... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

std::shared_ptr<TrackpadGestures> TrackpadGestures::create(std::shared_ptr<Switcher> switcher, Workspace& workspace,
                                                           SwitcherNeighbours neighbours, Executors executors,
                                                           TrackpadHelperCommand helper) {
  auto gestures = std::make_shared<TrackpadGestures>(Passkey{}, switcher, workspace, neighbours, std::move(executors),
                                                     std::move(helper));
  std::weak_ptr<TrackpadGestures> weak = gestures;
  switcher->settings().setConfigureTrackpadInput([weak] {
    if (auto self = weak.lock()) self->configureTrackpadInput();
  });
  return gestures;
}

TrackpadGestures::TrackpadGestures(Passkey, std::shared_ptr<Switcher> switcher, Workspace& workspace,
                                   SwitcherNeighbours neighbours, Executors executors, TrackpadHelperCommand helper)
    : switcher_(switcher),
      workspace_(workspace),
      neighbours_(neighbours),
      executors_(std::move(executors)),
      helper_(std::move(helper)) {}

TrackpadGestures::~TrackpadGestures() {
  if (trackpadWatchdog_) executors_.main.cancel(*trackpadWatchdog_);
  if (trackpadInput_) trackpadInput_->stop();
  if (trackpadSleepObserver_) workspace_.unsubscribe(*trackpadSleepObserver_);
  if (trackpadWakeObserver_) workspace_.unsubscribe(*trackpadWakeObserver_);
}

std::optional<SwitcherProfile> TrackpadGestures::gestureProfile() const {
  auto switcher = switcher_.lock();
  if (!switcher) return std::nullopt;
  auto id = readString(switcher->settings().preferences().get(SettingsKey::trackpadProfile));
  if (!id) return std::nullopt;
  for (const auto& profile : switcher->configuredProfiles())
    if (profile.id == *id) return profile;
  return std::nullopt;
}

void TrackpadGestures::configureTrackpadInput() {
  auto switcher = switcher_.lock();
  if (!switcher) return;
  const Preferences& preferences = switcher->settings().preferences();
  const std::string mode = readString(preferences.get(SettingsKey::trackpadMode)).value_or("off");
  const std::string profileID = readString(preferences.get(SettingsKey::trackpadProfile)).value_or("");
  const auto profiles = switcher->configuredProfiles();
  const bool profileKnown =
      std::any_of(profiles.begin(), profiles.end(), [&](const SwitcherProfile& p) { return p.id == profileID; });
  if (!switcher->settings().featureEnabled(FeatureId::gestures) || !knownMode(mode) || !profileKnown ||
      switcher->startState().quitting) {
    stopTrackpadInput();
    return;
  }
  const std::string configuration = mode + ":" + profileID;
  if (configuration == trackpadConfiguration_ && trackpadInput_) return;
  stopTrackpadInput();

  TrackpadSwipe swipe;
  swipe.fingers = mode.front() == '4' ? 4 : 3;
  swipe.axis = mode.back() == 'v' ? TrackpadSwipe::Axis::vertical : TrackpadSwipe::Axis::horizontal;
  trackpadSwipe_ = swipe;
  trackpadConfiguration_ = configuration;
  trackpadArmed_ = false;

  auto input = TrackpadInput::create(helper_.executable, helper_.arguments, startupTimeout, executors_);
  std::weak_ptr<TrackpadGestures> weak = weak_from_this();
  std::weak_ptr<TrackpadInput> weakInput = input;
  input->onMessage = [weak, weakInput](const TrackpadInputMessage& message) {
    auto self = weak.lock();
    auto current = weakInput.lock();
    if (self && current && current == self->trackpadInput_ && !self->switcher_.expired())
      self->receiveTrackpadMessage(message);
  };
  input->onFailure = [weak, weakInput](const std::string& reason) {
    auto self = weak.lock();
    auto current = weakInput.lock();
    if (!self || !current || current != self->trackpadInput_) return;
    auto switcher = self->switcher_.lock();
    if (!switcher) return;
    self->stopTrackpadInput();
    switcher->showStatusToast(self->reportHelperFailure(reason));
  };
  trackpadInput_ = input;
  if (!input->start()) {
    stopTrackpadInput();
    switcher->showStatusToast(TrackpadTexts::couldNotStart);
  }
}

std::string TrackpadGestures::reportHelperFailure(const std::string& line) {
  if (line.empty()) return TrackpadTexts::unavailable;
  // Every change of the settings starts the helper again: its line reaches
  // standard error once for each cause, not once for each start.
  if (line != lastHelperLine_) writeErrorLine(line + "\n");
  lastHelperLine_ = line;
  constexpr std::string_view prefix = "VelkorTrackpadHelper: ";
  std::string reason = line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : line;
  return TrackpadTexts::unavailableBecause(reason);
}

void TrackpadGestures::observeTrackpadSleep() {
  if (trackpadSleepObserver_ || trackpadWakeObserver_) return;
  std::weak_ptr<TrackpadGestures> weak = weak_from_this();
  trackpadSleepObserver_ = workspace_.subscribe(WorkspaceNotification::willSleep, [weak](const WorkspaceEvent&) {
    if (auto self = weak.lock()) self->stopTrackpadInput();
  });
  trackpadWakeObserver_ = workspace_.subscribe(WorkspaceNotification::didWake, [weak](const WorkspaceEvent&) {
    auto self = weak.lock();
    if (!self) return;
    self->executors_.main.postAfter(wakeDelay, [weak] {
      if (auto later = weak.lock()) later->configureTrackpadInput();
    });
  });
}

void TrackpadGestures::stopTrackpadInput() {
  cancelWatchdog();
  cancelTrackpadSession();
  if (auto input = std::move(trackpadInput_)) input->stop();
  trackpadSwipe_.reset();
  trackpadConfiguration_.reset();
  trackpadArmed_ = false;
}

void TrackpadGestures::cancelWatchdog() {
  if (trackpadWatchdog_) executors_.main.cancel(*trackpadWatchdog_);
  trackpadWatchdog_.reset();
}

void TrackpadGestures::cancelTrackpadSession() {
  auto switcher = switcher_.lock();
  if (!switcher || !switcher->session().trackpadSessionID) return;
  const Uuid ended = *switcher->session().trackpadSessionID;
  switcher->forgetTrackpadSession();
  cancelWatchdog();
  if (switcher->active() && switcher->session().sessionID == ended && switcher->session().sessionTrackpadGesture) {
    switcher->setActive(false);
    if (neighbours_.panel) neighbours_.panel->orderOutPanel();
  }
  switcher->endTrackpadGesture();
}

void TrackpadGestures::refuseTouch() {
  if (trackpadSwipe_) {
    trackpadSwipe_->state = TrackpadSwipe::Blocked{};
    trackpadSwipe_->lastTime.reset();
  }
  trackpadArmed_ = false;
  cancelTrackpadSession();
}

void TrackpadGestures::watchdogExpired() {
  trackpadWatchdog_.reset();
  auto switcher = switcher_.lock();
  // The session it guarded ended some other way: the teardown dropped it.
  if (!switcher || !switcher->session().trackpadSessionID) return;
  refuseTouch();
}

void TrackpadGestures::receiveTrackpadMessage(const TrackpadInputMessage& message) {
  auto switcher = switcher_.lock();
  if (!switcher) return;
  std::visit(Overloaded{
                 [](const trackpad_message::Ready&) {},
                 [this](const trackpad_message::Invalid&) { refuseTouch(); },
                 [&](const trackpad_message::Frame& frame) {
                   if (!switcher->settings().featureEnabled(FeatureId::gestures) || !trackpadSwipe_) return;
                   const double now = executors_.main.clock().now();
                   if (!trackpadArmed_) {
                     if (!frame.contacts.empty()) return;
                     trackpadArmed_ = true;
                     (void)trackpadSwipe_->update({}, now);
                     return;
                   }
                   for (const auto& event : trackpadSwipe_->update(frame.contacts, now)) {
                     handleTrackpadSwipe(event);
                     // A handler may have stopped everything (a failed begin never does,
                     // but a teardown hook might).
                     if (!trackpadSwipe_) return;
                   }
                   cancelWatchdog();
                   if (switcher->session().trackpadSessionID) {
                     std::weak_ptr<TrackpadGestures> weak = weak_from_this();
                     trackpadWatchdog_ = executors_.main.postAfter(watchdogDelay, [weak] {
                       if (auto self = weak.lock()) self->watchdogExpired();
                     });
                   }
                 },
             },
             message);
}

void TrackpadGestures::handleTrackpadSwipe(const TrackpadSwipeEvent& event) {
  auto switcher = switcher_.lock();
  if (!switcher) return;
  const SessionState& session = switcher->session();
  const bool swipeSession = session.trackpadSessionID && switcher->active() &&
                            session.sessionID == *session.trackpadSessionID && session.sessionTrackpadGesture;
  std::visit(
      Overloaded{
          [&](const swipe_event::Begin& begin) {
            if (switcher->active() || switcher->refresh().contextMenuTracking ||
                !switcher->settings().featureEnabled(FeatureId::gestures))
              return;
            auto profile = gestureProfile();
            if (!profile) return;
            auto front = workspace_.frontmostApplication();
            auto bundle = front ? front->bundleIdentifier() : std::nullopt;
            if (bundle ? profile->disabledApps.count(*bundle) != 0 : !profile->disabledApps.empty()) return;
            if (switcher->begin(*profile, {.reverse = begin.direction < 0, .trigger = SessionTrigger::trackpad}))
              switcher->markTrackpadSession();
          },
          [&](const swipe_event::Step& step) {
            if (!swipeSession) return;
            if (session.windowsLoaded) {
              switcher->move(step.direction);
              return;
            }
            const bool frontmostScope = session.sessionProfile && session.sessionProfile->appScope == "frontmost";
            if (frontmostScope || switcher->settings().sessionUsesWindowRecency()) {
              const int pending = switcher->pending().pendingFrontmostSteps;
              switcher->bufferFrontmostSteps(std::clamp(pending + step.direction, -pendingStepLimit, pendingStepLimit));
            } else if (!switcher->settings().sessionUsesWindowFiltering()) {
              switcher->move(step.direction);
            }
          },
          [&](const swipe_event::Finish&) {
            if (!session.trackpadSessionID) return;
            if (!swipeSession) {
              switcher->forgetTrackpadSession();
              return;
            }
            switcher->endTrackpadGesture();
            if (session.sessionPersistent)
              switcher->markPersistentCommandReleased();
            else if (neighbours_.activation)
              neighbours_.activation->finish(false);
          },
          [&](const swipe_event::Cancel&) { cancelTrackpadSession(); },
      },
      event);
}

}  // namespace velkor
