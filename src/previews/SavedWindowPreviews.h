#pragma once
// The last previews of visible windows, kept briefly in memory so a window that
// is later minimized (or whose application is hidden) can still be shown.
#include <cstddef>
#include <cstdint>
#include <unordered_map>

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
  double lifetime = 300.0;

  // Drops entries that are too old or stamped in the future; a non-finite
  // `now` drops everything. True when something went.
  bool prune(double now);
  // Stores nothing for a non-finite `now`; a full store loses its oldest
  // entries until the new one fits.
  void save(PreviewImage image, const SavedWindowPreviewKey& key, double now);
  // After a prune with `now`.
  PreviewImage find(const SavedWindowPreviewKey& key, double now);
};

}  // namespace velkor
