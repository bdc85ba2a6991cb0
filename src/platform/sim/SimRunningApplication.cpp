/*
 * Answers an application handle's changing state, and passes its commands on, by looking its
 * serial up in the desktop. The queries take the desktop's mutex themselves; the commands go
 * through the desktop's own methods. Once the desktop is gone, the application counts as
 * terminated and everything else answers false.
 */
#include "platform/sim/SimRunningApplication.h"

namespace velkor {

bool SimRunningApplication::isTerminated() const {
  auto d = desktop_.lock();
  if (!d) return true;
  std::lock_guard lock(d->mutex_);
  auto app = d->appBySerial(serial_);
  return !app || app->spec.terminated;
}

bool SimRunningApplication::isHidden() const {
  auto d = desktop_.lock();
  if (!d) return false;
  std::lock_guard lock(d->mutex_);
  auto app = d->appBySerial(serial_);
  return app && app->spec.hidden;
}

bool SimRunningApplication::isActive() const {
  auto d = desktop_.lock();
  if (!d) return false;
  std::lock_guard lock(d->mutex_);
  return d->frontmost_ == serial_;
}

bool SimRunningApplication::activate(ActivationOptions options) {
  auto d = desktop_.lock();
  return d && d->appActivate(serial_, options);
}

bool SimRunningApplication::hide() {
  auto d = desktop_.lock();
  return d && d->appSetHidden(serial_, true);
}

bool SimRunningApplication::unhide() {
  auto d = desktop_.lock();
  return d && d->appSetHidden(serial_, false);
}

bool SimRunningApplication::terminate() {
  auto d = desktop_.lock();
  return d && d->appTerminate(serial_);
}

// Has no stronger path of its own: it succeeds or fails just as terminate does.
bool SimRunningApplication::forceTerminate() { return terminate(); }

}  // namespace velkor
