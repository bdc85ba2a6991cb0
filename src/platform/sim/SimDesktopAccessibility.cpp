// Accessibility requests: admitted against latency, time-outs and faults, logged, then run on the model.
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimElement.h"
#include "platform/sim/SimObserver.h"

#include <chrono>
#include <thread>

namespace velkor {

namespace {

// Empty when the value holds no boolean; setAttribute answers illegalArgument then, before it
// changes anything.
std::optional<bool> asBool(const AXValue& v) { return v.boolean(); }

// The window server's layer of windows kept above the others.
constexpr int64_t kFloatingLayer = 3;

}  // namespace

// ---------------------------------------------------------------- Accessibility

AXElementRef SimDesktop::applicationElement(int32_t pid) {
  // No check that the pid runs: the element is made for whatever number is given, and a request on
  // it later answers cannotComplete if liveApp finds nobody.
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

// The serial is what later requests use to find the window again, so an element does not pass to
// another window that gets the same id. The id goes along for the log and for the window filter of
// faults. The caller holds mutex_.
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
  // Counts a prompt only where one would appear: asked for while access is not granted.
  if (!config_.trusted && prompt) ++trustPrompts_;
  return config_.trusted;
}

bool SimDesktop::windowNumberFunctionAvailable() const {
  std::lock_guard lock(mutex_);
  return config_.functions.windowNumber;
}

// Does not pass through admitLocked, so latency, time-outs, injected faults and the trust setting
// have no effect here, and the logged cost is 0. The checks run from the missing function over an
// unfit element to a window that is gone, and the first that fails gives the error.
Result<uint32_t, AXError> SimDesktop::windowNumber(const AXElementRef& element) const {
  // Null for a null element or one of another implementation; both are logged with an empty target
  // and end as illegalArgument.
  auto sim = std::dynamic_pointer_cast<SimElement>(element);
  std::lock_guard lock(mutex_);
  // The method is const for its callers, yet the request has to enter the log.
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
  // axWindowNumber lets a scenario report a number that differs from the id in the window list;
  // without it the two agree.
  return w->spec.axWindowNumber.value_or(w->spec.id);
}

Result<AXObserverRef, AXError> SimDesktop::createObserver(int32_t pid, AXObserverCallback callback) {
  // Bad arguments are refused before trust is looked at, so a pid of 0 gives illegalArgument even
  // where access is not granted.
  if (pid < 1 || !callback) return fail(AXError::illegalArgument);
  std::lock_guard lock(mutex_);
  if (!config_.trusted) return fail(AXError::apiDisabled);
  auto observer = std::make_shared<SimObserver>(weak_from_this(), pid, std::move(callback));
  // The list keeps only a weak reference. The caller owns the observer, and dropping the last
  // reference ends it.
  observers_.push_back(observer);
  return AXObserverRef(observer);
}

// Compares addresses only and does not dereference the pointer, so an observer may pass itself
// while it is being destroyed. Its weak reference has expired by then, and the test for dead
// entries removes it, along with others left behind.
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
  // Time is the simulation's clock, not the machine's, so entries line up with the latencies and
  // time-outs of the scenario.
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

// Decides whether a request reaches the model and what it costs in virtual seconds. The order is
// trust, then latency, then faults, then the time limit. It does not advance the clock; it only
// reports the cost. Call it once per request, since it uses up the counters of the fault that
// matches.
AXError SimDesktop::admitLocked(const Target& target, float timeout, SimRequest::Operation op, const std::string& name,
                                double& cost) {
  cost = 0;
  if (!config_.trusted) return AXError::apiDisabled;
  double latency = 0;
  if (auto app = liveApp(target.pid)) {
    latency = app->spec.latency;
    // A latency set for this attribute or action replaces the application's general one; they are
    // not added up.
    if (auto it = app->spec.attributeLatency.find(name); it != app->spec.attributeLatency.end()) latency = it->second;
  }
  std::optional<AXError> injected;
  for (auto& f : faults_) {
    const auto& s = f.spec;
    // A count of 0 means used up, a positive one is counted down below, and a negative one stays
    // as it is and so applies without end.
    if (f.remaining == 0) continue;
    if (s.pid != 0 && s.pid != target.pid) continue;
    if (target.systemWide) continue;
    if (s.target == SimFaultSpec::Target::application && !target.application) continue;
    if (s.target == SimFaultSpec::Target::window && target.application) continue;
    if (s.windowId && *s.windowId != target.windowId) continue;
    // Listing names has no operation of its own among the faults, so only a fault for any
    // operation can hit it.
    bool opMatches = s.operation == SimFaultSpec::Operation::any ||
                     (s.operation == SimFaultSpec::Operation::copy && op == SimRequest::Operation::copy) ||
                     (s.operation == SimFaultSpec::Operation::set && op == SimRequest::Operation::set) ||
                     (s.operation == SimFaultSpec::Operation::action && op == SimRequest::Operation::action);
    if (!opMatches) continue;
    if (s.name != "*" && s.name != name) continue;
    // Skips are spent only by requests that match all the filters. With toSkip 2 and remaining 1,
    // the first two matching requests pass this fault by, the third is hit, and the fourth finds
    // remaining at 0. A skipped fault lets later ones in the list have their turn.
    if (f.toSkip > 0) {
      --f.toSkip;
      continue;
    }
    if (f.remaining > 0) --f.remaining;
    if (s.latency) latency = *s.latency;
    // The first fault that applies ends the search. Its error may be empty, in which case the
    // fault only changes the latency.
    injected = s.error;
    break;
  }
  // A time-out of 0 or less means the element set none, and the default holds.
  double limit = timeout > 0 ? timeout : config_.defaultMessagingTimeout;
  // A time-out outranks an injected error. With latency 3 and limit 1 the cost is 1, not 3, and
  // the answer is cannotComplete; a latency equal to the limit still gets through.
  if (latency > limit) {
    cost = limit;
    // Kept per thread, because only the thread whose request timed out has to wait, in
    // waitOutTimeOut.
    if (timeOutsWait_) timedOutUntil_[std::this_thread::get_id()] = clock_.now() + limit;
    return AXError::cannotComplete;
  }
  cost = latency;
  if (injected) return *injected;
  return AXError::success;
}

void SimDesktop::setTimeOutsWait(bool wait) {
  std::lock_guard lock(mutex_);
  timeOutsWait_ = wait;
  // Threads already waiting find their entry gone at the next poll and return.
  if (!wait) timedOutUntil_.clear();
}

// Blocks the calling thread until the clock reaches the end of its recorded time-out, and returns
// at once if there is none. Do not call it with mutex_ held. The lock is taken afresh in each
// round and released before the sleep, so that other threads can use the desktop meanwhile.
void SimDesktop::waitOutTimeOut() {
  const auto self = std::this_thread::get_id();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      auto until = timedOutUntil_.find(self);
      if (until == timedOutUntil_.end()) return;
      if (!timeOutsWait_ || clock_.now() >= until->second) {
        timedOutUntil_.erase(until);
        return;
      }
    }
    // Virtual time moves only when the test moves it.
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

Result<AXValue, AXError> SimDesktop::copyAttribute(const Target& t, float timeout, const std::string& name) {
  std::lock_guard lock(mutex_);
  double cost = 0;
  // Logs as it returns the error, so each way out below leaves one entry. It captures cost by
  // reference and therefore logs what admitLocked has put there.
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
      // Answers with an element made for the frontmost application's pid, or noValue while no
      // application is in front.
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
      // Only windows that isAXListed accepts appear here, so the list can be shorter than the
      // window server's.
      for (auto w : windowsOf(*app))
        if (isAXListed(*w)) list.push_back(makeWindowElementLocked(*w));
      return value(std::move(list));
    }
    if (name == ax::focusedWindow || name == ax::mainWindow) {
      // Both are ids held by the application and may be unset; a missing id and an id without a
      // window give noValue alike.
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
  // The window has closed since the element was made. This is told apart from the cannotComplete
  // of an application that is gone.
  if (!w) return fail(done(AXError::invalidUIElement));
  auto app = appBySerial(w->appSerial);
  const auto& s = w->spec;
  // A null in the scenario stands for an attribute that exists but has nothing in it.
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
    // Three cases: the window does not know the attribute, it knows it but has no document, or it
    // has a value, which may itself be null and then counts as noValue too.
    if (!s.documentSupported) return fail(done(AXError::attributeUnsupported));
    if (!s.document) return fail(done(AXError::noValue));
    return orNoValue(*s.document);
  }
  if (name == ax::main) return value(app && app->mainWindow == s.id);
  // Being the application's focused window is not enough, since that application must also be in
  // front. The main attribute above has no such condition, so a background application's window
  // can be main but not focused.
  if (name == ax::focused) return value(app && app->focusedWindow == s.id && frontmost_ == app->serial);
  if (name == ax::takesNoInput) return value(s.takesNoInput);
  if (name == ax::inFront) {
    // Front to back: no shown window of the ordinary or the floating (kept
    // above) layer before it overlaps it. The system's own layers (menus, bar
    // items) are no windows of the desktop's.
    if (!isOnScreen(*w)) return value(false);
    // windows_ runs from front to back, so reaching the window itself means that nothing before it
    // covered it. Any overlap counts: a 100 by 100 window at (50, 50) in front of one the same
    // size at (0, 0) shares 50 by 50 with it, and the answer is false.
    for (auto& other : windows_) {
      if (other.serial == w->serial) return value(true);
      if ((other.spec.layer != 0 && other.spec.layer != kFloatingLayer) || !isOnScreen(other) || !isAXListed(other))
        continue;
      if (!other.spec.frame.intersection(w->spec.frame).isEmpty()) return value(false);
    }
    return value(false);
  }
  return fail(done(AXError::attributeUnsupported));
}

template <class Change>
AXError SimDesktop::changeRequest(const Target& t, float timeout, SimRequest::Operation op, const std::string& name,
                                  Change change) {
  // Filled under the lock and delivered after it, so a receiver that calls back into the desktop
  // does not meet mutex_ still held by this thread.
  Pending pending;
  AXError result;
  {
    std::lock_guard lock(mutex_);
    double cost = 0;
    result = admitLocked(t, timeout, op, name, cost);
    // A refused or timed-out request leaves the model as it was. The log gets the change's own
    // result if it ran, and the refusal otherwise.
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
        // Setting false is accepted and changes nothing. Setting true fails for an application
        // whose policy is prohibited.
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
      // Moving and resizing queue no notification, so a client learns of the new frame only by
      // reading it.
      w->spec.frame.origin = *p;
      return AXError::success;
    }
    if (name == ax::size) {
      auto sz = v.size();
      // Written as a negated comparison so that NaN is refused as well: NaN >= 0 is false, whereas
      // a test for less than 0 would let it by. Zero is allowed.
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
      // Writes only the application's own record: the window is not raised and the frontmost
      // application stays. False is accepted without effect, and setting the window that already
      // holds the place queues nothing.
      if (*b && app) {
        bool focus = name == ax::focused;
        // Has to be a reference, since the assignment below must reach the application's field.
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
    // An application has no actions here, but one that is gone is reported as such first.
    if (t.application) return liveApp(t.pid) ? AXError::actionUnsupported : AXError::cannotComplete;
    auto w = windowBySerial(t.windowSerial);
    if (!w) return AXError::invalidUIElement;
    if (name != ax::raiseAction) return AXError::actionUnsupported;
    // Raising also gives the window its application's focus, unless it takes no input. It does not
    // bring the application to the front.
    focusWindowLocked(w->spec.id, pending);
    return AXError::success;
  });
}

Result<std::vector<std::string>, AXError> SimDesktop::names(const Target& t, float timeout, bool actions) {
  std::lock_guard lock(mutex_);
  double cost = 0;
  // The label stands in for an attribute name, so attributeLatency and the name filter of faults
  // can single out these listings.
  std::string label = actions ? "_actionNames" : "_attributeNames";
  auto e = admitLocked(t, timeout, SimRequest::Operation::names, label, cost);
  // Whether the target still exists is asked only after admission, so a time-out or a fault hides
  // that it is gone.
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
  // Keep these lists in step with the names copyAttribute answers and the one action performAction
  // carries out.
  return std::vector<std::string>{ax::role,     ax::subrole, ax::title,        ax::minimized,
                                  ax::position, ax::size,    ax::fullScreen,   ax::document,
                                  ax::main,     ax::focused, ax::takesNoInput, ax::inFront};
}

}  // namespace velkor
