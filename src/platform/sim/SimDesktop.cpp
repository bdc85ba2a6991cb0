/*
 * Builds the simulated desktop's model from a scenario, finds things in it, changes it for tests
 * and passes on the notices. A change that causes notices collects them in a Pending under the
 * mutex, and deliver() runs once the lock is released. It posts each notice separately, and the
 * receivers are looked up when that task runs. Windows are tied to their application by serial,
 * not pid, so a reused pid does not inherit them. Scripted events wait in a sorted list until
 * pump() finds them due.
 */
#include "platform/sim/SimDesktop.h"

#include <algorithm>

#include "platform/sim/SimObserver.h"
#include "platform/sim/SimRunningApplication.h"

namespace velkor {

// ---------------------------------------------------------------- construction

std::shared_ptr<SimDesktop> SimDesktop::create(SimScenario scenario, const Clock& clock, PostToMain postToMain) {
  auto desktop = std::make_shared<SimDesktop>(Passkey{}, std::move(scenario), clock, std::move(postToMain));
  // Application objects need the desktop's weak reference, which exists only now.
  std::lock_guard lock(desktop->mutex_);
  // The objects get only a weak reference, because the desktop owns them through App::object and a
  // strong one would form a cycle.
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

// Fills the model in order of dependence: a window looks up its owner among the applications, and
// the default focus needs windows, owners and displays in place.
SimDesktop::SimDesktop(Passkey, SimScenario scenario, const Clock& clock, PostToMain postToMain)
    : clock_(clock), post_(postToMain ? std::move(postToMain) : postInline()), createdAt_(clock.now()) {
  config_ = std::move(scenario);
  for (auto& d : config_.displays) displays_.push_back({d});
  for (auto& p : config_.processes) addProcessLocked(p);
  // Notices caused by the initial state are dropped: nobody can have subscribed yet, and deliver()
  // needs weak_from_this(), which is still empty inside a constructor.
  Pending ignored;
  for (auto& a : config_.applications) addAppLocked(a, ignored);
  for (auto& w : config_.windows) {
    Window win;
    win.serial = nextSerial_++;
    win.spec = w;
    // A window whose pid has no live application keeps appSerial 0, which marks it as owned by
    // none.
    if (auto app = liveApp(w.pid)) win.appSerial = app->serial;
    windows_.push_back(std::move(win));
  }
  for (auto& app : apps_) {
    // A focused window named by the scenario is taken as it stands, even if minimized; the search
    // runs only when none is named. The main window falls back to the focused one.
    app.focusedWindow = app.spec.focusedWindow ? app.spec.focusedWindow : defaultFocus(app);
    app.mainWindow = app.spec.mainWindow ? app.spec.mainWindow : app.focusedWindow;
  }
  if (config_.frontmost) {
    // A named pid without a live application leaves frontmost_ at 0; the search below is not tried
    // as a fallback.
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
  // pump() stops at the first event that is not due, so the list must be in time order. The stable
  // sort keeps events of equal time in scenario order.
  std::stable_sort(events_.begin(), events_.end(), [](auto& a, auto& b) { return a.at < b.at; });
  // The live model now holds these lists, and clearing them leaves no second copy that would go
  // out of date.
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
// The search itself changes nothing, so the const lookups share the non-const one through a cast.
const SimDesktop::App* SimDesktop::liveApp(int32_t pid) const { return const_cast<SimDesktop*>(this)->liveApp(pid); }

SimDesktop::App* SimDesktop::appBySerial(uint64_t serial) {
  return firstMatch(apps_, [serial](const App& a) { return a.serial == serial; });
}
const SimDesktop::App* SimDesktop::appBySerial(uint64_t serial) const {
  return const_cast<SimDesktop*>(this)->appBySerial(serial);
}

// Should an id occur twice, the window nearer the front is found. The pointer leads into windows_
// and must not be kept across a change to that vector, including raise().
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

// A window that names no Space counts as shown everywhere. Otherwise one match is enough: with
// Spaces 3 and 5, and displays showing 1 and 5, the answer is true.
bool SimDesktop::onShownSpace(const Window& w) const {
  if (w.spec.spaces.empty()) return true;
  for (auto& d : displays_)
    for (auto s : w.spec.spaces)
      if (s == d.spec.currentSpace) return true;
  return false;
}

// A value set in the spec overrides the derived one. Without it, a hidden owner, being minimized
// or lying on a Space not shown each takes the window off screen. A window without an owner skips
// the hidden test.
bool SimDesktop::isOnScreen(const Window& w) const {
  if (w.spec.onScreen) return *w.spec.onScreen;
  auto app = appBySerial(w.appSerial);
  if (app && app->spec.hidden) return false;
  return !w.spec.minimized && onShownSpace(w);
}

// Unlike isOnScreen(), this ignores minimizing and hiding, so such windows stay listed while their
// Space is shown.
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

// Takes the application's frontmost window that is listed and not minimized, since windowsOf()
// keeps the front-to-back order of windows_. Gives nothing if there is no such window.
std::optional<uint32_t> SimDesktop::defaultFocus(const App& app) const {
  for (auto w : windowsOf(app))
    if (!w->spec.minimized && isAXListed(*w)) return w->spec.id;
  return std::nullopt;
}

// Moves the window to the front and keeps the order of the rest: raising C in A, B, C gives C, A,
// B. If w refers into windows_, its slot then holds another window (here B), so look the window up
// again before using it.
void SimDesktop::raise(Window& w) {
  auto it = std::find_if(windows_.begin(), windows_.end(), [&](auto& x) { return x.serial == w.serial; });
  if (it == windows_.end() || it == windows_.begin()) return;
  std::rotate(windows_.begin(), it, it + 1);
}

RunningApplicationRef SimDesktop::appObject(const App& app) const { return app.object; }

// ---------------------------------------------------------------- delivery

void SimDesktop::deliver(Pending pending) {
  // The posted tasks take mutex_ themselves, so a poster that runs them at once would deadlock if
  // the caller still held it. The weak reference lets a queued task outlive the desktop and do
  // nothing.
  std::weak_ptr<SimDesktop> weak = weak_from_this();
  for (auto& event : pending.workspace) {
    post_([weak, event] {
      auto self = weak.lock();
      if (!self) return;
      // Callbacks are copied under the lock and called after it is released, so they may call back
      // into the desktop or change the subscriptions without upsetting this loop.
      std::vector<WorkspaceCallback> callbacks;
      {
        std::lock_guard lock(self->mutex_);
        for (auto& [token, sub] : self->subscriptions_)
          if (sub.kind == event.kind) callbacks.push_back(sub.callback);
      }
      for (auto& cb : callbacks) cb(event);
    });
  }
  // These are posted after all workspace events of the same Pending, so the order between the two
  // kinds is not kept.
  for (auto& notice : pending.ax) {
    post_([weak, notice] {
      auto self = weak.lock();
      if (!self) return;
      // Strong references keep the observers alive until the notice has been handed over. Expired
      // ones are passed over.
      std::vector<std::shared_ptr<SimObserver>> observers;
      {
        std::lock_guard lock(self->mutex_);
        for (auto& o : self->observers_)
          if (auto live = o.lock()) observers.push_back(std::move(live));
      }
      // No choice by pid is made here; each live observer is handed the notice together with its
      // pid.
      for (auto& o : observers) o->deliver(notice.pid, notice.windowSerial, notice.windowId, notice.name);
    });
  }
}

void SimDesktop::pump() {
  Pending pending;
  {
    std::lock_guard lock(mutex_);
    double now = clock_.now();
    // Event times count from the desktop's creation: with createdAt_ 100, an event at 2.5 fires
    // once the clock reads 102.5. All due events are applied before any notice goes out, so
    // receivers see the state after the last of them. The index moves on with each event, so none
    // fires twice.
    while (nextEvent_ < events_.size() && createdAt_ + events_[nextEvent_].at <= now)
      applyEventLocked(events_[nextEvent_++], pending);
  }
  deliver(std::move(pending));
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

bool SimDesktop::closeWindow(uint32_t id) {
  return mutate([&](Pending& pending) { return closeWindowLocked(id, pending); });
}
bool SimDesktop::setTitle(uint32_t id, const LooseValue& title) {
  return mutate([&](Pending& pending) { return setTitleLocked(id, title, pending); });
}
bool SimDesktop::setMinimized(uint32_t id, bool minimized) {
  return mutate([&](Pending& pending) { return setMinimizedLocked(id, minimized, pending); });
}
bool SimDesktop::focusWindow(uint32_t id) {
  return mutate([&](Pending& pending) { return focusWindowLocked(id, pending); });
}
bool SimDesktop::activate(int32_t pid, bool allWindows) {
  return mutate([&](Pending& pending) { return activateLocked(pid, {.allWindows = allWindows}, pending); });
}
bool SimDesktop::setHidden(int32_t pid, bool hidden) {
  return mutate([&](Pending& pending) { return setHiddenLocked(pid, hidden, pending); });
}
bool SimDesktop::exitProcess(int32_t pid) {
  return mutate([&](Pending& pending) { return exitProcessLocked(pid, pending); });
}

// Collects no notice, so it takes the lock directly instead of going through mutate().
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
    // Copied out under the lock, because app refers into apps_, which may change as soon as the
    // lock is released.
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

// An attribute's latency is stored beside the general one, and setting either leaves the other in
// place. A pid without a live application is ignored.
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

// An empty answer removes this window's override and leaves those of other windows alone.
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

// Sends the event without changing the model. If no live application has the pid, the event
// carries a null application.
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
  // The caller gets a copy, so it can walk the log while worker threads go on adding requests.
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
  // The on-screen state is worked out at the time of the call, so it follows the owner's hidden
  // state and the Spaces shown.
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
  // One entry per display, so a Space number repeats if two displays show the same one.
  for (auto& d : displays_) out.push_back(d.spec.currentSpace);
  return out;
}

int SimDesktop::trustPrompts() const {
  std::lock_guard lock(mutex_);
  return trustPrompts_;
}

}  // namespace velkor
