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
  while (!entries.contains(key) && entries.size() >= limit && !entries.empty()) {
    auto oldest = entries.begin();
    for (auto it = entries.begin(); it != entries.end(); ++it)
      if (it->second.time < oldest->second.time) oldest = it;
    entries.erase(oldest);
  }
  entries[key] = Entry{std::move(image), now};
}

PreviewImage SavedWindowPreviews::find(const SavedWindowPreviewKey& key, double now) {
  prune(now);
  auto found = entries.find(key);
  return found == entries.end() ? nullptr : found->second.image;
}

}  // namespace velkor
