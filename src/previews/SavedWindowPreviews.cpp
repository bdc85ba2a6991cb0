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
  const size_t size = image ? image->rgba.size() : 0;
  const bool replacing = entries.contains(key);
  auto heldBesides = [&] {
    size_t held = bytes();
    if (auto found = entries.find(key); found != entries.end() && found->second.image)
      held -= found->second.image->rgba.size();
    return held;
  };
  const bool keyUnseen = unseenWindows.contains(key.windowID);
  while (!entries.empty() && ((!replacing && entries.size() >= limit) || heldBesides() + size > byteLimit)) {
    auto oldest = entries.end();
    for (int pass = 0; pass < 2 && oldest == entries.end(); ++pass)
      for (auto it = entries.begin(); it != entries.end(); ++it) {
        if (it->first == key) continue;
        if (pass == 0 && unseenWindows.contains(it->first.windowID)) continue;
        if (oldest == entries.end() || it->second.time < oldest->second.time) oldest = it;
      }
    if (oldest == entries.end()) break;  // only the key itself is left
    // A window in sight can be captured again: it does not push out the
    // last preview of one that cannot.
    if (!keyUnseen && unseenWindows.contains(oldest->first.windowID)) return;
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
