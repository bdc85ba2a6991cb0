#pragma once
// The desktop's Spaces: the layout of every display, the Spaces a window lives
// on, and the requests that move windows and switch Spaces. The answers are
// loosely typed, exactly as the window server gives them, so that the reader
// that validates them is real code. Each function may be missing on a system;
// the availability flags tell, and a missing function answers none or false.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/LooseValue.h"

namespace velkor {

// Keys of the managed display Spaces answer.
namespace spacekey {
inline constexpr const char* displayIdentifier = "Display Identifier";  // string
inline constexpr const char* currentSpace = "Current Space";            // dictionary
inline constexpr const char* managedSpaceId = "ManagedSpaceID";         // number, inside "Current Space"
inline constexpr const char* spaces = "Spaces";                         // array of dictionaries
inline constexpr const char* type = "type";                             // number: 0 desktop, 4 full screen
inline constexpr const char* id64 = "id64";                             // number, unsigned 64-bit
inline constexpr const char* uuid = "uuid";                             // string
}  // namespace spacekey

// Mask for spacesForWindows that asks for every Space a window is on.
inline constexpr int32_t kAllSpacesMask = 7;

class SpacesSource {
 public:
  virtual ~SpacesSource() = default;

  // The connection to the window server; below 1 when none could be made.
  virtual int32_t connectionId() const = 0;

  virtual bool managedDisplaySpacesAvailable() const = 0;
  // One dictionary per display, in the window server's order; none when the
  // function is missing or gives nothing.
  virtual std::optional<LooseValue> managedDisplaySpaces() const = 0;

  virtual bool spacesForWindowsAvailable() const = 0;
  // An array of Space-id numbers for the given window numbers; none when the
  // function is missing or gives nothing.
  virtual std::optional<LooseValue> spacesForWindows(int32_t mask, std::span<const uint32_t> windowNumbers) const = 0;
  // spacesForWindows of each window on its own, in order. A source that can
  // ask for all of them at once answers in one exchange.
  virtual std::vector<std::optional<LooseValue>> spacesForEachWindow(int32_t mask,
                                                                     std::span<const uint32_t> windowNumbers) const {
    std::vector<std::optional<LooseValue>> out;
    out.reserve(windowNumbers.size());
    for (const uint32_t& number : windowNumbers) out.push_back(spacesForWindows(mask, {&number, 1}));
    return out;
  }

  virtual bool moveWindowsAvailable() const = 0;
  // True when the window server accepted the request (not that it is done).
  virtual bool moveWindowsToSpace(std::span<const uint32_t> windowNumbers, uint64_t spaceId) = 0;

  virtual bool switchSpaceAvailable() const = 0;
  // Shows the Space on its display; true when the request was accepted.
  virtual bool switchToSpace(uint64_t spaceId) = 0;
};

}  // namespace velkor
