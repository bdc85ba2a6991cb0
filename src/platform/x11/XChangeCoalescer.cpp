/*
 * Merges changes into a single pending batch and works out what window lists and focus answers
 * amount to. Adding and taking share the batch and a scheduled flag under one mutex. The two
 * static functions keep no state and work only on what they are given.
 */
#include "platform/x11/XChangeCoalescer.h"

#include <utility>

namespace velkor {

bool XChangeCoalescer::add(uint32_t bits, std::optional<unsigned> request) {
  std::lock_guard lock(mutex_);
  pending_.bits |= bits;
  if (request) pending_.requests.push_back(*request);
  if (scheduled_) return false;
  scheduled_ = true;
  return true;
}

XPendingChanges XChangeCoalescer::take() {
  std::lock_guard lock(mutex_);
  scheduled_ = false;
  return std::exchange(pending_, {});
}

XClientListDelta XClientListDelta::between(const std::set<uint32_t>& known, std::span<const uint32_t> listed,
                                           size_t readLimit) {
  XClientListDelta delta;
  std::set<uint32_t> present;
  for (uint32_t w : listed) {
    if (!present.insert(w).second || known.count(w)) continue;
    if (delta.toRead.size() < readLimit)
      delta.toRead.push_back(w);
    else
      delta.more = true;
  }
  // Windows past the limit are in `present` too, so with known {1, 2}, listed {2, 3, 4} and limit
  // 1, only 1 is gone.
  for (uint32_t w : known)
    if (!present.count(w)) delta.gone.push_back(w);
  return delta;
}

XActiveWindows XActiveWindows::settle(std::span<const std::optional<uint32_t>> answers, bool confirmed) {
  XActiveWindows out;
  for (size_t i = 0; i < answers.size(); ++i) {
    const bool last = i + 1 == answers.size();
    if (!answers[i] && !last) continue;
    if (!answers[i] && !confirmed) {
      out.noneToConfirm = true;
      continue;
    }
    // Answers 5, none, 5 end up here as 5, 5 and give one activation.
    if (!out.sequence.empty() && out.sequence.back() == answers[i]) continue;
    out.sequence.push_back(answers[i]);
  }
  return out;
}

}  // namespace velkor
