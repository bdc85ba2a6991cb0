#pragma once
// Pairs an Accessibility window with the window-server window that shows it, by
// the window's number where the row knows it, else by frame, and refuses every
// pairing that is not unique in both directions.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <unordered_map>
#include <vector>

#include "platform/ScreenWindowSnapshot.h"

namespace velkor::ScreenWindowMatcher {

// Frames match when x, y, width and height each differ by less than this.
inline constexpr double frameTolerance = 3.0;

bool framesMatch(const Rect& a, const Rect& b);

// Built once per enumeration pass; each match scans only one process's windows.
class Index {
 public:
  // Accessibility rows carry pid, frame and, where known, the window's number.
  // No server snapshot: nothing matches.
  Index(std::vector<ScreenWindowSnapshot> accessibility,
        const std::optional<std::vector<ScreenWindowSnapshot>>& server);

  // The window-server window paired with the Accessibility row at `index`.
  std::optional<ScreenWindowSnapshot> match(std::ptrdiff_t index) const;

  const std::vector<ScreenWindowSnapshot>& accessibility() const { return accessibility_; }

 private:
  std::vector<ScreenWindowSnapshot> accessibility_;
  std::unordered_map<int32_t, std::vector<size_t>> accessibilityByPid_;
  std::optional<std::unordered_map<int32_t, std::vector<ScreenWindowSnapshot>>> serverByPid_;
};

}  // namespace velkor::ScreenWindowMatcher
