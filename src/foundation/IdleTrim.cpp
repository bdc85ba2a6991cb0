/*
 * Keeps at most one delayed trim pending: note() replaces it, and fire() passes it to the worker.
 */
#include "foundation/IdleTrim.h"

#include <malloc.h>

#include <utility>

namespace velkor {

std::shared_ptr<IdleTrim> IdleTrim::create(MainLoop& loop, Executor& worker, std::function<bool()> busy, Trim trim) {
  return std::make_shared<IdleTrim>(Passkey{}, loop, worker, std::move(busy), std::move(trim));
}

IdleTrim::IdleTrim(Passkey, MainLoop& loop, Executor& worker, std::function<bool()> busy, Trim trim)
    : loop_(loop), worker_(worker), busy_(std::move(busy)), trim_(trim ? std::move(trim) : Trim(releaseFreeMemory)) {}

IdleTrim::~IdleTrim() {
  if (pending_) loop_.cancel(*pending_);
}

void IdleTrim::note(double afterSeconds) {
  if (pending_) loop_.cancel(*pending_);
  // A weak reference keeps the waiting timer from extending this object's life.
  std::weak_ptr<IdleTrim> weak = weak_from_this();
  pending_ = loop_.postAfter(afterSeconds, [weak] {
    if (auto self = weak.lock()) self->fire();
  });
}

void IdleTrim::fire() {
  // The timer has fired, so its id is forgotten before anything else; a later note() or the
  // destructor then has nothing stale to cancel.
  pending_.reset();
  // A trim that meets a busy program is dropped, not put off; only another note() brings one back.
  if (busy_ && busy_()) return;
  // The worker gets its own copy of the function, which may run after this object is gone.
  worker_.post(trim_);
}

void IdleTrim::releaseFreeMemory() { ::malloc_trim(0); }

}  // namespace velkor
