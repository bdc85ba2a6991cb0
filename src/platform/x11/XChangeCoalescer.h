#pragma once
// Gathers the changes the connection's reader thread sees until one worker
// turn takes them, so a storm of events costs one read per turn instead of one
// per event. Requests sent while dispatching (a property read answered in
// server order) are kept in the order they were sent.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <vector>

namespace velkor {

struct XPendingChanges {
  uint32_t bits = 0;
  std::vector<unsigned> requests;  // sequence numbers, oldest first
  bool empty() const { return bits == 0 && requests.empty(); }
};

class XChangeCoalescer {
 public:
  // Records a change; true when no turn was due yet, so that the caller
  // schedules exactly one.
  bool add(uint32_t bits, std::optional<unsigned> request = std::nullopt);
  // Everything recorded since the last take; the next add schedules a new turn.
  XPendingChanges take();

 private:
  std::mutex mutex_;
  XPendingChanges pending_;
  bool scheduled_ = false;
};

// What a new client list means against the windows already read: the windows
// to read now (at most `readLimit`, in list order), the ones to forget, and
// whether more new windows wait for a later turn.
struct XClientListDelta {
  std::vector<uint32_t> toRead;
  std::vector<uint32_t> gone;
  bool more = false;

  static XClientListDelta between(const std::set<uint32_t>& known, std::span<const uint32_t> listed, size_t readLimit);
};

// The active windows one turn saw, in the order the server answered (none:
// nothing focused). The window manager clears the focus before it gives it to
// the next window, so a none followed by a window is left out, and repeats
// are one activation. A none at the end is kept only when `confirmed` (read
// again after a pause); otherwise `noneToConfirm` asks for that read.
struct XActiveWindows {
  std::vector<std::optional<uint32_t>> sequence;
  bool noneToConfirm = false;

  static XActiveWindows settle(std::span<const std::optional<uint32_t>> answers, bool confirmed);
};

}  // namespace velkor
