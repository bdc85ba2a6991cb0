// Changes of the model: each collects the notifications it causes for delivery once the lock is let go.
#include <algorithm>
#include <cmath>

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRunningApplication.h"

namespace velkor {

// ---------------------------------------------------------------- model changes

void SimDesktop::addProcessLocked(SimProcessSpec spec) { processes_.push_back({nextSerial_++, std::move(spec)}); }

// Adds an application and, if nothing live has its pid, a process to go with it. The returned
// reference points into apps_, so use it before that list changes again.
SimDesktop::App& SimDesktop::addAppLocked(SimAppSpec spec, Pending& pending) {
  if (spec.pid >= 1 && !spec.terminated) {
    if (auto old = liveApp(spec.pid)) old->spec.terminated = true;  // a stale instance never outlives its pid
    // A live process under this pid is kept with its own start time, as after reusePidLocked
    // followed by a launch.
    if (!liveProcess(spec.pid)) {
      SimProcessSpec p;
      p.pid = spec.pid;
      p.uid = config_.currentUid;
      p.executable = spec.executable.value_or("");
      double wall = spec.launchDate.value_or(clock_.wallTime());
      p.startSeconds = static_cast<uint64_t>(std::max(0.0, std::floor(wall)));
      // The fraction of the launch date in microseconds: 12.25 gives 12 seconds and 250000
      // microseconds. The remainder keeps the field below one full second.
      p.startMicroseconds = static_cast<uint64_t>((wall - std::floor(wall)) * 1e6) % 1000000;
      addProcessLocked(p);
    }
  }
  App app;
  app.serial = nextSerial_++;
  app.spec = std::move(spec);
  apps_.push_back(std::move(app));
  auto& added = apps_.back();
  // While no shared_ptr owns the desktop yet, as during its construction, weak_from_this() is
  // expired, and the application is left without its object here.
  if (auto self = weak_from_this(); !self.expired())
    added.object = std::make_shared<SimRunningApplication>(self, added.serial, added.spec);
  return added;
}

void SimDesktop::addWindowLocked(const SimWindowSpec& spec, Pending& pending) {
  Window w;
  w.serial = nextSerial_++;
  w.spec = spec;
  auto app = liveApp(spec.pid);
  // Must come before the insert, which stores a copy of w.
  if (app) w.appSerial = app->serial;
  windows_.insert(windows_.begin(), w);  // new windows open in front
  // A window whose pid has no live application stays in the window list but causes no
  // notifications and takes no focus.
  if (!app) return;
  pending.ax.push_back({spec.pid, w.serial, spec.id, ax::windowCreated});
  // A minimized window, or one isAXListed refuses, opens without taking the focus. Otherwise it
  // becomes both focused and main within its application; which application is frontmost does not
  // change.
  if (!spec.minimized && isAXListed(windows_.front())) {
    app->focusedWindow = spec.id;
    app->mainWindow = spec.id;
    pending.ax.push_back({spec.pid, w.serial, spec.id, ax::focusedWindowChanged});
    pending.ax.push_back({spec.pid, w.serial, spec.id, ax::mainWindowChanged});
  }
}

bool SimDesktop::closeWindowLocked(uint32_t id, Pending& pending) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& w) { return w.spec.id == id; });
  if (it == windows_.end()) return false;
  // A copy, because the pid and serials are still needed once the entry is erased.
  Window gone = *it;
  windows_.erase(it);
  pending.ax.push_back({gone.spec.pid, gone.serial, id, ax::elementDestroyed});
  if (auto app = appBySerial(gone.appSerial)) {
    if (app->focusedWindow == id) {
      // Chosen after the erase, so the closed window cannot be picked again. The result may be
      // empty when nothing suitable is left.
      app->focusedWindow = defaultFocus(*app);
      if (app->focusedWindow)
        if (auto f = windowById(*app->focusedWindow))
          pending.ax.push_back({app->spec.pid, f->serial, f->spec.id, ax::focusedWindowChanged});
    }
    // Main follows the focus as it now stands. If window 7 was main and 9 focused, closing 7 makes
    // 9 main; if 7 was both, main goes to the window defaultFocus chose.
    if (app->mainWindow == id) app->mainWindow = app->focusedWindow;
  }
  return true;
}

bool SimDesktop::setTitleLocked(uint32_t id, const LooseValue& title, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  w->spec.title = title;
  // The title of the window list follows only if the new one is a string. For any other value it
  // is cleared, and windowListValue then leaves the name out.
  w->spec.serverTitle = title.isString() ? std::optional<std::string>(*title.string()) : std::nullopt;
  pending.ax.push_back({w->spec.pid, w->serial, id, ax::titleChanged});
  return true;
}

bool SimDesktop::setMinimizedLocked(uint32_t id, bool minimized, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  // Repeating the present state succeeds and queues nothing, so observers hear of real changes
  // only.
  if (w->spec.minimized == minimized) return true;
  // Set before defaultFocus is asked below, so that it sees the window in its new state.
  w->spec.minimized = minimized;
  pending.ax.push_back({w->spec.pid, w->serial, id, minimized ? ax::windowMiniaturized : ax::windowDeminiaturized});
  pending.workspace.push_back({WorkspaceNotification::windowStatesDidChange, nullptr});
  auto app = appBySerial(w->appSerial);
  if (!app) return true;
  if (minimized) {
    if (app->focusedWindow == id) {
      app->focusedWindow = defaultFocus(*app);
      if (app->focusedWindow)
        if (auto f = windowById(*app->focusedWindow))
          pending.ax.push_back({app->spec.pid, f->serial, f->spec.id, ax::focusedWindowChanged});
    }
    if (app->mainWindow == id) app->mainWindow = app->focusedWindow;
  } else {
    focusWindowLocked(id, pending);  // a restored window comes forward with focus
  }
  return true;
}

// Raises the window and makes it focused and main within its application, with a notification only
// for what differs. It leaves the frontmost application alone; activateLocked is what changes
// that. False means only that no such window exists.
bool SimDesktop::focusWindowLocked(uint32_t id, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  raise(*w);
  // Looked up again because raising reorders windows_, and the old pointer may now point at
  // another window.
  w = windowById(id);
  auto app = appBySerial(w->appSerial);
  if (!app) return true;
  // As a window manager does: such a window comes up, the focus stays put.
  if (w->spec.takesNoInput) return true;
  if (app->focusedWindow != id) {
    app->focusedWindow = id;
    pending.ax.push_back({app->spec.pid, w->serial, id, ax::focusedWindowChanged});
  }
  if (app->mainWindow != id) {
    app->mainWindow = id;
    pending.ax.push_back({app->spec.pid, w->serial, id, ax::mainWindowChanged});
  }
  return true;
}

// Queues the deactivation before the activation. Serial 0 stands for no application: the old one
// is then deactivated and nobody is activated.
void SimDesktop::setFrontmostLocked(uint64_t serial, Pending& pending) {
  if (frontmost_ == serial) return;
  if (auto old = appBySerial(frontmost_); old && !old->spec.terminated)
    pending.workspace.push_back({WorkspaceNotification::didDeactivateApplication, appObject(*old)});
  frontmost_ = serial;
  if (auto now = appBySerial(serial))
    pending.workspace.push_back({WorkspaceNotification::didActivateApplication, appObject(*now)});
}

// False only if no live application has the pid or its policy is prohibited. It is true for a
// window that takes no input as well, although the frontmost application then stays the same.
bool SimDesktop::activateLocked(int32_t pid, const ActivationOptions& options, Pending& pending) {
  auto app = liveApp(pid);
  if (!app || app->spec.policy == ActivationPolicy::prohibited) return false;
  uint64_t serial = app->serial;
  // Unhiding comes first, so didUnhideApplication is queued ahead of didActivateApplication.
  if (app->spec.hidden) setHiddenLocked(pid, false, pending);
  app = appBySerial(serial);
  // For application A, the order A1 B1 A2 B2 becomes A1 A2 B1 B2. The window to come up is looked
  // up only after this, since the reordering would leave an earlier pointer on the wrong window.
  if (options.allWindows) {
    // Bring them forward keeping their order among themselves.
    std::stable_partition(windows_.begin(), windows_.end(), [&](auto& w) { return w.appSerial == serial; });
  }
  // As on X11, the window the application comes through comes up, and its
  // other windows stay where they are; without one, the focused window does.
  // Focus, restoring and modal dialogs are left to the Accessibility requests
  // that follow.
  Window* up = options.through ? windowById(*options.through) : nullptr;
  // A window of another application is not accepted as the way through and is treated as if none
  // had been named.
  if (!up || up->appSerial != serial) up = app->focusedWindow ? windowById(*app->focusedWindow) : nullptr;
  // Coming through a window that takes no input, the application is shown
  // but not made frontmost: nothing of it could take the keyboard.
  const bool noInput = up && up->spec.takesNoInput;
  // The no-input flag is read before this line because raising may change what the pointer refers
  // to.
  if (up) raise(*up);
  if (noInput) return true;
  setFrontmostLocked(serial, pending);
  return true;
}

bool SimDesktop::setHiddenLocked(int32_t pid, bool hidden, Pending& pending) {
  auto app = liveApp(pid);
  if (!app) return false;
  if (app->spec.hidden == hidden) return true;
  app->spec.hidden = hidden;
  pending.workspace.push_back(
      {hidden ? WorkspaceNotification::didHideApplication : WorkspaceNotification::didUnhideApplication,
       appObject(*app)});
  // Hiding the frontmost application passes the front to the first visible, live one of regular
  // policy in the order of apps_, which is the order they were added. With none left, next stays 0
  // and nobody is in front. Unhiding does not bring an application forward.
  if (hidden && frontmost_ == app->serial) {
    uint64_t next = 0;
    for (auto& other : apps_)
      if (other.serial != app->serial && !other.spec.terminated && !other.spec.hidden &&
          other.spec.policy == ActivationPolicy::regular) {
        next = other.serial;
        break;
      }
    setFrontmostLocked(next, pending);
  }
  return true;
}

// Ends whichever of process and application is live under the pid; either may be missing. Both
// entries stay in their lists, only marked, so reusePidLocked can still read earlier start times.
bool SimDesktop::exitProcessLocked(int32_t pid, Pending& pending) {
  auto process = liveProcess(pid);
  auto app = liveApp(pid);
  if (!process && !app) return false;
  if (process) process->spec.exited = true;
  if (app) {
    app->spec.terminated = true;
    uint64_t serial = app->serial;
    // The windows go without elementDestroyed notifications; what is queued for the exit is the
    // single didTerminateApplication below.
    std::erase_if(windows_, [&](auto& w) { return w.appSerial == serial; });
    app->focusedWindow.reset();
    app->mainWindow.reset();
    // Set directly rather than through setFrontmostLocked, so no deactivation is queued and no
    // other application takes over.
    if (frontmost_ == serial) frontmost_ = 0;
    pending.workspace.push_back({WorkspaceNotification::didTerminateApplication, appObject(*app)});
  }
  return true;
}

// Gives the pid to a new process and ends the previous holder first. No application is added; a
// later launch with this pid finds the process and keeps it.
void SimDesktop::reusePidLocked(int32_t pid, const std::string& executable, Pending& pending) {
  uint64_t lastStart = 0;
  // Covers exited processes too, since the new start must be later than that of any earlier holder
  // of the pid.
  for (auto& p : processes_)
    if (p.spec.pid == pid) lastStart = std::max(lastStart, p.spec.startSeconds * 1000000 + p.spec.startMicroseconds);
  if (liveProcess(pid) || liveApp(pid)) exitProcessLocked(pid, pending);
  double wall = clock_.wallTime();
  uint64_t micros = static_cast<uint64_t>(std::max(0.0, wall) * 1e6);
  // Needed when virtual time has not moved: with the last start at 5000000 and the clock still at
  // 5 s, the new one becomes 5000001, that is 5 seconds and 1 microsecond. Pid and start time
  // together thus still tell the two processes apart.
  if (micros <= lastStart) micros = lastStart + 1;  // a later process always starts later
  SimProcessSpec p;
  p.pid = pid;
  p.uid = config_.currentUid;
  p.executable = executable;
  p.startSeconds = micros / 1000000;
  p.startMicroseconds = micros % 1000000;
  addProcessLocked(p);
}

bool SimDesktop::switchSpaceLocked(uint64_t spaceId, Pending& pending) {
  for (auto& d : displays_) {
    for (auto& s : d.spec.spaces) {
      if (s.id != spaceId) continue;
      // Only the display that owns the Space changes. Asking for the Space already shown succeeds
      // without a notification.
      if (d.spec.currentSpace != spaceId) {
        d.spec.currentSpace = spaceId;
        pending.workspace.push_back({WorkspaceNotification::activeSpaceDidChange, nullptr});
      }
      return true;
    }
  }
  return false;
}

bool SimDesktop::moveWindowLocked(uint32_t id, uint64_t spaceId, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  for (auto& d : displays_)
    for (auto& s : d.spec.spaces)
      if (s.id == spaceId) {
        // Compared before the assignment, so a window already on just this Space causes no
        // notification. The new Space replaces the whole list, and a window that was on several
        // ends up on one.
        if (w->spec.spaces != std::vector<uint64_t>{spaceId})
          pending.workspace.push_back({WorkspaceNotification::windowSpacesDidChange, nullptr});
        w->spec.spaces = {spaceId};
        return true;
      }
  return false;
}

// Results are ignored, so an event that names a window, pid or Space no longer there simply does
// nothing. A launch event must carry app and a windowCreated event must carry window, as both are
// dereferenced without a check.
void SimDesktop::applyEventLocked(const SimEventSpec& e, Pending& pending) {
  switch (e.type) {
    case SimEventType::activate: activateLocked(e.pid, {}, pending); break;
    case SimEventType::hide: setHiddenLocked(e.pid, true, pending); break;
    case SimEventType::unhide: setHiddenLocked(e.pid, false, pending); break;
    case SimEventType::terminate: exitProcessLocked(e.pid, pending); break;
    case SimEventType::reusePid: reusePidLocked(e.pid, e.executable, pending); break;
    case SimEventType::launch: {
      auto spec = *e.app;
      // Filled in before addAppLocked, which derives the process start from it and hands the spec
      // to the application's object.
      if (!spec.launchDate) spec.launchDate = clock_.wallTime();
      auto& app = addAppLocked(spec, pending);
      pending.workspace.push_back({WorkspaceNotification::didLaunchApplication, appObject(app)});
      break;
    }
    case SimEventType::switchSpace: switchSpaceLocked(e.spaceId, pending); break;
    case SimEventType::windowCreated: addWindowLocked(*e.window, pending); break;
    case SimEventType::windowClosed: closeWindowLocked(e.windowId, pending); break;
    case SimEventType::windowRenamed: setTitleLocked(e.windowId, e.title, pending); break;
    case SimEventType::windowMinimized: setMinimizedLocked(e.windowId, e.flag, pending); break;
    case SimEventType::windowFocused: focusWindowLocked(e.windowId, pending); break;
    case SimEventType::windowMoved: moveWindowLocked(e.windowId, e.spaceId, pending); break;
    // Sleep and wake only notify; nothing in the model changes.
    case SimEventType::sleep: pending.workspace.push_back({WorkspaceNotification::willSleep, nullptr}); break;
    case SimEventType::wake: pending.workspace.push_back({WorkspaceNotification::didWake, nullptr}); break;
    case SimEventType::themeChange:
      config_.appearance = e.appearance;
      pending.workspace.push_back({WorkspaceNotification::themeDidChange, nullptr});
      break;
    case SimEventType::screenParameters:
      pending.workspace.push_back({WorkspaceNotification::screenParametersDidChange, nullptr});
      break;
    case SimEventType::accessibilityDisplayOptions:
      pending.workspace.push_back({WorkspaceNotification::accessibilityDisplayOptionsDidChange, nullptr});
      break;
  }
}

}  // namespace velkor
