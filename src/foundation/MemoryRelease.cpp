#include "foundation/MemoryRelease.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace velkor {

MemoryRelease::MemoryRelease(MainLoop& loop, double delaySeconds, std::function<void()> release)
    : loop_(loop), delaySeconds_(delaySeconds), release_(std::move(release)) {}

MemoryRelease::~MemoryRelease() {
  *alive_ = false;
  cancel();
}

void MemoryRelease::schedule() {
  cancel();
  std::weak_ptr<bool> alive = alive_;
  pending_ = loop_.postAfter(delaySeconds_, [this, alive] {
    auto live = alive.lock();
    if (!live || !*live) return;
    pending_ = TimerId{};
    if (release_) release_();
  });
}

void MemoryRelease::cancel() {
  if (pending_) loop_.cancel(pending_);
  pending_ = TimerId{};
}

void MemoryRelease::releaseNow() {
#if defined(__GLIBC__)
  ::malloc_trim(0);
#endif
}

}  // namespace velkor
