#include "platform/x11/X11Workspace.h"
#include "platform/x11/XPropertyValues.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "platform/x11/X11RunningApplication.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

namespace {

struct ProcessKey {
  int32_t pid = 0;
  uint64_t seconds = 0, micros = 0;
  auto operator<=>(const ProcessKey&) const = default;
};

std::string lower(std::string s) {
  for (char& c : s) c = char(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

}  // namespace

struct X11Workspace::State : std::enable_shared_from_this<X11Workspace::State> {
  std::shared_ptr<XConnection> x;
  PostToMain post;
  std::shared_ptr<const KernelProcessInfo> processes;
  std::shared_ptr<const DesktopEntryIndex> entries;

  mutable std::mutex mutex;
  std::map<ProcessKey, std::shared_ptr<X11RunningApplication>> apps;
  std::vector<std::shared_ptr<X11RunningApplication>> order;  // launch order
  std::map<int32_t, std::vector<xcb_window_t>> windowsByPid;    // front to back
  std::shared_ptr<X11RunningApplication> frontmost;
  std::shared_ptr<X11RunningApplication> desktop;
  std::map<WorkspaceSubscription, std::pair<WorkspaceNotification, WorkspaceCallback>> subscribers;
  WorkspaceSubscription nextToken = 1;

  XConnection::SubscriptionId xSubscription = 0;
  UniqueFd wake;
  std::atomic<bool> stopping{false};
  std::thread watcher;

  std::vector<xcb_window_t> windowsOf(int32_t pid) const {
    std::lock_guard lock(mutex);
    auto it = windowsByPid.find(pid);
    return it == windowsByPid.end() ? std::vector<xcb_window_t>{} : it->second;
  }

  void emit(WorkspaceNotification kind, RunningApplicationRef app) {
    std::vector<WorkspaceCallback> callbacks;
    {
      std::lock_guard lock(mutex);
      for (auto& [token, sub] : subscribers)
        if (sub.first == kind) callbacks.push_back(sub.second);
    }
    WorkspaceEvent event{kind, std::move(app)};
    for (auto& cb : callbacks) cb(event);
  }

  std::shared_ptr<X11RunningApplication> makeApp(const XWindowInfo& w, const TaskInfo& task) {
    X11ApplicationInfo info;
    info.pid = *w.pid;
    auto entry = entries ? entries->match(w.gtkApplicationId, w.className, w.classInstance) : std::nullopt;
    if (entry) {
      info.bundleIdentifier = entry->id;
      info.name = entry->name;
      info.bundlePath = entry->path;
    } else if (w.className && !w.className->empty()) {
      info.bundleIdentifier = lower(*w.className);
      info.name = *w.className;
    }
    if (processes) info.executablePath = processes->executablePath(info.pid);
    info.launchDate = double(task.startSeconds) + double(task.startMicroseconds) / 1e6;
    std::weak_ptr<State> weak = weak_from_this();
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
          RunningApplicationRef ref;
          {
            std::lock_guard lock(s->mutex);
            for (auto& a : s->order)
              if (a.get() == &app) ref = a;
          }
          s->post([weak, ref, hidden] {
            if (auto s2 = weak.lock())
              s2->emit(hidden ? WorkspaceNotification::didHideApplication : WorkspaceNotification::didUnhideApplication, ref);
          });
        });
  }

  bool processAlive(const X11RunningApplication& app) const {
    if (app.pidfd() >= 0) {
      pollfd p{app.pidfd(), POLLIN, 0};
      return ::poll(&p, 1, 0) == 0;  // readable: the process has exited
    }
    return processes && processes->taskInfo(app.processIdentifier()).has_value();
  }

  std::shared_ptr<X11RunningApplication> desktopApp(std::optional<xcb_window_t> checkWindow) {
    if (desktop) return desktop;
    X11ApplicationInfo info;
    info.name = "Desktop";
    info.bundleIdentifier = "x11.desktop";
    if (checkWindow) {
      auto w = XWindowReader(*x).readWindow(*checkWindow, xfield::pid, x->defaultDeadline());
      if (w && !w->error && w->pid) info.pid = *w->pid;
    }
    desktop = std::make_shared<X11RunningApplication>(x, std::move(info), [] { return std::vector<xcb_window_t>{}; },
                                                      nullptr);
    return desktop;
  }

  void refresh() {
    auto deadline = x->defaultDeadline();
    XWindowReader reader(*x);
    auto root = reader.readRoot(deadline);
    if (!root) return;
    std::vector<xcb_window_t> front(root->clientListStacking.rbegin(), root->clientListStacking.rend());
    auto infos = reader.readWindows(front, xfield::type | xfield::pid | xfield::wmClass, deadline);
    if (!infos) return;

    std::map<int32_t, std::vector<xcb_window_t>> byPid;
    std::map<int32_t, const XWindowInfo*> firstWindow;
    std::set<int32_t> hasNormal;
    for (auto& w : *infos) {
      if (w.error || !w.pid) continue;
      byPid[*w.pid].push_back(w.window);
      if (!firstWindow.count(*w.pid) || (!firstWindow[*w.pid]->className && w.className)) firstWindow[*w.pid] = &w;
      if (w.kind == XWindowKind::normal) hasNormal.insert(*w.pid);
    }
    std::optional<int32_t> activePid;
    if (root->activeWindow)
      for (auto& w : *infos)
        if (w.window == *root->activeWindow && w.pid) activePid = w.pid;

    // Process records are read outside the lock: they touch /proc.
    std::map<int32_t, std::optional<TaskInfo>> tasks;
    for (auto& [pid, _] : byPid) tasks[pid] = processes ? processes->taskInfo(pid) : std::nullopt;

    std::vector<std::pair<WorkspaceNotification, RunningApplicationRef>> events;
    std::vector<std::shared_ptr<X11RunningApplication>> launched;
    {
      std::lock_guard lock(mutex);
      windowsByPid = byPid;
      std::set<ProcessKey> present;
      for (auto& [pid, windows] : byPid) {
        auto& task = tasks[pid];
        if (!task) continue;  // gone already
        ProcessKey key{pid, task->startSeconds, task->startMicroseconds};
        present.insert(key);
        auto it = apps.find(key);
        if (it == apps.end()) {
          auto app = makeApp(*firstWindow[pid], *task);
          apps.emplace(key, app);
          launched.push_back(app);
        }
        apps[key]->setPolicy(hasNormal.count(pid) ? ActivationPolicy::regular : ActivationPolicy::accessory);
      }
      // Without windows an application stays while its process lives; a
      // different process under the same number ends the old one.
      for (auto it = apps.begin(); it != apps.end();) {
        bool keep = present.count(it->first) ||
                    (!byPid.count(it->first.pid) && processAlive(*it->second) &&
                     [&] {
                       auto t = processes ? processes->taskInfo(it->first.pid) : std::nullopt;
                       return t && t->startSeconds == it->first.seconds && t->startMicroseconds == it->first.micros;
                     }());
        if (keep) {
          ++it;
          continue;
        }
        it->second->setTerminated();
        it->second->setActive(false);
        events.emplace_back(WorkspaceNotification::didTerminateApplication, it->second);
        order.erase(std::remove(order.begin(), order.end(), it->second), order.end());
        it = apps.erase(it);
      }
      std::sort(launched.begin(), launched.end(),
                [](auto& a, auto& b) { return a->launchDate().value_or(0) < b->launchDate().value_or(0); });
      for (auto& app : launched) {
        order.push_back(app);
        events.emplace_back(WorkspaceNotification::didLaunchApplication, app);
      }
    }

    std::shared_ptr<X11RunningApplication> newFront;
    if (activePid) {
      std::lock_guard lock(mutex);
      for (auto& a : order)
        if (a->processIdentifier() == *activePid) newFront = a;
    }
    if (!newFront) {
      auto check = cardinalCheckWindow();
      std::lock_guard lock(mutex);
      newFront = desktopApp(check);
    }
    std::shared_ptr<X11RunningApplication> old;
    {
      std::lock_guard lock(mutex);
      old = frontmost;
      frontmost = newFront;
    }
    if (old != newFront) {
      if (old) {
        old->setActive(false);
        if (!old->isTerminated()) events.emplace_back(WorkspaceNotification::didDeactivateApplication, old);
      }
      newFront->setActive(true);
      events.emplace_back(WorkspaceNotification::didActivateApplication, newFront);
    }
    if (!launched.empty() && wake) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
    for (auto& [kind, app] : events) emit(kind, app);
  }

  std::optional<xcb_window_t> cardinalCheckWindow() {
    auto cookie = xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::_NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW, 0, 1);
    auto r = x->reply<xcb_get_property_reply_t>(cookie, x->defaultDeadline());
    if (!r) return std::nullopt;
    return XPropertyValues::firstCardinal(
        r.value()->format, {static_cast<const char*>(xcb_get_property_value(r.value().get())),
                            static_cast<size_t>(xcb_get_property_value_length(r.value().get()))});
  }

  // Waits on the pidfds of every application for process exits.
  void watch() {
    std::set<int> reported;
    while (!stopping) {
      std::vector<pollfd> fds{{wake.get(), POLLIN, 0}};
      {
        std::lock_guard lock(mutex);
        for (auto& a : order)
          if (a->pidfd() >= 0 && !reported.count(a->pidfd())) fds.push_back({a->pidfd(), POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), -1) < 0) continue;
      if (fds[0].revents & POLLIN) {
        uint64_t n;
        [[maybe_unused]] auto r = ::read(wake.get(), &n, sizeof n);
      }
      bool exited = false;
      for (size_t i = 1; i < fds.size(); ++i)
        if (fds[i].revents) {
          reported.insert(fds[i].fd);
          exited = true;
        }
      if (exited) {
        std::weak_ptr<State> weak = weak_from_this();
        post([weak] {
          if (auto s = weak.lock()) s->refresh();
        });
      }
    }
  }
};

X11Workspace::X11Workspace(std::shared_ptr<XConnection> connection, PostToMain post,
                           std::shared_ptr<const KernelProcessInfo> processes,
                           std::shared_ptr<const DesktopEntryIndex> entries)
    : state_(std::make_shared<State>()) {
  state_->x = std::move(connection);
  state_->post = std::move(post);
  state_->processes = std::move(processes);
  state_->entries = std::move(entries);
  state_->wake.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));

  XConnection& x = *state_->x;
  const xcb_window_t root = x.root();
  const xcb_atom_t active = x.atom(XAtom::_NET_ACTIVE_WINDOW), list = x.atom(XAtom::_NET_CLIENT_LIST),
                   stacking = x.atom(XAtom::_NET_CLIENT_LIST_STACKING), desktop = x.atom(XAtom::_NET_CURRENT_DESKTOP);
  std::weak_ptr<State> weak = state_;
  state_->xSubscription = x.subscribe([=](const xcb_generic_event_t& ev) {
    auto s = weak.lock();
    if (!s) return;
    uint8_t type = XConnection::eventType(ev);
    if (type == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root) return;
      if (p.atom == active || p.atom == list) {
        s->post([weak] { if (auto s2 = weak.lock()) s2->refresh(); });
      } else if (p.atom == desktop) {
        s->post([weak] { if (auto s2 = weak.lock()) s2->emit(WorkspaceNotification::activeSpaceDidChange, nullptr); });
      }
      (void)stacking;
    }
  });
  screenWatch_ = std::make_unique<X11Screens>(state_->x);
  screenWatch_->watchChanges(state_->post, [weak] {
    if (auto s = weak.lock()) s->emit(WorkspaceNotification::screenParametersDidChange, nullptr);
  });
  // The first read sends no notifications: nothing has subscribed yet.
  state_->refresh();
  state_->watcher = std::thread([s = state_.get()] { s->watch(); });
}

X11Workspace::~X11Workspace() {
  screenWatch_.reset();
  state_->x->unsubscribe(state_->xSubscription);
  state_->stopping = true;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
  if (state_->watcher.joinable()) state_->watcher.join();
}

std::vector<RunningApplicationRef> X11Workspace::runningApplications() const {
  std::lock_guard lock(state_->mutex);
  return {state_->order.begin(), state_->order.end()};
}

RunningApplicationRef X11Workspace::frontmostApplication() const {
  std::lock_guard lock(state_->mutex);
  return state_->frontmost;
}

std::optional<std::string> X11Workspace::applicationPath(const std::string& bundleIdentifier) const {
  if (!state_->entries) return std::nullopt;
  auto e = state_->entries->byId(bundleIdentifier);
  if (!e) return std::nullopt;
  return e->path;
}

WorkspaceSubscription X11Workspace::subscribe(WorkspaceNotification kind, WorkspaceCallback callback) {
  std::lock_guard lock(state_->mutex);
  auto token = state_->nextToken++;
  state_->subscribers[token] = {kind, std::move(callback)};
  return token;
}

void X11Workspace::unsubscribe(WorkspaceSubscription token) {
  std::lock_guard lock(state_->mutex);
  state_->subscribers.erase(token);
}

void X11Workspace::refresh() { state_->refresh(); }

void X11Workspace::deliverSleepWake(bool sleeping) {
  state_->emit(sleeping ? WorkspaceNotification::willSleep : WorkspaceNotification::didWake, nullptr);
}

}  // namespace velkor
