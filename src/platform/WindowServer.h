#pragma once
// The window server's list of all windows, on screen and off, front to back.
// Entries are loosely typed dictionaries; readers validate every key.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/LooseValue.h"
#include "platform/ScreenWindowSnapshot.h"

namespace velkor {

// Keys of one window-list entry.
namespace windowkey {
inline constexpr const char* ownerPid = "kCGWindowOwnerPID";      // number
inline constexpr const char* layer = "kCGWindowLayer";            // number
inline constexpr const char* bounds = "kCGWindowBounds";          // dictionary X, Y, Width, Height
inline constexpr const char* isOnscreen = "kCGWindowIsOnscreen";  // Boolean
inline constexpr const char* number = "kCGWindowNumber";          // number
inline constexpr const char* name = "kCGWindowName";              // string
inline constexpr const char* ownerName = "kCGWindowOwnerName";    // string
}  // namespace windowkey

using WindowListEntry = LooseDictionary;

// The list as typed records; `windows` is none when the list cannot be read.
struct ScreenWindowList {
  std::optional<std::vector<ScreenWindowSnapshot>> windows;
};

class WindowServer {
 public:
  virtual ~WindowServer() = default;
  // Every window, front to back; none when the list cannot be read. The value is
  // loosely typed on purpose: a list that is not an array of dictionaries is
  // handed over as it came (see windowListValue) so that readers reject it.
  virtual std::optional<LooseValue> windowListValue() const = 0;
  // The list will be read shortly: what its read starts with may be asked for
  // now, so that the answer does not wait behind what the program asks of
  // the server meanwhile. Nothing by default.
  virtual void prepareWindowList() const {}
  // The same list as the records a reader keeps of it (entries with an owner
  // of 1 or more in layer 0, front to back, fields absent where the entry has
  // none), for a server that builds the list itself: no dictionaries are
  // made only to be read back. None by default: readers then read
  // windowListValue.
  virtual std::optional<ScreenWindowList> screenWindows() const { return std::nullopt; }

  // Convenience over windowListValue: none unless the value is an array of
  // dictionaries.
  std::optional<std::vector<WindowListEntry>> windowList() const;

  // A number that stays the same while no window has changed since it was
  // taken (its properties, place, stacking, mapping, the list itself), so a
  // reader may keep what it found; none when the server cannot tell. Taking
  // it costs no request.
  virtual std::optional<uint64_t> changeCount() const { return std::nullopt; }
  // The change count right after the last change that may alter a read of
  // the windows of whoever owns `windows` (their windows' properties, place,
  // stacking, mapping, their place in the list, or what every read depends
  // on): what such a read found after changeCount() was c still holds while
  // this is at most c. By default any change of any window counts.
  virtual std::optional<uint64_t> lastChangeOfOwnersOf(const std::vector<uint32_t>& /*windows*/) const {
    return changeCount();
  }
};

// The standard dictionary-to-rectangle conversion: X, Y, Width and Height must
// all be numbers.
std::optional<Rect> rectFromDictionary(const LooseValue& value);
LooseValue dictionaryFromRect(const Rect& rect);

}  // namespace velkor
