#include "platform/sim/SimDesktop.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>

#include "platform/sim/SimElement.h"
#include "platform/sim/SimObserver.h"
#include "platform/sim/SimRunningApplication.h"

namespace velkor {

namespace {

std::optional<bool> asBool(const AXValue& v) { return v.boolean(); }

}  // namespace

// ---------------------------------------------------------------- construction

std::shared_ptr<SimDesktop> SimDesktop::create(SimScenario scenario, const Clock& clock, PostToMain postToMain) {
  auto desktop = std::make_shared<SimDesktop>(Passkey{}, std::move(scenario), clock, std::move(postToMain));
  // Application objects need the desktop's weak reference, which exists only now.
  std::lock_guard lock(desktop->mutex_);
  for (auto& app : desktop->apps_)
    app.object = std::make_shared<SimRunningApplication>(desktop->weak_from_this(), app.serial, app.spec);
  return desktop;
}

Result<std::shared_ptr<SimDesktop>, SimScenarioError> SimDesktop::fromFile(const std::string& path, const Clock& clock,
                                                                           PostToMain postToMain) {
  auto scenario = loadSimScenario(path);
  if (!scenario) return fail(scenario.error());
  return create(std::move(scenario).value(), clock, std::move(postToMain));
}

SimDesktop::SimDesktop(Passkey, SimScenario scenario, const Clock& clock, PostToMain postToMain)
    : clock_(clock), post_(postToMain ? std::move(postToMain) : postInline()), createdAt_(clock.now()) {
  config_ = std::move(scenario);
  for (auto& d : config_.displays) displays_.push_back({d});
  for (auto& p : config_.processes) addProcessLocked(p);
  Pending ignored;
  for (auto& a : config_.applications) addAppLocked(a, ignored);
  for (auto& w : config_.windows) {
    Window win;
    win.serial = nextSerial_++;
    win.spec = w;
    if (auto app = liveApp(w.pid)) win.appSerial = app->serial;
    windows_.push_back(std::move(win));
  }
  for (auto& app : apps_) {
    app.focusedWindow = app.spec.focusedWindow ? app.spec.focusedWindow : defaultFocus(app);
    app.mainWindow = app.spec.mainWindow ? app.spec.mainWindow : app.focusedWindow;
  }
  if (config_.frontmost) {
    if (auto app = liveApp(*config_.frontmost)) frontmost_ = app->serial;
  } else {
    for (auto& app : apps_)
      if (!app.spec.terminated && !app.spec.hidden && app.spec.policy == ActivationPolicy::regular) {
        frontmost_ = app.serial;
        break;
      }
  }
  for (auto& f : config_.faults) faults_.push_back({f, f.count, f.skip});
  events_ = config_.events;
  std::stable_sort(events_.begin(), events_.end(), [](auto& a, auto& b) { return a.at < b.at; });
  config_.processes.clear();
  config_.applications.clear();
  config_.windows.clear();
  config_.faults.clear();
  config_.events.clear();
}

SimDesktop::~SimDesktop() = default;

// ---------------------------------------------------------------- lookups

namespace {

// The first element that matches, or null.
template <class Items, class Match>
auto firstMatch(Items& items, Match match) -> decltype(&items.front()) {
  for (auto& item : items)
    if (match(item)) return &item;
  return nullptr;
}

// The last element that matches (the newest of a list kept in arrival order), or null.
template <class Items, class Match>
auto newestMatch(Items& items, Match match) -> decltype(&items.front()) {
  for (auto it = items.rbegin(); it != items.rend(); ++it)
    if (match(*it)) return &*it;
  return nullptr;
}

}  // namespace

SimDesktop::App* SimDesktop::liveApp(int32_t pid) {
  // Newest first: after pid reuse the later instance is the live one.
  return newestMatch(apps_, [pid](const App& a) { return a.spec.pid == pid && !a.spec.terminated; });
}
const SimDesktop::App* SimDesktop::liveApp(int32_t pid) const { return const_cast<SimDesktop*>(this)->liveApp(pid); }

SimDesktop::App* SimDesktop::appBySerial(uint64_t serial) {
  return firstMatch(apps_, [serial](const App& a) { return a.serial == serial; });
}
const SimDesktop::App* SimDesktop::appBySerial(uint64_t serial) const {
  return const_cast<SimDesktop*>(this)->appBySerial(serial);
}

SimDesktop::Window* SimDesktop::windowById(uint32_t id) {
  return firstMatch(windows_, [id](const Window& w) { return w.spec.id == id; });
}
const SimDesktop::Window* SimDesktop::windowById(uint32_t id) const {
  return const_cast<SimDesktop*>(this)->windowById(id);
}

SimDesktop::Window* SimDesktop::windowBySerial(uint64_t serial) {
  return firstMatch(windows_, [serial](const Window& w) { return w.serial == serial; });
}
const SimDesktop::Window* SimDesktop::windowBySerial(uint64_t serial) const {
  return const_cast<SimDesktop*>(this)->windowBySerial(serial);
}

SimDesktop::Process* SimDesktop::liveProcess(int32_t pid) {
  return newestMatch(processes_, [pid](const Process& p) { return p.spec.pid == pid && !p.spec.exited; });
}
const SimDesktop::Process* SimDesktop::liveProcess(int32_t pid) const {
  return const_cast<SimDesktop*>(this)->liveProcess(pid);
}

bool SimDesktop::onShownSpace(const Window& w) const {
  if (w.spec.spaces.empty()) return true;
  for (auto& d : displays_)
    for (auto s : w.spec.spaces)
      if (s == d.spec.currentSpace) return true;
  return false;
}

bool SimDesktop::isOnScreen(const Window& w) const {
  if (w.spec.onScreen) return *w.spec.onScreen;
  auto app = appBySerial(w.appSerial);
  if (app && app->spec.hidden) return false;
  return !w.spec.minimized && onShownSpace(w);
}

bool SimDesktop::isAXListed(const Window& w) const {
  if (w.spec.axListed) return *w.spec.axListed;
  // Windows on a Space no display shows are not reachable through Accessibility.
  return onShownSpace(w);
}

std::vector<const SimDesktop::Window*> SimDesktop::windowsOf(const App& app) const {
  std::vector<const Window*> out;
  for (auto& w : windows_)
    if (w.appSerial == app.serial) out.push_back(&w);
  return out;
}

std::optional<uint32_t> SimDesktop::defaultFocus(const App& app) const {
  for (auto w : windowsOf(app))
    if (!w->spec.minimized && isAXListed(*w)) return w->spec.id;
  return std::nullopt;
}

void SimDesktop::raise(Window& w) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& x) { return x.serial == w.serial; });
  if (it == windows_.end() || it == windows_.begin()) return;
  std::rotate(windows_.begin(), it, it + 1);
}

RunningApplicationRef SimDesktop::appObject(const App& app) const { return app.object; }

// ---------------------------------------------------------------- model changes

void SimDesktop::addProcessLocked(SimProcessSpec spec) { processes_.push_back({nextSerial_++, std::move(spec)}); }

SimDesktop::App& SimDesktop::addAppLocked(SimAppSpec spec, Pending& pending) {
  if (spec.pid >= 1 && !spec.terminated) {
    if (auto old = liveApp(spec.pid)) old->spec.terminated = true;  // a stale instance never outlives its pid
    if (!liveProcess(spec.pid)) {
      SimProcessSpec p;
      p.pid = spec.pid;
      p.uid = config_.currentUid;
      p.executable = spec.executable.value_or("");
      double wall = spec.launchDate.value_or(clock_.wallTime());
      p.startSeconds = static_cast<uint64_t>(std::max(0.0, std::floor(wall)));
      p.startMicroseconds = static_cast<uint64_t>((wall - std::floor(wall)) * 1e6) % 1000000;
      addProcessLocked(p);
    }
  }
  App app;
  app.serial = nextSerial_++;
  app.spec = std::move(spec);
  apps_.push_back(std::move(app));
  auto& added = apps_.back();
  if (auto self = weak_from_this(); !self.expired())
    added.object = std::make_shared<SimRunningApplication>(self, added.serial, added.spec);
  return added;
}

void SimDesktop::addWindowLocked(const SimWindowSpec& spec, Pending& pending) {
  Window w;
  w.serial = nextSerial_++;
  w.spec = spec;
  auto app = liveApp(spec.pid);
  if (app) w.appSerial = app->serial;
  windows_.insert(windows_.begin(), w);  // new windows open in front
  if (!app) return;
  pending.ax.push_back({spec.pid, w.serial, spec.id, ax::windowCreated});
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
  Window gone = *it;
  windows_.erase(it);
  pending.ax.push_back({gone.spec.pid, gone.serial, id, ax::elementDestroyed});
  if (auto app = appBySerial(gone.appSerial)) {
    if (app->focusedWindow == id) {
      app->focusedWindow = defaultFocus(*app);
      if (app->focusedWindow)
        if (auto f = windowById(*app->focusedWindow))
          pending.ax.push_back({app->spec.pid, f->serial, f->spec.id, ax::focusedWindowChanged});
    }
    if (app->mainWindow == id) app->mainWindow = app->focusedWindow;
  }
  return true;
}

bool SimDesktop::setTitleLocked(uint32_t id, const LooseValue& title, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  w->spec.title = title;
  w->spec.serverTitle = title.isString() ? std::optional<std::string>(*title.string()) : std::nullopt;
  pending.ax.push_back({w->spec.pid, w->serial, id, ax::titleChanged});
  return true;
}

bool SimDesktop::setMinimizedLocked(uint32_t id, bool minimized, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  if (w->spec.minimized == minimized) return true;
  w->spec.minimized = minimized;
  pending.ax.push_back({w->spec.pid, w->serial, id, minimized ? ax::windowMiniaturized : ax::windowDeminiaturized});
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

bool SimDesktop::focusWindowLocked(uint32_t id, Pending& pending) {
  auto w = windowById(id);
  if (!w) return false;
  raise(*w);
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

void SimDesktop::setFrontmostLocked(uint64_t serial, Pending& pending) {
  if (frontmost_ == serial) return;
  if (auto old = appBySerial(frontmost_); old && !old->spec.terminated)
    pending.workspace.push_back({WorkspaceNotification::didDeactivateApplication, appObject(*old)});
  frontmost_ = serial;
  if (auto now = appBySerial(serial))
    pending.workspace.push_back({WorkspaceNotification::didActivateApplication, appObject(*now)});
}

bool SimDesktop::activateLocked(int32_t pid, const ActivationOptions& options, Pending& pending) {
  auto app = liveApp(pid);
  if (!app || app->spec.policy == ActivationPolicy::prohibited) return false;
  uint64_t serial = app->serial;
  if (app->spec.hidden) setHiddenLocked(pid, false, pending);
  app = appBySerial(serial);
  if (options.allWindows) {
    // Bring them forward keeping their order among themselves.
    std::stable_partition(windows_.begin(), windows_.end(), [&](auto& w) { return w.appSerial == serial; });
  }
  // As on X11, the window the application comes through comes up, and its
  // other windows stay where they are; without one, the focused window does.
  // Focus, restoring and modal dialogs are left to the Accessibility requests
  // that follow.
  Window* up = options.through ? windowById(*options.through) : nullptr;
  if (!up || up->appSerial != serial) up = app->focusedWindow ? windowById(*app->focusedWindow) : nullptr;
  // Coming through a window that takes no input, the application is shown
  // but not made frontmost: nothing of it could take the keyboard.
  const bool noInput = up && up->spec.takesNoInput;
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

bool SimDesktop::exitProcessLocked(int32_t pid, Pending& pending) {
  auto process = liveProcess(pid);
  auto app = liveApp(pid);
  if (!process && !app) return false;
  if (process) process->spec.exited = true;
  if (app) {
    app->spec.terminated = true;
    uint64_t serial = app->serial;
    std::erase_if(windows_, [&](auto& w) { return w.appSerial == serial; });
    app->focusedWindow.reset();
    app->mainWindow.reset();
    if (frontmost_ == serial) frontmost_ = 0;
    pending.workspace.push_back({WorkspaceNotification::didTerminateApplication, appObject(*app)});
  }
  return true;
}

void SimDesktop::reusePidLocked(int32_t pid, const std::string& executable, Pending& pending) {
  uint64_t lastStart = 0;
  for (auto& p : processes_)
    if (p.spec.pid == pid) lastStart = std::max(lastStart, p.spec.startSeconds * 1000000 + p.spec.startMicroseconds);
  if (liveProcess(pid) || liveApp(pid)) exitProcessLocked(pid, pending);
  double wall = clock_.wallTime();
  uint64_t micros = static_cast<uint64_t>(std::max(0.0, wall) * 1e6);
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
      if (d.spec.currentSpace != spaceId) {
        d.spec.currentSpace = spaceId;
        pending.workspace.push_back({WorkspaceNotification::activeSpaceDidChange, nullptr});
      }
      return true;
    }
  }
  return false;
}

bool SimDesktop::moveWindowLocked(uint32_t id, uint64_t spaceId) {
  auto w = windowById(id);
  if (!w) return false;
  for (auto& d : displays_)
    for (auto& s : d.spec.spaces)
      if (s.id == spaceId) {
        w->spec.spaces = {spaceId};
        return true;
      }
  return false;
}

void SimDesktop::applyEventLocked(const SimEventSpec& e, Pending& pending) {
  switch (e.type) {
    case SimEventType::activate: activateLocked(e.pid, {}, pending); break;
    case SimEventType::hide: setHiddenLocked(e.pid, true, pending); break;
    case SimEventType::unhide: setHiddenLocked(e.pid, false, pending); break;
    case SimEventType::terminate: exitProcessLocked(e.pid, pending); break;
    case SimEventType::reusePid: reusePidLocked(e.pid, e.executable, pending); break;
    case SimEventType::launch: {
      auto spec = *e.app;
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
    case SimEventType::windowMoved: moveWindowLocked(e.windowId, e.spaceId); break;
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

// ---------------------------------------------------------------- delivery

void SimDesktop::deliver(Pending pending) {
  std::weak_ptr<SimDesktop> weak = weak_from_this();
  for (auto& event : pending.workspace) {
    post_([weak, event] {
      auto self = weak.lock();
      if (!self) return;
      std::vector<WorkspaceCallback> callbacks;
      {
        std::lock_guard lock(self->mutex_);
        for (auto& [token, sub] : self->subscriptions_)
          if (sub.kind == event.kind) callbacks.push_back(sub.callback);
      }
      for (auto& cb : callbacks) cb(event);
    });
  }
  for (auto& notice : pending.ax) {
    post_([weak, notice] {
      auto self = weak.lock();
      if (!self) return;
      std::vector<std::shared_ptr<SimObserver>> observers;
      {
        std::lock_guard lock(self->mutex_);
        for (auto& o : self->observers_)
          if (auto live = o.lock()) observers.push_back(std::move(live));
      }
      for (auto& o : observers) o->deliver(notice.pid, notice.windowSerial, notice.windowId, notice.name);
    });
  }
}

void SimDesktop::pump() {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    double now = clock_.now();
    while (nextEvent_ < events_.size() && createdAt_ + events_[nextEvent_].at <= now)
      applyEventLocked(events_[nextEvent_++], pending);
  }
  deliver(std::move(pending));
}

// ---------------------------------------------------------------- Accessibility

AXElementRef SimDesktop::applicationElement(int32_t pid) {
  Target t;
  t.application = true;
  t.pid = pid;
  return std::make_shared<SimElement>(weak_from_this(), t);
}

AXElementRef SimDesktop::systemWideElement() {
  Target t;
  t.systemWide = true;
  return std::make_shared<SimElement>(weak_from_this(), t);
}

AXElementRef SimDesktop::makeWindowElementLocked(const Window& w) {
  Target t;
  t.pid = w.spec.pid;
  t.windowSerial = w.serial;
  t.windowId = w.spec.id;
  return std::make_shared<SimElement>(weak_from_this(), t);
}

AXElementRef SimDesktop::windowElement(uint32_t windowId) {
  std::lock_guard lock(mutex_);
  auto w = windowById(windowId);
  return w ? makeWindowElementLocked(*w) : nullptr;
}

bool SimDesktop::isProcessTrusted(bool prompt) {
  std::lock_guard lock(mutex_);
  if (!config_.trusted && prompt) ++trustPrompts_;
  return config_.trusted;
}

bool SimDesktop::windowNumberFunctionAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.windowNumber;
}

Result<uint32_t, AXError> SimDesktop::windowNumber(const AXElementRef& element) const {
  auto sim = std::dynamic_pointer_cast<SimElement>(element);
  std::lock_guard lock(mutex_);
  auto self = const_cast<SimDesktop*>(this);
  Target target = sim ? sim->target() : Target{};
  auto finish = [&](AXError e) {
    self->logLocked(target, SimRequest::Operation::windowNumber, "_windowNumber", e, 0);
    return e;
  };
  if (!config_.functions.windowNumber) return fail(finish(AXError::notImplemented));
  if (!sim || target.application || target.systemWide) return fail(finish(AXError::illegalArgument));
  auto w = windowBySerial(target.windowSerial);
  if (!w) return fail(finish(AXError::invalidUIElement));
  finish(AXError::success);
  return w->spec.axWindowNumber.value_or(w->spec.id);
}

Result<AXObserverRef, AXError> SimDesktop::createObserver(int32_t pid, AXObserverCallback callback) {
  if (pid < 1 || !callback) return fail(AXError::illegalArgument);
  std::lock_guard lock(mutex_);
  if (!config_.trusted) return fail(AXError::apiDisabled);
  auto observer = std::make_shared<SimObserver>(weak_from_this(), pid, std::move(callback));
  observers_.push_back(observer);
  return AXObserverRef(observer);
}

void SimDesktop::removeObserver(SimObserver* observer) {
  std::lock_guard lock(mutex_);
  std::erase_if(observers_, [&](auto& w) {
    auto live = w.lock();
    return !live || live.get() == observer;
  });
}

void SimDesktop::logLocked(const Target& target, SimRequest::Operation op, const std::string& name, AXError result,
                           double cost) {
  SimRequest r;
  r.time = clock_.now();
  r.thread = std::this_thread::get_id();
  r.operation = op;
  r.pid = target.pid;
  r.windowId = target.windowId;
  r.name = name;
  r.result = result;
  r.cost = cost;
  log_.push_back(std::move(r));
}

AXError SimDesktop::admitLocked(const Target& target, float timeout, SimRequest::Operation op, const std::string& name,
                                double& cost) {
  cost = 0;
  if (!config_.trusted) return AXError::apiDisabled;
  double latency = 0;
  if (auto app = liveApp(target.pid)) {
    latency = app->spec.latency;
    if (auto it = app->spec.attributeLatency.find(name); it != app->spec.attributeLatency.end()) latency = it->second;
  }
  std::optional<AXError> injected;
  for (auto& f : faults_) {
    const auto& s = f.spec;
    if (f.remaining == 0) continue;
    if (s.pid != 0 && s.pid != target.pid) continue;
    if (target.systemWide) continue;
    if (s.target == SimFaultSpec::Target::application && !target.application) continue;
    if (s.target == SimFaultSpec::Target::window && target.application) continue;
    if (s.windowId && *s.windowId != target.windowId) continue;
    bool opMatches = s.operation == SimFaultSpec::Operation::any ||
                     (s.operation == SimFaultSpec::Operation::copy && op == SimRequest::Operation::copy) ||
                     (s.operation == SimFaultSpec::Operation::set && op == SimRequest::Operation::set) ||
                     (s.operation == SimFaultSpec::Operation::action && op == SimRequest::Operation::action);
    if (!opMatches) continue;
    if (s.name != "*" && s.name != name) continue;
    if (f.toSkip > 0) {
      --f.toSkip;
      continue;
    }
    if (f.remaining > 0) --f.remaining;
    if (s.latency) latency = *s.latency;
    injected = s.error;
    break;
  }
  double limit = timeout > 0 ? timeout : config_.defaultMessagingTimeout;
  if (latency > limit) {
    cost = limit;
    return AXError::cannotComplete;
  }
  cost = latency;
  if (injected) return *injected;
  return AXError::success;
}

Result<AXValue, AXError> SimDesktop::copyAttribute(const Target& t, float timeout, const std::string& name) {
  std::lock_guard lock(mutex_);
  double cost = 0;
  auto done = [&](AXError e) {
    logLocked(t, SimRequest::Operation::copy, name, e, cost);
    return e;
  };
  if (auto e = admitLocked(t, timeout, SimRequest::Operation::copy, name, cost); e != AXError::success)
    return fail(done(e));
  auto value = [&](AXValue v) -> Result<AXValue, AXError> {
    done(AXError::success);
    return v;
  };
  if (t.systemWide) {
    if (name == ax::role) return value(std::string("AXSystemWide"));
    if (name == "AXFocusedApplication") {
      auto app = appBySerial(frontmost_);
      if (!app) return fail(done(AXError::noValue));
      Target at;
      at.application = true;
      at.pid = app->spec.pid;
      return value(AXElementRef(std::make_shared<SimElement>(weak_from_this(), at)));
    }
    return fail(done(AXError::attributeUnsupported));
  }
  if (t.application) {
    auto app = liveApp(t.pid);
    if (!app) return fail(done(AXError::cannotComplete));  // nobody answers for this number
    if (name == ax::role) return value(std::string(ax::applicationRole));
    if (name == ax::title) return app->spec.name ? value(*app->spec.name) : fail(done(AXError::noValue));
    if (name == ax::windows) {
      LooseArray list;
      for (auto w : windowsOf(*app))
        if (isAXListed(*w)) list.push_back(makeWindowElementLocked(*w));
      return value(std::move(list));
    }
    if (name == ax::focusedWindow || name == ax::mainWindow) {
      auto id = name == ax::focusedWindow ? app->focusedWindow : app->mainWindow;
      auto w = id ? windowById(*id) : nullptr;
      if (!w) return fail(done(AXError::noValue));
      return value(makeWindowElementLocked(*w));
    }
    if (name == ax::frontmost) return value(frontmost_ == app->serial);
    if (name == ax::hidden) return value(app->spec.hidden);
    return fail(done(AXError::attributeUnsupported));
  }
  auto w = windowBySerial(t.windowSerial);
  if (!w) return fail(done(AXError::invalidUIElement));
  auto app = appBySerial(w->appSerial);
  const auto& s = w->spec;
  auto orNoValue = [&](const LooseValue& v) -> Result<AXValue, AXError> {
    if (v.isNull()) return fail(done(AXError::noValue));
    return value(v);
  };
  if (name == ax::role) return value(s.role);
  if (name == ax::subrole) return orNoValue(s.subrole);
  if (name == ax::title) return orNoValue(s.title);
  if (name == ax::minimized) return value(s.minimized);
  if (name == ax::position) return value(s.frame.origin);
  if (name == ax::size) return value(s.frame.size);
  if (name == ax::fullScreen) return value(s.fullScreen);
  if (name == ax::document) {
    if (!s.documentSupported) return fail(done(AXError::attributeUnsupported));
    if (!s.document) return fail(done(AXError::noValue));
    return orNoValue(*s.document);
  }
  if (name == ax::main) return value(app && app->mainWindow == s.id);
  if (name == ax::focused) return value(app && app->focusedWindow == s.id && frontmost_ == app->serial);
  if (name == ax::takesNoInput) return value(s.takesNoInput);
  if (name == ax::inFront) {
    // The first shown window of the ordinary layer, front to back.
    for (auto& other : windows_)
      if (other.spec.layer == 0 && isOnScreen(other) && isAXListed(other)) return value(other.serial == w->serial);
    return value(false);
  }
  return fail(done(AXError::attributeUnsupported));
}

template <class Change>
AXError SimDesktop::changeRequest(const Target& t, float timeout, SimRequest::Operation op, const std::string& name,
                                  Change change) {
  Pending pending;
  AXError result;
  {
    std::lock_guard lock(mutex_);
    double cost = 0;
    result = admitLocked(t, timeout, op, name, cost);
    if (result == AXError::success) result = change(pending);
    logLocked(t, op, name, result, cost);
  }
  deliver(std::move(pending));
  return result;
}

AXError SimDesktop::setAttribute(const Target& t, float timeout, const std::string& name, const AXValue& v) {
  return changeRequest(t, timeout, SimRequest::Operation::set, name, [&](Pending& pending) {
    if (t.systemWide) return AXError::attributeUnsupported;
    if (t.application) {
      auto app = liveApp(t.pid);
      if (!app) return AXError::cannotComplete;
      if (name == ax::frontmost) {
        auto b = asBool(v);
        if (!b) return AXError::illegalArgument;
        if (*b && !activateLocked(t.pid, {}, pending)) return AXError::cannotComplete;
        return AXError::success;
      }
      if (name == ax::hidden) {
        auto b = asBool(v);
        if (!b) return AXError::illegalArgument;
        setHiddenLocked(t.pid, *b, pending);
        return AXError::success;
      }
      return AXError::attributeUnsupported;
    }
    auto w = windowBySerial(t.windowSerial);
    if (!w) return AXError::invalidUIElement;
    uint32_t id = w->spec.id;
    auto app = appBySerial(w->appSerial);
    if (name == ax::minimized) {
      auto b = asBool(v);
      if (!b) return AXError::illegalArgument;
      setMinimizedLocked(id, *b, pending);
      return AXError::success;
    }
    if (name == ax::position) {
      auto p = v.point();
      if (!p) return AXError::illegalArgument;
      w->spec.frame.origin = *p;
      return AXError::success;
    }
    if (name == ax::size) {
      auto sz = v.size();
      if (!sz || !(sz->width >= 0) || !(sz->height >= 0)) return AXError::illegalArgument;
      w->spec.frame.size = *sz;
      return AXError::success;
    }
    if (name == ax::fullScreen) {
      auto b = asBool(v);
      if (!b) return AXError::illegalArgument;
      w->spec.fullScreen = *b;
      return AXError::success;
    }
    if (name == ax::main || name == ax::focused) {
      auto b = asBool(v);
      if (!b) return AXError::illegalArgument;
      if (*b && app) {
        bool focus = name == ax::focused;
        auto& slot = focus ? app->focusedWindow : app->mainWindow;
        if (slot != id) {
          slot = id;
          pending.ax.push_back(
              {app->spec.pid, w->serial, id, focus ? ax::focusedWindowChanged : ax::mainWindowChanged});
        }
      }
      return AXError::success;
    }
    return AXError::attributeUnsupported;
  });
}

AXError SimDesktop::performAction(const Target& t, float timeout, const std::string& name) {
  return changeRequest(t, timeout, SimRequest::Operation::action, name, [&](Pending& pending) {
    if (t.systemWide) return AXError::actionUnsupported;
    if (t.application) return liveApp(t.pid) ? AXError::actionUnsupported : AXError::cannotComplete;
    auto w = windowBySerial(t.windowSerial);
    if (!w) return AXError::invalidUIElement;
    if (name != ax::raiseAction) return AXError::actionUnsupported;
    focusWindowLocked(w->spec.id, pending);
    return AXError::success;
  });
}

Result<std::vector<std::string>, AXError> SimDesktop::names(const Target& t, float timeout, bool actions) {
  std::lock_guard lock(mutex_);
  double cost = 0;
  std::string label = actions ? "_actionNames" : "_attributeNames";
  auto e = admitLocked(t, timeout, SimRequest::Operation::names, label, cost);
  if (e == AXError::success) {
    if (t.application && !liveApp(t.pid))
      e = AXError::cannotComplete;
    else if (!t.application && !t.systemWide && !windowBySerial(t.windowSerial))
      e = AXError::invalidUIElement;
  }
  logLocked(t, SimRequest::Operation::names, label, e, cost);
  if (e != AXError::success) return fail(e);
  if (t.systemWide)
    return actions ? std::vector<std::string>{} : std::vector<std::string>{ax::role, "AXFocusedApplication"};
  if (t.application)
    return actions ? std::vector<std::string>{}
                   : std::vector<std::string>{ax::role,       ax::title,     ax::windows, ax::focusedWindow,
                                              ax::mainWindow, ax::frontmost, ax::hidden};
  if (actions) return std::vector<std::string>{ax::raiseAction};
  return std::vector<std::string>{ax::role,     ax::subrole, ax::title,        ax::minimized,
                                  ax::position, ax::size,    ax::fullScreen,   ax::document,
                                  ax::main,     ax::focused, ax::takesNoInput, ax::inFront};
}

// ---------------------------------------------------------------- window server

std::optional<LooseValue> SimDesktop::windowListValue() const {
  std::lock_guard lock(mutex_);
  if (!config_.functions.windowList) return std::nullopt;
  if (config_.rawWindowList) return config_.rawWindowList;
  LooseArray list;
  for (auto& w : windows_) {
    LooseDictionary e;
    e[windowkey::ownerPid] = LooseValue(w.spec.pid);
    e[windowkey::layer] = LooseValue(w.spec.layer);
    e[windowkey::bounds] = dictionaryFromRect(w.spec.frame);
    e[windowkey::isOnscreen] = LooseValue(isOnScreen(w));
    e[windowkey::number] = LooseValue(w.spec.id);
    if (w.spec.serverTitle) e[windowkey::name] = LooseValue(*w.spec.serverTitle);
    if (auto app = appBySerial(w.appSerial); app && app->spec.name) e[windowkey::ownerName] = *app->spec.name;
    list.push_back(std::move(e));
  }
  return LooseValue(std::move(list));
}

// ---------------------------------------------------------------- Spaces

int32_t SimDesktop::connectionId() const {
  std::lock_guard lock(mutex_);
  return config_.connectionId;
}

bool SimDesktop::managedDisplaySpacesAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.managedDisplaySpaces;
}

std::optional<LooseValue> SimDesktop::managedDisplaySpaces() const {
  std::lock_guard lock(mutex_);
  if (!config_.functions.managedDisplaySpaces) return std::nullopt;
  if (config_.rawManagedDisplaySpaces) return config_.rawManagedDisplaySpaces;
  auto describe = [](const SimSpaceSpec& s) {
    LooseDictionary d;
    d[spacekey::id64] = LooseValue(static_cast<int64_t>(s.id));
    d[spacekey::managedSpaceId] = LooseValue(static_cast<int64_t>(s.id));
    d[spacekey::type] = LooseValue(s.type);
    if (!s.uuid.empty()) d[spacekey::uuid] = LooseValue(s.uuid);
    return LooseValue(std::move(d));
  };
  LooseArray out;
  for (auto& d : displays_) {
    LooseDictionary entry;
    entry[spacekey::displayIdentifier] = LooseValue(d.spec.identifier);
    LooseArray spaces;
    for (auto& s : d.spec.spaces) {
      spaces.push_back(describe(s));
      if (s.id == d.spec.currentSpace) entry[spacekey::currentSpace] = describe(s);
    }
    entry[spacekey::spaces] = LooseValue(std::move(spaces));
    out.push_back(LooseValue(std::move(entry)));
  }
  return LooseValue(std::move(out));
}

bool SimDesktop::spacesForWindowsAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.spacesForWindows;
}

std::optional<LooseValue> SimDesktop::spacesForWindows(int32_t mask, std::span<const uint32_t> ids) const {
  std::lock_guard lock(mutex_);
  if (!config_.functions.spacesForWindows) return std::nullopt;
  if (ids.size() == 1)
    if (auto it = config_.rawSpacesForWindows.find(ids[0]); it != config_.rawSpacesForWindows.end()) return it->second;
  std::vector<uint64_t> found;
  auto add = [&](uint64_t id) {
    if (std::find(found.begin(), found.end(), id) == found.end()) found.push_back(id);
  };
  for (auto id : ids) {
    auto w = windowById(id);
    if (!w) continue;
    if (w->spec.spaces.empty()) {
      for (auto& d : displays_)
        for (auto& s : d.spec.spaces)
          if (s.type == 0) add(s.id);
    } else {
      for (auto s : w->spec.spaces) add(s);
    }
  }
  LooseArray out;
  for (auto id : found) out.push_back(LooseValue(static_cast<int64_t>(id)));
  return LooseValue(std::move(out));
}

bool SimDesktop::moveWindowsAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.moveWindows;
}

bool SimDesktop::moveWindowsToSpace(std::span<const uint32_t> ids, uint64_t spaceId) {
  std::lock_guard lock(mutex_);
  if (!config_.functions.moveWindows || ids.empty()) return false;
  bool any = false;
  for (auto id : ids) any = moveWindowLocked(id, spaceId) || any;
  return any;
}

bool SimDesktop::switchSpaceAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.switchSpace;
}

bool SimDesktop::switchToSpace(uint64_t spaceId) {
  Pending pending;
  bool ok;
  {
    std::lock_guard lock(mutex_);
    ok = config_.functions.switchSpace && switchSpaceLocked(spaceId, pending);
  }
  deliver(std::move(pending));
  return ok;
}

// ---------------------------------------------------------------- workspace

std::vector<RunningApplicationRef> SimDesktop::runningApplications() const {
  std::lock_guard lock(mutex_);
  std::vector<RunningApplicationRef> out;
  for (auto& a : apps_)
    if (!a.spec.terminated) out.push_back(a.object);
  return out;
}

RunningApplicationRef SimDesktop::frontmostApplication() const {
  std::lock_guard lock(mutex_);
  auto app = appBySerial(frontmost_);
  return app && !app->spec.terminated ? app->object : nullptr;
}

std::optional<std::string> SimDesktop::applicationPath(const std::string& bundleIdentifier) const {
  std::lock_guard lock(mutex_);
  for (auto& i : config_.installed)
    if (i.bundleId == bundleIdentifier) return i.path;
  for (auto& a : apps_)
    if (!a.spec.terminated && a.spec.bundleId == bundleIdentifier && a.spec.bundlePath) return a.spec.bundlePath;
  return std::nullopt;
}

WorkspaceSubscription SimDesktop::subscribe(WorkspaceNotification kind, WorkspaceCallback callback) {
  std::lock_guard lock(mutex_);
  auto token = nextToken_++;
  subscriptions_[token] = {kind, std::move(callback)};
  return token;
}

void SimDesktop::unsubscribe(WorkspaceSubscription token) {
  std::lock_guard lock(mutex_);
  subscriptions_.erase(token);
}

bool SimDesktop::appActivate(uint64_t serial, const ActivationOptions& options) {
  Pending pending;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    auto app = appBySerial(serial);
    if (app && !app->spec.terminated) ok = activateLocked(app->spec.pid, options, pending);
  }
  deliver(std::move(pending));
  return ok;
}

bool SimDesktop::appSetHidden(uint64_t serial, bool hidden) {
  Pending pending;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    auto app = appBySerial(serial);
    if (app && !app->spec.terminated) ok = setHiddenLocked(app->spec.pid, hidden, pending);
  }
  deliver(std::move(pending));
  return ok;
}

bool SimDesktop::appTerminate(uint64_t serial) {
  Pending pending;
  bool ok = false;
  {
    std::lock_guard lock(mutex_);
    auto app = appBySerial(serial);
    if (app && !app->spec.terminated) ok = exitProcessLocked(app->spec.pid, pending);
  }
  deliver(std::move(pending));
  return ok;
}

// ---------------------------------------------------------------- kernel

std::optional<TaskInfo> SimDesktop::taskInfo(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto p = liveProcess(pid);
  if (!p) return std::nullopt;
  return TaskInfo{p->spec.uid, p->spec.startSeconds, p->spec.startMicroseconds};
}

std::optional<std::string> SimDesktop::executablePath(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto p = liveProcess(pid);
  if (!p || p->spec.executable.empty()) return std::nullopt;
  return p->spec.executable;
}

int SimDesktop::listAllPids(std::span<int32_t> into) const {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> pids;
  for (auto& p : processes_)
    if (!p.spec.exited) pids.push_back(p.spec.pid);
  if (into.empty()) return static_cast<int>(pids.size());
  size_t n = std::min(into.size(), pids.size());
  std::copy_n(pids.begin(), n, into.begin());
  return static_cast<int>(n);
}

uint32_t SimDesktop::currentUid() const {
  std::lock_guard lock(mutex_);
  return config_.currentUid;
}

std::optional<std::string> SimDesktop::realPath(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto it = config_.realPaths.find(path); it != config_.realPaths.end()) return it->second;
  if (path.empty() || path[0] != '/') return std::nullopt;
  auto normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (auto it = config_.realPaths.find(normal); it != config_.realPaths.end()) return it->second;
  return normal;
}

// ---------------------------------------------------------------- screens, theme

std::vector<Screen> SimDesktop::screens() const {
  std::lock_guard lock(mutex_);
  std::vector<Screen> out;
  if (displays_.empty()) return out;
  const ScreenSpace space(displays_.front().spec.bounds);
  bool anyMain = std::any_of(displays_.begin(), displays_.end(), [](auto& d) { return d.spec.main; });
  for (size_t i = 0; i < displays_.size(); ++i) {
    const auto& d = displays_[i].spec;
    Screen s;
    s.id = d.id;
    s.displayIdentifier = d.identifier;
    s.name = d.name;
    s.bounds = d.bounds;
    s.frame = space.toGlobal(d.bounds);
    s.visibleFrame = space.toGlobal(d.visibleBounds.value_or(d.bounds));
    s.backingScale = d.scale;
    s.isMain = anyMain ? d.main : i == 0;
    out.push_back(std::move(s));
  }
  return out;
}

Point SimDesktop::pointerLocation() const {
  std::lock_guard lock(mutex_);
  const ScreenSpace space = displays_.empty() ? ScreenSpace() : ScreenSpace(displays_.front().spec.bounds);
  // The scenario's pointer is a point, not a pixel.
  return space.toGlobal(Rect{config_.pointer, {}}).origin;
}

ScreenSpace SimDesktop::space() const {
  std::lock_guard lock(mutex_);
  return displays_.empty() ? ScreenSpace() : ScreenSpace(displays_.front().spec.bounds);
}

Appearance SimDesktop::appearance() const {
  std::lock_guard lock(mutex_);
  return config_.appearance;
}

// ---------------------------------------------------------------- launcher

Result<void, LaunchError> SimDesktop::openUrl(const std::string& url, const std::optional<std::string>& appPath) {
  std::lock_guard lock(mutex_);
  if (url.empty()) return fail(LaunchError::refused);
  launches_.push_back({SimLaunchRecord::Kind::openUrl, url, appPath, {}});
  return {};
}

Result<int32_t, LaunchError> SimDesktop::launchApplication(const LaunchRequest& request) {
  Pending pending;
  Result<int32_t, LaunchError> result = fail(LaunchError::notFound);
  {
    std::lock_guard lock(mutex_);
    if (request.bundleIdentifier.has_value() == request.applicationPath.has_value()) return fail(LaunchError::refused);
    launches_.push_back({SimLaunchRecord::Kind::launchApplication,
                         request.bundleIdentifier.value_or(*request.applicationPath), request.applicationPath,
                         request.arguments});
    const SimInstalledApp* installed = nullptr;
    for (auto& i : config_.installed)
      if ((request.bundleIdentifier && i.bundleId == *request.bundleIdentifier) ||
          (request.applicationPath && i.path == *request.applicationPath))
        installed = &i;
    const App* running = nullptr;
    for (auto& a : apps_)
      if (!a.spec.terminated && ((request.bundleIdentifier && a.spec.bundleId == request.bundleIdentifier) ||
                                 (request.applicationPath && a.spec.bundlePath == request.applicationPath)))
        running = &a;
    if (running) {
      int32_t pid = running->spec.pid;
      if (request.activate) activateLocked(pid, {}, pending);
      result = pid;
    } else if (installed) {
      SimAppSpec spec;
      spec.pid = config_.nextPid++;
      spec.bundleId = installed->bundleId;
      spec.bundlePath = installed->path;
      spec.name = installed->name;
      spec.executable = installed->path;
      spec.launchDate = clock_.wallTime();
      auto& app = addAppLocked(spec, pending);
      pending.workspace.push_back({WorkspaceNotification::didLaunchApplication, appObject(app)});
      if (request.activate) activateLocked(spec.pid, {}, pending);
      result = spec.pid;
    }
  }
  deliver(std::move(pending));
  return result;
}

Result<void, LaunchError> SimDesktop::revealInFileBrowser(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (path.empty() || path[0] != '/') return fail(LaunchError::refused);
  launches_.push_back({SimLaunchRecord::Kind::reveal, path, std::nullopt, {}});
  return {};
}

// ---------------------------------------------------------------- test mutators

void SimDesktop::addWindow(const SimWindowSpec& window) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    addWindowLocked(window, pending);
  }
  deliver(std::move(pending));
}

#define SIM_MUTATE(expr)          \
  Pending pending;                \
  bool ok;                        \
  {                               \
    std::lock_guard lock(mutex_); \
    ok = (expr);                  \
  }                               \
  deliver(std::move(pending));    \
  return ok

bool SimDesktop::closeWindow(uint32_t id) { SIM_MUTATE(closeWindowLocked(id, pending)); }
bool SimDesktop::setTitle(uint32_t id, const LooseValue& title) { SIM_MUTATE(setTitleLocked(id, title, pending)); }
bool SimDesktop::setMinimized(uint32_t id, bool minimized) { SIM_MUTATE(setMinimizedLocked(id, minimized, pending)); }
bool SimDesktop::focusWindow(uint32_t id) { SIM_MUTATE(focusWindowLocked(id, pending)); }
bool SimDesktop::activate(int32_t pid, bool allWindows) {
  SIM_MUTATE(activateLocked(pid, {.allWindows = allWindows}, pending));
}
bool SimDesktop::setHidden(int32_t pid, bool hidden) { SIM_MUTATE(setHiddenLocked(pid, hidden, pending)); }
bool SimDesktop::exitProcess(int32_t pid) { SIM_MUTATE(exitProcessLocked(pid, pending)); }

#undef SIM_MUTATE

bool SimDesktop::setFrame(uint32_t id, const Rect& frame) {
  std::lock_guard lock(mutex_);
  auto w = windowById(id);
  if (!w) return false;
  w->spec.frame = frame;
  return true;
}

void SimDesktop::reusePid(int32_t pid, const std::string& executable) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    reusePidLocked(pid, executable, pending);
  }
  deliver(std::move(pending));
}

RunningApplicationRef SimDesktop::launch(const SimAppSpec& spec) {
  Pending pending;
  RunningApplicationRef object;
  {
    std::lock_guard lock(mutex_);
    auto s = spec;
    if (!s.launchDate) s.launchDate = clock_.wallTime();
    auto& app = addAppLocked(s, pending);
    object = app.object;
    pending.workspace.push_back({WorkspaceNotification::didLaunchApplication, object});
  }
  deliver(std::move(pending));
  return object;
}

void SimDesktop::setTrusted(bool trusted) {
  std::lock_guard lock(mutex_);
  config_.trusted = trusted;
}

void SimDesktop::injectFault(const SimFaultSpec& fault) {
  std::lock_guard lock(mutex_);
  faults_.push_back({fault, fault.count, fault.skip});
}

void SimDesktop::setLatency(int32_t pid, double seconds, const std::optional<std::string>& attribute) {
  std::lock_guard lock(mutex_);
  auto app = liveApp(pid);
  if (!app) return;
  if (attribute)
    app->spec.attributeLatency[*attribute] = seconds;
  else
    app->spec.latency = seconds;
}

void SimDesktop::setFunctions(const SimFunctions& functions) {
  std::lock_guard lock(mutex_);
  config_.functions = functions;
}

void SimDesktop::setRawWindowList(std::optional<LooseValue> list) {
  std::lock_guard lock(mutex_);
  config_.rawWindowList = std::move(list);
}

void SimDesktop::setRawManagedDisplaySpaces(std::optional<LooseValue> answer) {
  std::lock_guard lock(mutex_);
  config_.rawManagedDisplaySpaces = std::move(answer);
}

void SimDesktop::setRawSpacesForWindow(uint32_t windowId, std::optional<LooseValue> answer) {
  std::lock_guard lock(mutex_);
  if (answer)
    config_.rawSpacesForWindows[windowId] = std::move(*answer);
  else
    config_.rawSpacesForWindows.erase(windowId);
}

void SimDesktop::setPointer(Point topLeftGlobal) {
  std::lock_guard lock(mutex_);
  config_.pointer = topLeftGlobal;
}

void SimDesktop::postWorkspaceNotification(WorkspaceNotification kind, int32_t pid) {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    RunningApplicationRef app;
    if (auto a = liveApp(pid)) app = a->object;
    pending.workspace.push_back({kind, app});
  }
  deliver(std::move(pending));
}

// ---------------------------------------------------------------- inspection

std::vector<SimRequest> SimDesktop::requestLog() const {
  std::lock_guard lock(mutex_);
  return log_;
}

size_t SimDesktop::requestCount(const std::string& name, int32_t pid) const {
  std::lock_guard lock(mutex_);
  return std::count_if(log_.begin(), log_.end(), [&](auto& r) { return r.name == name && (pid == 0 || r.pid == pid); });
}

void SimDesktop::clearRequestLog() {
  std::lock_guard lock(mutex_);
  log_.clear();
}

std::vector<SimLaunchRecord> SimDesktop::launchRecords() const {
  std::lock_guard lock(mutex_);
  return launches_;
}

std::optional<SimWindowState> SimDesktop::window(uint32_t id) const {
  std::lock_guard lock(mutex_);
  auto w = windowById(id);
  if (!w) return std::nullopt;
  return SimWindowState{w->spec.id,        w->spec.pid,        w->spec.title,  w->spec.frame,
                        w->spec.minimized, w->spec.fullScreen, w->spec.spaces, isOnScreen(*w)};
}

std::optional<uint32_t> SimDesktop::focusedWindowOf(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto app = liveApp(pid);
  return app ? app->focusedWindow : std::nullopt;
}

std::vector<uint32_t> SimDesktop::stackingOrder() const {
  std::lock_guard lock(mutex_);
  std::vector<uint32_t> out;
  for (auto& w : windows_) out.push_back(w.spec.id);
  return out;
}

std::vector<uint64_t> SimDesktop::currentSpaces() const {
  std::lock_guard lock(mutex_);
  std::vector<uint64_t> out;
  for (auto& d : displays_) out.push_back(d.spec.currentSpace);
  return out;
}

int SimDesktop::trustPrompts() const {
  std::lock_guard lock(mutex_);
  return trustPrompts_;
}

}  // namespace velkor
