#pragma once
// Decides one window against one window filter. Never guesses: when the data
// cannot settle the filter the decision says so and names why.
#include <cstdint>
#include <optional>

#include "foundation/Geometry.h"

namespace velkor::SpaceVisibility {

enum class Reason {
  missingGeometry,
  invalidGeometry,
  invalidDisplay,
  missingVisibility,
  contradictoryVisibility,
  spaceIdentityUnavailable,
  spaceMoveUnavailable,
  windowEnumerationFailed,
};

const char* reasonName(Reason reason);

// What is known of one switcher row.
struct Observation {
  bool isWindow = false;      // false for an application without windows
  std::optional<Rect> frame;  // same coordinates as the display rectangles
  std::optional<bool> minimized;
  std::optional<bool> hidden;          // the application is hidden
  std::optional<bool> onScreen;        // flag of the paired window-server window
  bool enumerationFailed = false;      // the application's window list was unreadable
  std::optional<bool> onCurrentSpace;  // from the active-Space membership map
  friend bool operator==(const Observation&, const Observation&) = default;
};

struct Filter {
  enum class Kind { all, onScreen, minimized, visible, currentSpace, display };
  Kind kind = Kind::all;
  Rect displayFrame;  // used by display only

  static Filter all() { return {Kind::all, {}}; }
  static Filter onScreen() { return {Kind::onScreen, {}}; }
  static Filter minimized() { return {Kind::minimized, {}}; }
  static Filter visible() { return {Kind::visible, {}}; }
  static Filter currentSpace() { return {Kind::currentSpace, {}}; }
  static Filter display(Rect frame) { return {Kind::display, frame}; }
  friend bool operator==(const Filter&, const Filter&) = default;
};

struct Decision {
  // undecided: the window's own data cannot settle the filter; unavailable: the
  // Space service the filter needs cannot answer. Callers count both as unknown.
  enum class Kind { include, exclude, undecided, unavailable };
  Kind kind = Kind::exclude;
  std::optional<Reason> reason;

  static Decision include() { return {Kind::include, std::nullopt}; }
  static Decision exclude() { return {Kind::exclude, std::nullopt}; }
  static Decision undecided(Reason r) { return {Kind::undecided, r}; }
  static Decision unavailable(Reason r) { return {Kind::unavailable, r}; }

  bool isIncluded() const { return kind == Kind::include; }
  // Either open form.
  bool isUnknown() const { return kind == Kind::undecided || kind == Kind::unavailable; }
  friend bool operator==(const Decision&, const Decision&) = default;
};

// Where a window goes when moved to another display: its new top-left origin
// (size unchanged), or why no place could be planned.
struct DisplayMove {
  std::optional<Point> origin;
  std::optional<Reason> unableToPlan;

  static DisplayMove to(Point p) { return {p, std::nullopt}; }
  static DisplayMove refused(Reason r) { return {std::nullopt, r}; }
  friend bool operator==(const DisplayMove&, const DisplayMove&) = default;
};

Decision evaluate(const Observation& observation, const Filter& filter);
DisplayMove planDisplayMove(const std::optional<Rect>& frame, const Rect& display);

}  // namespace velkor::SpaceVisibility
