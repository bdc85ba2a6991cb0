/*
 * Controls one application through messages to the window manager and, for a forced end, through
 * its process. The window list comes from windows_ at each request, front first, except that
 * unhide uses the list hide stored. A true result from activate, hide, unhide or terminate does
 * not mean that the window manager has obeyed. mutex_ guards the stored list and namingMutex_ the
 * names, and neither is held while a callback runs.
 */
#include "platform/x11/X11RunningApplication.h"

#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace velkor {

namespace {
constexpr uint32_t kAppSourcePager = 2;
constexpr uint32_t kAppIconicState = 3;

// A pidfd stays tied to its process, so a later kill cannot hit another one that was given the
// same number.
int openPidfd(int32_t pid) { return pid > 0 ? int(::syscall(SYS_pidfd_open, pid, 0)) : -1; }

// How long an activation waits for the server's time: a request, not a read,
// so a busy server costs it little.
XConnection::Deadline requestDeadline() { return XConnection::Clock::now() + std::chrono::milliseconds(300); }
}  // namespace

// pidfd_ and policy_ read the member info_, as the parameter has been moved from, so info_ must be
// declared before them.
X11RunningApplication::X11RunningApplication(std::shared_ptr<XConnection> x, X11ApplicationInfo info, WindowsFn windows,
                                             HiddenFn hidden)
    : x_(std::move(x)),
      info_(std::move(info)),
      windows_(std::move(windows)),
      hiddenChanged_(std::move(hidden)),
      pidfd_(openPidfd(info_.pid)),
      policy_(info_.policy) {}

std::optional<std::string> X11RunningApplication::bundleIdentifier() const {
  std::lock_guard lock(namingMutex_);
  return info_.bundleIdentifier;
}

std::optional<std::string> X11RunningApplication::localizedName() const {
  std::lock_guard lock(namingMutex_);
  return info_.name;
}

std::optional<std::string> X11RunningApplication::bundlePath() const {
  std::lock_guard lock(namingMutex_);
  return info_.bundlePath;
}

bool X11RunningApplication::rename(const Naming& naming) {
  std::lock_guard lock(namingMutex_);
  if (Naming{info_.bundleIdentifier, info_.name, info_.bundlePath} == naming) return false;
  info_.bundleIdentifier = naming.bundleIdentifier;
  info_.name = naming.name;
  info_.bundlePath = naming.bundlePath;
  return true;
}

bool X11RunningApplication::activate(ActivationOptions options) {
  if (terminated_) return false;
  auto windows = windows_();
  if (windows.empty()) return false;
  if (hidden_) unhide();
  if (options.through) {
    auto chosen = std::find(windows.begin(), windows.end(), *options.through);
    // Keeps the order of the rest: [A, B, C] with C chosen becomes [C, A, B].
    if (chosen != windows.end()) std::rotate(windows.begin(), chosen, chosen + 1);
  }
  const xcb_timestamp_t time = x_->requestTime(requestDeadline());
  // Bring the others up first so the front window ends on top.
  if (options.allWindows)
    for (auto it = windows.rbegin(); it + 1 != windows.rend(); ++it)
      x_->sendRootMessage(*it, XAtom::_NET_ACTIVE_WINDOW, {kAppSourcePager, time, 0, 0, 0});
  // For [C, A, B] the loop sends B and A and stops short of C, which goes last here.
  x_->sendRootMessage(windows.front(), XAtom::_NET_ACTIVE_WINDOW, {kAppSourcePager, time, 0, 0, 0});
  return true;
}

bool X11RunningApplication::hide() {
  if (terminated_) return false;
  auto windows = windows_();
  {
    std::lock_guard lock(mutex_);
    // A second hide must not replace the list: unhide needs the windows from the first.
    if (hidden_) return true;
    hiddenByUs_ = windows;
  }
  for (xcb_window_t w : windows) x_->sendRootMessage(w, XAtom::WM_CHANGE_STATE, {kAppIconicState, 0, 0, 0, 0});
  hidden_ = true;
  if (hiddenChanged_) hiddenChanged_(*this, true);
  return true;
}

bool X11RunningApplication::unhide() {
  if (terminated_) return false;
  std::vector<xcb_window_t> windows;
  {
    std::lock_guard lock(mutex_);
    if (!hidden_) return true;
    windows.swap(hiddenByUs_);
  }
  // Back to front, so the stacking comes back as it was.
  const xcb_timestamp_t time = windows.empty() ? XCB_CURRENT_TIME : x_->requestTime(requestDeadline());
  for (auto it = windows.rbegin(); it != windows.rend(); ++it)
    x_->sendRootMessage(*it, XAtom::_NET_ACTIVE_WINDOW, {kAppSourcePager, time, 0, 0, 0});
  hidden_ = false;
  if (hiddenChanged_) hiddenChanged_(*this, false);
  return true;
}

bool X11RunningApplication::terminate() {
  if (terminated_) return false;
  auto windows = windows_();
  if (windows.empty()) return false;
  // This message carries the time first and the source second, the reverse of _NET_ACTIVE_WINDOW.
  for (xcb_window_t w : windows)
    x_->sendRootMessage(w, XAtom::_NET_CLOSE_WINDOW, {XCB_CURRENT_TIME, kAppSourcePager, 0, 0, 0});
  return true;
}

// Needs no windows, unlike terminate, but does need the pidfd; false too when the signal cannot be
// sent.
bool X11RunningApplication::forceTerminate() {
  if (terminated_ || !pidfd_) return false;
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), SIGKILL, nullptr, 0) == 0;
}

}  // namespace velkor
