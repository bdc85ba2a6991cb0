#pragma once
// Recognizes a swipe of a fixed number of fingers along one axis in the
// stream of trackpad frames. A plain value without side effects: the owner
// feeds every frame with its time stamp and carries out the returned events.
// Anything that is not clearly the configured swipe refuses the touch until
// every finger has been lifted.
#include <cstdint>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include "gestures/TrackpadContact.h"

namespace velkor {

namespace swipe_event {
struct Begin {
  int direction = 1;
  friend bool operator==(const Begin&, const Begin&) = default;
};
struct Step {
  int direction = 1;
  friend bool operator==(const Step&, const Step&) = default;
};
struct Finish {
  friend bool operator==(const Finish&, const Finish&) = default;
};
struct Cancel {
  friend bool operator==(const Cancel&, const Cancel&) = default;
};
}  // namespace swipe_event

using TrackpadSwipeEvent =
    std::variant<swipe_event::Begin, swipe_event::Step, swipe_event::Finish, swipe_event::Cancel>;

struct TrackpadSwipe {
  enum class Axis { horizontal, vertical };
  using Contacts = std::map<int64_t, TrackpadContact>;

  struct Gathering {
    Contacts contacts;  // where each finger was first seen
    double startTime = 0;
    friend bool operator==(const Gathering&, const Gathering&) = default;
  };
  struct Primed {
    Contacts baseline;
    friend bool operator==(const Primed&, const Primed&) = default;
  };
  struct Engaged {
    Contacts baseline;
    int position = 0;
    friend bool operator==(const Engaged&, const Engaged&) = default;
  };
  struct Idle {
    friend bool operator==(const Idle&, const Idle&) = default;
  };
  struct Blocked {
    friend bool operator==(const Blocked&, const Blocked&) = default;
  };
  using State = std::variant<Gathering, Primed, Engaged, Idle, Blocked>;

  static constexpr double agreementTolerance = 0.07;
  static constexpr double dominanceRatio = 1.5;
  static constexpr int maxStepsPerFrame = 5;
  static constexpr std::size_t maxContacts = 20;

  State state = Idle{};
  std::optional<double> lastTime;
  int fingers = 3;
  Axis axis = Axis::horizontal;
  double startDistance = 0.12;
  double stepDistance = 0.16;
  double gatherTime = 0.35;
  double preGestureMotion = 0.025;

  // One frame's full contact list and its time stamp in seconds.
  std::vector<TrackpadSwipeEvent> update(const std::vector<TrackpadContact>& contacts, double time);

 private:
  struct Displacement {
    double primary = 0;
    double secondary = 0;
    bool agreement = false;
  };
  Displacement displacement(const Contacts& baseline, const Contacts& current) const;
  bool validFrame(const std::vector<TrackpadContact>& contacts, double time) const;
};

}  // namespace velkor
