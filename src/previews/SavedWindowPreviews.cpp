#include "previews/SavedWindowPreviews.h"

#include <cmath>

#include "model/HashCombine.h"

namespace velkor {

size_t SavedWindowPreviewKeyHash::operator()(const SavedWindowPreviewKey& key) const {
  size_t seed = PreviewIdentityHash{}(key.identity);
  hashCombine(seed, key.windowID);
  return seed;
}

bool SavedWindowPreviews::prune(double now) {
  const size_t before = entries.size();
  if (!std::isfinite(now)) {
    entries.clear();
    return before > 0;
  }
  std::erase_if(entries, [&](const auto& item) {
    const double t = item.second.time;
    return !(t <= now && now - t < lifetime);
  });
  return entries.size() < before;
}

void SavedWindowPreviews::save(PreviewImage image, const SavedWindowPreviewKey& key, double now) {
  if (!std::isfinite(now)) return;
  prune(now);
  auto sizeOf = [](const Entry& entry) { return entry.image ? entry.image->rgba.size() : size_t{0}; };
  const bool replacing = entries.contains(key);
  // The pixels held besides the key's own, which the new image replaces.
  size_t held = bytes() - (replacing ? sizeOf(entries.at(key)) : 0);
  const size_t size = image ? image->rgba.size() : 0;
  const bool keyUnseen = unseenWindows.contains(key.windowID);
  while ((!replacing && entries.size() >= limit) || held + size > byteLimit) {
    // The oldest other entry, those of unseen windows last; among equal
    // times the first met.
    auto oldest = entries.end();
    bool oldestUnseen = true;
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->first == key) continue;
      const bool unseen = unseenWindows.contains(it->first.windowID);
      if (oldest == entries.end() || (oldestUnseen && !unseen) ||
          (unseen == oldestUnseen && it->second.time < oldest->second.time)) {
        oldest = it;
        oldestUnseen = unseen;
      }
    }
    if (oldest == entries.end()) break;  // only the key itself is left
    // A window in sight can be captured again: it does not push out the
    // last preview of one that cannot.
    if (oldestUnseen && !keyUnseen) return;
    held -= sizeOf(oldest->second);
    entries.erase(oldest);
  }
  entries[key] = Entry{std::move(image), now};
}

size_t SavedWindowPreviews::bytes() const {
  size_t held = 0;
  for (const auto& [key, entry] : entries)
    if (entry.image) held += entry.image->rgba.size();
  return held;
}

PreviewImage SavedWindowPreviews::find(const SavedWindowPreviewKey& key, double now) {
  prune(now);
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : found->second.image;
}

}  // namespace velkor
