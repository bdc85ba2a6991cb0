/*
 * Keeps the notifications registered for one process's elements and turns desktop events into
 * callbacks. Registration checks the element against the desktop; delivery matches an event's name
 * and window against the list, then hands the callback a new element for the source. The list is
 * guarded by the observer's own mutex, which addNotification takes only after releasing the
 * desktop's.
 */
#include "platform/sim/SimObserver.h"

#include "platform/sim/SimElement.h"

namespace velkor {

namespace {
bool sameTarget(const SimDesktop::Target& a, const SimDesktop::Target& b) {
  if (a.application != b.application) return false;
  return a.application ? a.pid == b.pid : a.windowSerial == b.windowSerial;
}
}  // namespace

SimObserver::~SimObserver() {
  if (auto d = desktop_.lock()) d->removeObserver(this);
}

AXError SimObserver::addNotification(const AXElementRef& element, const std::string& notification) {
  auto sim = std::dynamic_pointer_cast<SimElement>(element);
  if (!sim || notification.empty()) return AXError::illegalArgument;
  auto d = desktop_.lock();
  if (!d) return AXError::invalidUIElementObserver;
  const auto& t = sim->target();
  if (t.systemWide || t.pid != pid_) return AXError::illegalArgument;
  {
    std::lock_guard lock(d->mutex_);
    if (t.application ? !d->liveApp(t.pid) : !d->windowBySerial(t.windowSerial)) return AXError::invalidUIElement;
  }
  std::lock_guard lock(mutex_);
  // Registering the same pair again succeeds without a second entry, so one removeNotification is
  // enough to undo it.
  for (const auto& r : registrations_)
    if (r.name == notification && sameTarget(r.target, t)) return AXError::success;
  registrations_.push_back({t, notification});
  return AXError::success;
}

AXError SimObserver::removeNotification(const AXElementRef& element, const std::string& notification) {
  auto sim = std::dynamic_pointer_cast<SimElement>(element);
  if (!sim) return AXError::illegalArgument;
  std::lock_guard lock(mutex_);
  for (auto it = registrations_.begin(); it != registrations_.end(); ++it) {
    if (it->name == notification && sameTarget(it->target, sim->target())) {
      registrations_.erase(it);
      return AXError::success;
    }
  }
  return AXError::failure;
}

void SimObserver::deliver(int32_t pid, uint64_t windowSerial, uint32_t windowId, const std::string& name) {
  if (!scheduled_ || pid != pid_) return;
  bool heard = false;
  {
    std::lock_guard lock(mutex_);
    for (const auto& r : registrations_) {
      if (r.name != name) continue;
      // An event without a window has serial 0 and reaches application registrations only.
      if (r.target.application || (windowSerial && r.target.windowSerial == windowSerial)) heard = true;
    }
  }
  if (!heard) return;
  SimDesktop::Target target;
  target.pid = pid;
  if (windowSerial) {
    target.windowSerial = windowSerial;
    target.windowId = windowId;
  } else {
    target.application = true;
  }
  AXElementRef element = std::make_shared<SimElement>(desktop_, target);
  // Called once however many registrations matched, and after mutex_ is released, so the callback
  // may add or remove registrations.
  callback_(*this, element, name);
}

}  // namespace velkor
