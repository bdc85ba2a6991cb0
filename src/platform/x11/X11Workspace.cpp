/*
 * Keeps the set of running applications and the frontmost one in step with the X server and with
 * process exits, and tells subscribers what changed. Events on the root ask for a new read; its
 * result reaches apply, which settles the application list first and the activations after it. A
 * second thread sleeps on the processes' pidfds and asks for the same list read when one ends. The
 * window map, the application order and the subscribers are shared under one mutex, which is
 * released before subscribers are called.
 */
#include "platform/x11/X11Workspace.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

#include "foundation/Text.h"
#include "platform/x11/X11WorkspaceState.h"

namespace velkor {

// Returns a copy, because the next list replaces the whole map; an unknown pid gives an empty
// vector.
std::vector<xcb_window_t> X11WorkspaceState::windowsOf(int32_t pid) const {
  std::lock_guard lock(mutex);
  auto it = windowsByPid.find(pid);
  return it == windowsByPid.end() ? std::vector<xcb_window_t>{} : it->second;
}

// The callbacks are copied under the lock and run without it, so a callback may subscribe or
// unsubscribe, which take the same mutex. One removed while an event is being delivered can
// therefore still be called for that event.
void X11WorkspaceState::emit(WorkspaceNotification kind, RunningApplicationRef app) {
  std::vector<WorkspaceCallback> callbacks;
  {
    std::lock_guard lock(mutex);
    for (auto& [token, sub] : subscribers)
      if (sub.first == kind) callbacks.push_back(sub.second);
  }
  WorkspaceEvent event{kind, std::move(app)};
  for (auto& cb : callbacks) cb(event);
}

// The installed application the window's class names, else the script a
// program of Tk's default class runs, else the class itself.
X11RunningApplication::Naming X11WorkspaceState::naming(const XWindowInfo& w,
                                                        const std::optional<std::string>& script) const {
  // Script and class names are lowercased for the identifier only: class "Gimp" gives identifier
  // "gimp" and name "Gimp". A path comes from an installed entry alone, and with no source at all
  // the naming stays empty.
  X11RunningApplication::Naming n;
  auto entry = entries ? entries->match(w.gtkApplicationId, w.className, w.classInstance) : std::nullopt;
  if (entry) {
    n.bundleIdentifier = entry->id;
    n.name = entry->name;
    n.bundlePath = entry->path;
  } else if (script) {
    n.bundleIdentifier = Text::asciiLowercase(*script);
    n.name = *script;
  } else if (w.className && !w.className->empty()) {
    n.bundleIdentifier = Text::asciiLowercase(*w.className);
    n.name = *w.className;
  }
  return n;
}

// `w.pid` must be set. applyList calls this with the mutex held, so nothing here may take it
// directly; the two closures lock it when they are run later.
std::shared_ptr<X11RunningApplication> X11WorkspaceState::makeApp(const XWindowInfo& w,
                                                                  const std::optional<std::string>& script,
                                                                  const TaskInfo& task) {
  X11ApplicationInfo info;
  info.pid = *w.pid;
  auto n = naming(w, script);
  info.bundleIdentifier = std::move(n.bundleIdentifier);
  info.name = std::move(n.name);
  info.bundlePath = std::move(n.bundlePath);
  if (processes) info.executablePath = processes->executablePath(info.pid);
  // Seconds and microseconds become one number: 100 s and 250000 µs give 100.25.
  info.launchDate = double(task.startSeconds) + double(task.startMicroseconds) / 1e6;
  // The state owns the applications and they own these closures, so a shared pointer here would
  // keep both alive for good. An application that outlives the state reports no windows.
  std::weak_ptr<X11WorkspaceState> weak = weak_from_this();
  int32_t pid = info.pid;
  return std::make_shared<X11RunningApplication>(
      x, std::move(info),
      [weak, pid] {
        auto s = weak.lock();
        return s ? s->windowsOf(pid) : std::vector<xcb_window_t>{};
      },
      [weak](X11RunningApplication& app, bool hidden) {
        auto s = weak.lock();
        if (!s) return;
        // The handler gets a plain reference, so the shared pointer is looked up in `order` for
        // the event to hold on to the application until the posted call runs.
        RunningApplicationRef ref;
        {
          std::lock_guard lock(s->mutex);
          for (auto& a : s->order)
            if (a.get() == &app) ref = a;
        }
        s->post([weak, ref, hidden] {
          if (auto s2 = weak.lock())
            s2->emit(hidden ? WorkspaceNotification::didHideApplication : WorkspaceNotification::didUnhideApplication,
                     ref);
        });
      });
}

bool X11WorkspaceState::processAlive(const X11RunningApplication& app) const {
  // With a zero time-out poll returns at once, and 0 means that nothing is ready, so the process
  // still runs. Without a pidfd only the pid is looked up, which a newer process may have taken;
  // applyList compares start times for that reason.
  if (app.pidfd() >= 0) {
    pollfd p{app.pidfd(), POLLIN, 0};
    return ::poll(&p, 1, 0) == 0;  // readable: the process has exited
  }
  return processes && processes->taskInfo(app.processIdentifier()).has_value();
}

std::shared_ptr<X11RunningApplication> X11WorkspaceState::desktopApp() {
  // Made once and kept, because resolveFront compares pointers: a fresh object each time would
  // look like a new activation. `wmPid` is read only at that first call.
  if (desktop) return desktop;
  X11ApplicationInfo info;
  info.name = "Desktop";
  info.bundleIdentifier = "x11.desktop";
  if (wmPid) info.pid = *wmPid;
  desktop = std::make_shared<X11RunningApplication>(
      x, std::move(info), [] { return std::vector<xcb_window_t>{}; }, nullptr);
  return desktop;
}

void X11WorkspaceState::apply(const Observed& o) {
  // Results may arrive out of order: once generation 5 is applied, a late 4 is dropped whole, its
  // activations included.
  if (o.generation <= appliedGeneration) return;  // a synchronous read came later
  appliedGeneration = o.generation;
  // The list goes first, so that an activation of an application launched in the same turn finds
  // it in `order`.
  if (o.listRead) applyList(o);
  for (auto& pid : o.activations) {
    activePid = pid;
    resolveFront();
  }
  // A window read in this turn may own the active window reported earlier.
  if (o.listRead) resolveFront();
}

std::optional<std::string> X11WorkspaceState::scriptOf(const Observed& o, int32_t pid) {
  auto it = o.scripts.find(pid);
  return it == o.scripts.end() ? std::nullopt : std::optional<std::string>(it->second);
}

// Brings `apps` and `order` in line with one observed list. Changes are collected under the mutex
// and told after it is released.
void X11WorkspaceState::applyList(const Observed& o) {
  std::vector<std::pair<WorkspaceNotification, RunningApplicationRef>> events;
  std::vector<std::shared_ptr<X11RunningApplication>> launched;
  std::vector<uint32_t> unlisted;
  {
    std::lock_guard lock(mutex);
    // Must run before `windowsByPid` is replaced below, as it compares old with new: from 1, 2, 3
    // to 2, 3, 4 only window 1 is told. The new ids are pooled over all pids, so a window that
    // merely changed its pid is not reported.
    if (windowUnlisted) {
      std::set<xcb_window_t> listed;
      for (auto& [pid, windows] : o.byPid) listed.insert(windows.begin(), windows.end());
      for (auto& [pid, windows] : windowsByPid)
        for (xcb_window_t w : windows)
          if (!listed.count(w)) unlisted.push_back(w);
    }
    windowsByPid = o.byPid;
    std::set<ProcessKey> present;
    for (auto& [pid, windows] : o.byPid) {
      auto t = o.tasks.find(pid);
      if (t == o.tasks.end() || !t->second) continue;  // gone already
      const TaskInfo& task = *t->second;
      // The start time is part of the key, so a reused pid becomes a new application instead of
      // inheriting the old one's state.
      ProcessKey key{pid, task.startSeconds, task.startMicroseconds};
      present.insert(key);
      auto it = apps.find(key);
      if (it == apps.end()) {
        // `naming.at` throws for a missing pid, so the observation must carry a naming window for
        // each pid that has windows and a task.
        auto app = makeApp(o.naming.at(pid), scriptOf(o, pid), task);
        apps.emplace(key, app);
        launched.push_back(app);
      } else {
        it->second->rename(naming(o.naming.at(pid), scriptOf(o, pid)));
      }
      // Set on each read, not just at launch: an application moves between regular and accessory
      // as its normal windows come and go.
      apps[key]->setPolicy(o.hasNormal.count(pid) ? ActivationPolicy::regular : ActivationPolicy::accessory);
    }
    // Without windows an application stays while its process lives; a
    // different process under the same number ends the old one.
    for (auto it = apps.begin(); it != apps.end();) {
      // A key seen in this read stays. If its pid has windows but the key was not seen, the
      // process is gone or replaced and the entry ends. With no windows at all, it stays only
      // while alive with the same start time.
      bool keep = present.count(it->first) || (!o.byPid.count(it->first.pid) && processAlive(*it->second) && [&] {
                    auto t = processes ? processes->taskInfo(it->first.pid) : std::nullopt;
                    return t && t->startSeconds == it->first.seconds && t->startMicroseconds == it->first.micros;
                  }());
      if (keep) {
        ++it;
        continue;
      }
      // Marked before any event goes out, since resolveFront checks the flag to leave out a
      // deactivation for an application already reported as ended.
      it->second->setTerminated();
      it->second->setActive(false);
      events.emplace_back(WorkspaceNotification::didTerminateApplication, it->second);
      order.erase(std::remove(order.begin(), order.end(), it->second), order.end());
      it = apps.erase(it);
    }
    // Several launches found in one read are announced by start time, not by pid: pid 900 started
    // at 10.5 comes before pid 40 started at 12.0.
    std::sort(launched.begin(), launched.end(),
              [](auto& a, auto& b) { return a->launchDate().value_or(0) < b->launchDate().value_or(0); });
    for (auto& app : launched) {
      order.push_back(app);
      events.emplace_back(WorkspaceNotification::didLaunchApplication, app);
    }
  }
  // The watcher sleeps without a time-out on the descriptors it gathered earlier; waking it makes
  // it gather again and include the new pidfds.
  if (!launched.empty() && wake) {
    uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
  }
  // Terminations were collected before launches, so a process replaced under the same pid is seen
  // to end before its successor starts.
  for (auto& [kind, app] : events) emit(kind, app);
  // The copy keeps the handler alive during the calls even if it sets another one.
  if (auto told = windowUnlisted)
    for (uint32_t w : unlisted) told(w);
}

// Makes the owner of the active window frontmost (the desktop when nothing
// or nothing known has the focus) and tells the subscribers, one activation
// at a time so that each is seen with its own frontmost application.
void X11WorkspaceState::resolveFront() {
  std::shared_ptr<X11RunningApplication> newFront, old;
  {
    std::lock_guard lock(mutex);
    // No match, or no active pid, falls through to the desktop. The pid stays in `activePid`, so a
    // later list that brings its application makes it frontmost then.
    if (activePid)
      for (auto& a : order)
        if (a->processIdentifier() == *activePid) newFront = a;
    if (!newFront) newFront = desktopApp();
    old = frontmost;
    frontmost = newFront;
  }
  // Makes repeated calls harmless: apply may come here several times in a turn, and only a real
  // change is told.
  if (old == newFront) return;
  std::vector<std::pair<WorkspaceNotification, RunningApplicationRef>> events;
  if (old) {
    old->setActive(false);
    // If A exits while B takes the focus, subscribers see A terminated and B activated, with no
    // deactivation of A between them.
    if (!old->isTerminated()) events.emplace_back(WorkspaceNotification::didDeactivateApplication, old);
  }
  newFront->setActive(true);
  events.emplace_back(WorkspaceNotification::didActivateApplication, newFront);
  for (auto& [kind, app] : events) emit(kind, app);
}

// Waits on the pidfds of every application for process exits.
void X11WorkspaceState::watch() {
  // A pidfd stays readable once its process has exited. Without this set the next poll would
  // return at once, again and again, until the list read removes the application.
  std::set<int> reported;
  while (!stopping) {
    // Rebuilt on every round; slot 0 is the wake descriptor, which is why the scan for exits
    // starts at 1.
    std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
    {
      std::lock_guard lock(mutex);
      for (auto& a : order)
        if (a->pidfd() >= 0 && !reported.count(a->pidfd())) fds.push_back({a->pidfd(), POLLIN, 0});
    }
    // An interrupted poll leaves no usable results, so the round starts over and checks `stopping`
    // again.
    if (::poll(fds.data(), fds.size(), -1) < 0) continue;
    if (fds[0].revents & POLLIN) {
      // Reading resets the eventfd's counter; left unread, it would end every following poll
      // immediately.
      uint64_t n;
      [[maybe_unused]] auto r = ::read(wake.get(), &n, sizeof n);
    }
    bool exited = false;
    for (size_t i = 1; i < fds.size(); ++i)
      if (fds[i].revents) {
        reported.insert(fds[i].fd);
        exited = true;
      }
    if (exited) schedule(kListChanged);
  }
}

// The wake descriptor and the queue exist before the subscription, because an event may call for a
// read as soon as it is in place. The watcher starts last, after the first read has filled the
// list it waits on.
X11Workspace::X11Workspace(std::shared_ptr<XConnection> connection, PostToMain post,
                           std::shared_ptr<const KernelProcessInfo> processes,
                           std::shared_ptr<const DesktopEntryIndex> entries)
    : state_(std::make_shared<State>()) {
  state_->x = std::move(connection);
  state_->post = std::move(post);
  state_->processes = std::move(processes);
  state_->entries = std::move(entries);
  state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  state_->queue = std::make_unique<ThreadSerialQueue>("x11.workspace");

  XConnection& x = *state_->x;
  const xcb_window_t root = x.root();
  const xcb_atom_t active = x.atom(XAtom::_NET_ACTIVE_WINDOW), list = x.atom(XAtom::_NET_CLIENT_LIST),
                   stacking = x.atom(XAtom::_NET_CLIENT_LIST_STACKING), desktop = x.atom(XAtom::_NET_CURRENT_DESKTOP),
                   windowDesktop = x.atom(XAtom::_NET_WM_DESKTOP), tkRegistry = x.atom(XAtom::InterpRegistry),
                   windowState = x.atom(XAtom::_NET_WM_STATE), iconState = x.atom(XAtom::WM_STATE);
  // The event handler holds the state weakly, so an event delivered during or after destruction
  // finds nothing and returns.
  std::weak_ptr<State> weak = state_;
  // The root's new children: a Tk client may make its main window late.
  x.addEventMask(root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  state_->xSubscription = x.subscribe([=](const xcb_generic_event_t& ev) {
    auto s = weak.lock();
    if (!s) return;
    uint8_t type = XConnection::eventType(ev);
    if (type == XCB_CREATE_NOTIFY) {
      auto& c = reinterpret_cast<const xcb_create_notify_event_t&>(ev);
      if (c.parent == root) s->tkWindowChanged(c.window, true);
    } else if (type == XCB_DESTROY_NOTIFY) {
      // A read window's own event; its id is free for the next client.
      auto& d = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev);
      // The root's substructure mask also reports destroyed children, but with the root as
      // `event`; those are passed over.
      if (d.event == d.window) s->windowDestroyed(d.window);
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root) {
        if (p.atom == XCB_ATOM_WM_CLASS) s->tkWindowChanged(p.window, false);
        // The manager moved a client window to another desktop (or onto all).
        if (p.atom == windowDesktop)
          s->post([weak] {
            if (auto s2 = weak.lock()) s2->emit(WorkspaceNotification::windowSpacesDidChange, nullptr);
          });
        // Minimized or restored: the manager sets both.
        if (p.atom == windowState || p.atom == iconState)
          s->post([weak] {
            if (auto s2 = weak.lock()) s2->emit(WorkspaceNotification::windowStatesDidChange, nullptr);
          });
        return;
      }
      if (p.atom == list || p.atom == stacking) {
        // The stacking order too: the windows of an application are kept
        // front to back.
        s->schedule(State::kListChanged);
      } else if (p.atom == active) {
        // Asked as the change is dispatched, so that each activation of a
        // quick series is seen in order even while a read is under way.
        auto cookie = xcb_get_property(s->x->raw(), 0, root, active, XCB_ATOM_WINDOW, 0, 1);
        // xcb buffers requests. Flushing sends this one now, so that the answer is close to the
        // change that caused it; the reply is not awaited here, only its sequence number is handed
        // on.
        s->x->flush();
        s->schedule(0, cookie.sequence);
      } else if (p.atom == tkRegistry) {
        // A Tk program lists itself before it shows a window, so the list
        // change that names it comes after this; a rename comes alone, and the
        // program is named again.
        s->tkInterpretersStale = true;
        s->schedule(State::kListChanged);
      } else if (p.atom == desktop) {
        s->post([weak] {
          if (auto s2 = weak.lock()) s2->emit(WorkspaceNotification::activeSpaceDidChange, nullptr);
        });
      }
    }
  });
  screenWatch_ = std::make_unique<X11Screens>(state_->x);
  screenWatch_->watchChanges(state_->post, [weak] {
    if (auto s = weak.lock()) s->emit(WorkspaceNotification::screenParametersDidChange, nullptr);
  });
  // The first read sends no notifications: nothing has subscribed yet.
  state_->refresh();
  // The thread gets a bare pointer and does not keep the state alive, so the destructor has to
  // join it before letting go of `state_`.
  state_->watcher = std::thread([s = state_.get()] { s->watch(); });
}

// Stops the sources before the worker: screen changes, X events and the watcher can all lead to
// new work, so the queue goes last.
X11Workspace::~X11Workspace() {
  screenWatch_.reset();
  state_->x->unsubscribe(state_->xSubscription);
  // Set before the write, so that the woken thread sees it at its next loop test instead of going
  // back to sleep.
  state_->stopping = true;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
  if (state_->watcher.joinable()) state_->watcher.join();
  // Lets a turn under way finish; its result is posted and finds no state.
  std::unique_ptr<ThreadSerialQueue> queue;
  {
    // Taken out under the lock but destroyed outside it: a running turn that needed `queueMutex`
    // would otherwise wait for us while we wait for it. From here on renewIdleThread finds no
    // queue.
    std::lock_guard lock(state_->queueMutex);
    queue = std::move(state_->queue);
  }
  queue.reset();
}

void X11Workspace::renewIdleThread() {
  std::lock_guard lock(state_->queueMutex);
  if (state_->queue) state_->queue->renewIdleThread();
}

std::vector<RunningApplicationRef> X11Workspace::runningApplications() const {
  std::lock_guard lock(state_->mutex);
  return {state_->order.begin(), state_->order.end()};
}

RunningApplicationRef X11Workspace::frontmostApplication() const {
  std::lock_guard lock(state_->mutex);
  return state_->frontmost;
}

// Searches installed entries only, so an identifier derived from a window class or a script finds
// a path only if an entry has that id too.
std::optional<std::string> X11Workspace::applicationPath(const std::string& bundleIdentifier) const {
  if (!state_->entries) return std::nullopt;
  auto e = state_->entries->byId(bundleIdentifier);
  if (!e) return std::nullopt;
  return e->path;
}

WorkspaceSubscription X11Workspace::subscribe(WorkspaceNotification kind, WorkspaceCallback callback) {
  std::lock_guard lock(state_->mutex);
  // Tokens count up and are not handed out again, so unsubscribing an old one cannot remove a
  // newer subscription.
  auto token = state_->nextToken++;
  state_->subscribers[token] = {kind, std::move(callback)};
  return token;
}

void X11Workspace::unsubscribe(WorkspaceSubscription token) {
  std::lock_guard lock(state_->mutex);
  state_->subscribers.erase(token);
}

void X11Workspace::refresh() { state_->refresh(); }

// Runs the subscribers on the calling thread before it returns, without posting.
void X11Workspace::deliverSleepWake(bool sleeping) {
  state_->emit(sleeping ? WorkspaceNotification::willSleep : WorkspaceNotification::didWake, nullptr);
}

// applyList works out lost windows only while a handler is set, so windows that went away earlier
// are not reported afterwards.
void X11Workspace::setWindowUnlistedHandler(std::function<void(uint32_t)> handler) {
  state_->windowUnlisted = std::move(handler);
}

}  // namespace velkor
