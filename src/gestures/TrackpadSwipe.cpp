/*
 * Turns successive frames of touch contacts into swipe events with a small state machine. Each
 * frame is validated, stripped of resting contacts and handed to the current state: fingers
 * gather, are primed at a baseline, and engage once their mean movement along the axis is large
 * and clear enough. An engaged swipe emits steps until it finishes or is cancelled. Blocked is
 * left only by a valid frame without active contacts, so a rejected gesture cannot resume halfway.
 * Frames must arrive in time order.
 */
#include "gestures/TrackpadSwipe.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace velkor {

namespace {

// Walks both maps in step, so it relies on them iterating in the same id order.
bool sameIDs(const TrackpadSwipe::Contacts& a, const TrackpadSwipe::Contacts& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](const auto& l, const auto& r) { return l.first == r.first; });
}

bool subsetOf(const TrackpadSwipe::Contacts& part, const TrackpadSwipe::Contacts& whole) {
  return std::all_of(part.begin(), part.end(), [&](const auto& entry) { return whole.count(entry.first) != 0; });
}

}  // namespace

// Equal timestamps pass; only a step backwards fails. Resting contacts count towards the limit
// here.
bool TrackpadSwipe::validFrame(const std::vector<TrackpadContact>& contacts, double time) const {
  if (!std::isfinite(time)) return false;
  if (lastTime && time < *lastTime) return false;
  if (contacts.size() > maxContacts) return false;
  std::set<int64_t> ids;
  for (const auto& contact : contacts) {
    if (!std::isfinite(contact.x) || !std::isfinite(contact.y) || contact.x < 0 || contact.x > 1 || contact.y < 0 ||
        contact.y > 1)
      return false;
    // A repeated id would otherwise be dropped silently when the contacts are keyed by id.
    if (!ids.insert(contact.id).second) return false;
  }
  return true;
}

TrackpadSwipe::Displacement TrackpadSwipe::displacement(const Contacts& baseline, const Contacts& current) const {
  std::vector<double> primaries;
  double primary = 0, secondary = 0;
  for (const auto& [id, start] : baseline) {
    const TrackpadContact& now = current.at(id);
    const double dx = now.x - start.x;
    const double dy = now.y - start.y;
    const double p = axis == Axis::horizontal ? dx : dy;
    primaries.push_back(p);
    primary += p;
    secondary += axis == Axis::horizontal ? dy : dx;
  }
  const double count = static_cast<double>(baseline.size());
  Displacement result{primary / count, secondary / count, true};
  for (double p : primaries)
    if (std::fabs(p - result.primary) > agreementTolerance) result.agreement = false;
  return result;
}

std::vector<TrackpadSwipeEvent> TrackpadSwipe::update(const std::vector<TrackpadContact>& contacts, double time) {
  std::vector<TrackpadSwipeEvent> events;
  if (!validFrame(contacts, time)) {
    if (std::holds_alternative<Engaged>(state)) events.push_back(swipe_event::Cancel{});
    state = Blocked{};
    // Forgetting the time lets later frames pass even if the clock restarted lower.
    lastTime.reset();
    return events;
  }
  lastTime = time;
  Contacts current;
  for (const auto& contact : contacts)
    if (!contact.resting) current.emplace(contact.id, contact);
  const std::size_t n = current.size();
  const std::size_t required = static_cast<std::size_t>(std::max(fingers, 0));

  if (std::holds_alternative<Idle>(state)) {
    if (n == 0) return events;
    if (n < required)
      state = Gathering{current, time};
    else if (n == required)
      state = Primed{current};
    else
      state = Blocked{};
    return events;
  }

  if (std::holds_alternative<Blocked>(state)) {
    if (n == 0) state = Idle{};
    return events;
  }

  if (auto* gathering = std::get_if<Gathering>(&state)) {
    if (n == 0) {
      state = Idle{};
    } else if (time < gathering->startTime || time - gathering->startTime > gatherTime || n > required ||
               !subsetOf(gathering->contacts, current)) {
      state = Blocked{};
    } else {
      for (const auto& [id, first] : gathering->contacts) {
        const auto& now = current.at(id);
        if (std::hypot(now.x - first.x, now.y - first.y) >= preGestureMotion) {
          state = Blocked{};
          return events;
        }
      }
      if (n == required) {
        // Movement is measured from here, so drift while gathering does not count.
        state = Primed{current};
      } else {
        // Existing entries keep their first position, so slow drift still adds up against the
        // motion limit.
        for (const auto& [id, contact] : current) gathering->contacts.emplace(id, contact);
      }
    }
    return events;
  }

  if (auto* primed = std::get_if<Primed>(&state)) {
    if (n == 0) {
      state = Idle{};
      return events;
    }
    if (!sameIDs(primed->baseline, current)) {
      state = Blocked{};
      return events;
    }
    const auto [p, s, agreement] = displacement(primed->baseline, current);
    // Between the two tests the state stays primed with its old baseline, so a slow swipe can
    // still engage.
    if (std::fabs(s) >= startDistance && std::fabs(p) < std::fabs(s)) {
      state = Blocked{};
    } else if (std::fabs(p) >= startDistance && std::fabs(p) > dominanceRatio * std::fabs(s) && agreement) {
      const int direction = p > 0 ? 1 : -1;
      state = Engaged{primed->baseline, direction};
      events.push_back(swipe_event::Begin{direction});
    }
    return events;
  }

  auto& engaged = std::get<Engaged>(state);
  if (n == 0) {
    state = Idle{};
    events.push_back(swipe_event::Finish{});
    return events;
  }
  // Lifting some of the fingers already commits; the rest must lift before a new swipe.
  if (n < engaged.baseline.size() && subsetOf(current, engaged.baseline)) {
    state = Blocked{};
    events.push_back(swipe_event::Finish{});
    return events;
  }
  // An added or replaced finger cancels instead.
  if (!sameIDs(engaged.baseline, current)) {
    state = Blocked{};
    events.push_back(swipe_event::Cancel{});
    return events;
  }
  const auto [p, s, agreement] = displacement(engaged.baseline, current);
  if (!agreement || std::fabs(s) >= std::max(startDistance, dominanceRatio * std::fabs(p))) {
    state = Blocked{};
    events.push_back(swipe_event::Cancel{});
    return events;
  }
  // The first step lies at startDistance, later ones stepDistance apart: with 0.04 and 0.08, p =
  // 0.15 gives 0.19 / 0.08, cut to 2.
  const int target = p >= 0 ? static_cast<int>(std::trunc((p + stepDistance - startDistance) / stepDistance))
                            : -static_cast<int>(std::trunc((stepDistance - p - startDistance) / stepDistance));
  if (target == engaged.position) return events;
  const int direction = target > engaged.position ? 1 : -1;
  const int count = std::min(std::abs(target - engaged.position), maxStepsPerFrame);
  // Advances only by the steps emitted, so a capped jump catches up over the next frames.
  engaged.position += direction * count;
  for (int i = 0; i < count; ++i) events.push_back(swipe_event::Step{direction});
  return events;
}

}  // namespace velkor
