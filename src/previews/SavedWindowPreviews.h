#pragma once
// The last previews of visible windows, kept briefly in memory so a window that
// is later minimized (or whose application is hidden) can still be shown.
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "previews/PreviewIdentity.h"

namespace velkor {

struct SavedWindowPreviewKey {
  PreviewIdentity identity;
  uint32_t windowID = 0;
  friend bool operator==(const SavedWindowPreviewKey&, const SavedWindowPreviewKey&) = default;
};

struct SavedWindowPreviewKeyHash {
  size_t operator()(const SavedWindowPreviewKey& key) const;
};

struct SavedWindowPreviews {
  struct Entry {
    PreviewImage image;
    double time = 0;
  };
  std::unordered_map<SavedWindowPreviewKey, Entry, SavedWindowPreviewKeyHash> entries;
  static constexpr size_t usualLimit = 16;
  // Raised to the number of windows a session or the sidebar lists (see
  // WindowPreviews::listedWindows).
  size_t limit = usualLimit;
  // The pixels kept at most: about eleven full-size thumbnails (360 x 300),
  // sixteen and more of smaller windows. The store outlives every session:
  // one per listed window could be tens of megabytes, and the program's
  // private memory at rest is to stay within 12 MB.
  static constexpr size_t usualByteLimit = size_t{4} << 20;
  size_t byteLimit = usualByteLimit;
  // Windows that cannot be captured again now (minimized, or of a hidden
  // application): their previews are what the store is for, so a full store
  // lets go of the others' first, and keeps them over a capture of a window
  // in sight.
  std::unordered_set<uint32_t> unseenWindows;
  double lifetime = 300.0;

  // Drops entries that are too old or stamped in the future; a non-finite
  // `now` drops everything. True when something went.
  bool prune(double now);
  // Stores nothing for a non-finite `now`; a full store (by count or by
  // bytes) loses its oldest entries until the new one fits, those of unseen
  // windows last.
  void save(PreviewImage image, const SavedWindowPreviewKey& key, double now);
  // The pixels held.
  size_t bytes() const;
  // After a prune with `now`.
  PreviewImage find(const SavedWindowPreviewKey& key, double now);
};

}  // namespace velkor
