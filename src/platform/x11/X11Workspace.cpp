#include "platform/x11/X11Workspace.h"
#include "platform/x11/XPropertyReply.h"
#include "platform/x11/XPropertyValues.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <set>
#include <span>
#include <thread>

#include "foundation/ThreadSerialQueue.h"
#include "platform/x11/X11RunningApplication.h"
#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/XChangeCoalescer.h"
#include "platform/x11/XTkClientWindows.h"
#include "platform/x11/XTkNameHistory.h"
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
  std::map<int32_t, std::vector<xcb_window_t>> windowsByPid;  // front to back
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

  // The installed application the window's class names, else the script a
  // program of Tk's default class runs, else the class itself.
  X11RunningApplication::Naming naming(const XWindowInfo& w, const std::optional<std::string>& script) const {
    X11RunningApplication::Naming n;
    auto entry = entries ? entries->match(w.gtkApplicationId, w.className, w.classInstance) : std::nullopt;
    if (entry) {
      n.bundleIdentifier = entry->id;
      n.name = entry->name;
      n.bundlePath = entry->path;
    } else if (script) {
      n.bundleIdentifier = lower(*script);
      n.name = *script;
    } else if (w.className && !w.className->empty()) {
      n.bundleIdentifier = lower(*w.className);
      n.name = *w.className;
    }
    return n;
  }

  std::shared_ptr<X11RunningApplication> makeApp(const XWindowInfo& w, const std::optional<std::string>& script,
                                                 const TaskInfo& task) {
    X11ApplicationInfo info;
    info.pid = *w.pid;
    auto n = naming(w, script);
    info.bundleIdentifier = std::move(n.bundleIdentifier);
    info.name = std::move(n.name);
    info.bundlePath = std::move(n.bundlePath);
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
              s2->emit(hidden ? WorkspaceNotification::didHideApplication : WorkspaceNotification::didUnhideApplication,
                       ref);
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

  std::shared_ptr<X11RunningApplication> desktopApp() {
    if (desktop) return desktop;
    X11ApplicationInfo info;
    info.name = "Desktop";
    info.bundleIdentifier = "x11.desktop";
    if (wmPid) info.pid = *wmPid;
    desktop = std::make_shared<X11RunningApplication>(
        x, std::move(info), [] { return std::vector<xcb_window_t>{}; }, nullptr);
    return desktop;
  }

  // --- reading (worker thread, or the caller of a synchronous refresh) ------

  // What one read found: the client windows by owner when the list was read,
  // and the owner of every active window reported since the previous read, in
  // the order the server answered.
  struct Observed {
    uint64_t generation = 0;
    bool listRead = false;
    std::map<int32_t, std::vector<xcb_window_t>> byPid;  // front to back
    std::map<int32_t, XWindowInfo> naming;               // the window whose class names the application
    std::map<int32_t, std::string> scripts;              // a Tk program's script, when its class names nothing
    std::set<int32_t> hasNormal;
    std::map<int32_t, std::optional<TaskInfo>> tasks;
    std::vector<std::optional<int32_t>> activations;  // none: nothing focused
  };

  static constexpr uint32_t kListChanged = 1u << 0;
  static constexpr uint32_t kConfirmActive = 1u << 1;
  static constexpr double kConfirmNoneSeconds = 0.05;
  // New windows read per turn: a burst is taken in bounded steps, and the
  // activations that come meanwhile are handled between them.
  static constexpr size_t kWindowsPerTurn = 128;
  static constexpr uint32_t kOwnerFields = xfield::type | xfield::pid | xfield::wmClass | xfield::leader;

  std::mutex readMutex;                         // the fields below
  std::map<xcb_window_t, XWindowInfo> known;    // listed windows already read
  std::map<xcb_window_t, XWindowInfo> leaders;  // leaders not listed themselves, while windows name them
  std::vector<xcb_window_t> listedFront;        // the last client list, front to back
  std::optional<int32_t> wmPid;
  bool wmPidRead = false;
  uint64_t readGeneration = 0;
  uint64_t appliedGeneration = 0;    // main thread
  std::optional<int32_t> activePid;  // main thread: owner of the last active window

  // Tk's interpreters as the root lists them, with the names they had before
  // (under readMutex), read again only after the root tells of a change.
  std::vector<XPropertyValues::TkInterpreter> tkInterpreters;
  XTkNameHistory tkNames;
  std::atomic<bool> tkInterpretersStale{true};
  // Tk clients' unlisted windows, under readMutex; dropped with the registry.
  XTkClientWindows tkClients;
  // The clients read, or being read, without a main window, and those of them
  // that made a window or gave one a class since (under tkWatchMutex): the
  // events that tell come on the connection's thread.
  std::mutex tkWatchMutex;
  std::set<uint32_t> tkAwaiting, tkChanged;

  // A window was made on the root (`made`) or given a class: a Tk client
  // waiting for its main window is read again.
  void tkWindowChanged(xcb_window_t window, bool made) {
    const uint32_t base = window & ~resourceIdMask();
    {
      std::lock_guard lock(tkWatchMutex);
      if (!tkAwaiting.count(base)) return;
      tkChanged.insert(base);
    }
    if (made) x->addEventMask(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
    schedule(kListChanged);
  }

  XChangeCoalescer pending;
  std::mutex queueMutex;
  std::unique_ptr<ThreadSerialQueue> queue;

  std::optional<int32_t> ownerOf(xcb_window_t w, XConnection::Deadline deadline) {
    if (auto it = known.find(w); it != known.end()) return it->second.pid;
    auto info = XWindowReader(*x).readWindow(w, xfield::pid, deadline);
    if (!info || info->error) return std::nullopt;
    return info->pid;
  }

  // Reads the client list (only windows not read before) when `list` is set,
  // and collects the replies of the active-window reads sent as the changes
  // were dispatched. False when the list asked for could not be read whole.
  // With `confirm`, the active window is read once more after the others and
  // taken as it is, nothing focused included.
  bool read(bool list, std::vector<unsigned> activeReads, bool confirm, Observed& out, bool& more,
            bool& noneToConfirm) {
    std::lock_guard readLock(readMutex);
    const auto deadline = x->defaultDeadline();
    XWindowReader reader(*x);
    if (confirm) {
      auto cookie = xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::_NET_ACTIVE_WINDOW), XCB_ATOM_WINDOW, 0, 1);
      x->flush();
      activeReads.push_back(cookie.sequence);
    }
    std::vector<std::optional<uint32_t>> answers;
    for (unsigned sequence : activeReads) {
      auto r = x->reply<xcb_get_property_reply_t>(xcb_get_property_cookie_t{sequence}, deadline);
      if (!r) continue;
      auto w = XPropertyReply::firstCardinal(*r.value());
      answers.push_back(w && *w != XCB_WINDOW_NONE ? std::optional<uint32_t>(*w) : std::nullopt);
    }
    auto actives = XActiveWindows::settle(answers, confirm);
    noneToConfirm = actives.noneToConfirm;
    bool complete = true;
    if (list) {
      auto root = reader.readRoot(deadline);
      if (!root) {
        complete = false;
      } else {
        listedFront.assign(root->clientListStacking.rbegin(), root->clientListStacking.rend());
        std::set<uint32_t> knownIds;
        for (auto& [w, _] : known) knownIds.insert(w);
        auto delta = XClientListDelta::between(knownIds, listedFront, kWindowsPerTurn);
        for (uint32_t w : delta.gone) known.erase(w);
        auto infos = reader.readWindows(delta.toRead, kOwnerFields, deadline);
        if (!infos) {
          complete = false;
        } else {
          // A window that is gone by now is left out; the list change that
          // removes it is on its way.
          for (auto& w : *infos)
            if (!w.error) known[w.window] = std::move(w);
        }
        more = delta.more;
      }
      if (!wmPidRead) {
        wmPidRead = true;
        if (auto check = cardinalCheckWindow()) {
          auto w = reader.readWindow(*check, xfield::pid, deadline);
          if (w && !w->error && w->pid) wmPid = *w->pid;
        }
      }
    }
    if (list && complete) {
      out.listRead = true;
      std::map<int32_t, std::vector<const XWindowInfo*>> windowsOf;
      for (xcb_window_t id : listedFront) {
        auto it = known.find(id);
        if (it == known.end() || !it->second.pid) continue;
        const XWindowInfo& w = it->second;
        const int32_t pid = *w.pid;
        out.byPid[pid].push_back(id);
        windowsOf[pid].push_back(&w);
        if (w.kind == XWindowKind::normal) out.hasNormal.insert(pid);
      }
      name(windowsOf, out, reader, deadline);
    }
    for (auto& w : actives.sequence) out.activations.push_back(w ? ownerOf(*w, deadline) : std::nullopt);
    out.generation = ++readGeneration;
    return complete;
  }

  // Chooses, per process, the window whose class names its application. The
  // leaders that are not listed are read once and kept while windows name them.
  void name(const std::map<int32_t, std::vector<const XWindowInfo*>>& windowsOf, Observed& out, XWindowReader& reader,
            XConnection::Deadline deadline) {
    std::map<int32_t, xcb_window_t> leaderOf;
    std::vector<xcb_window_t> toRead;
    std::set<xcb_window_t> named;
    for (auto& [pid, windows] : windowsOf) {
      auto leader = XApplicationNaming::commonLeader(windows);
      if (!leader) continue;
      leaderOf[pid] = *leader;
      named.insert(*leader);
      if (!known.count(*leader) && !leaders.count(*leader)) toRead.push_back(*leader);
    }
    std::erase_if(leaders, [&](auto& entry) { return !named.count(entry.first); });
    std::set<int32_t> present;
    for (auto& [pid, _] : windowsOf) present.insert(pid);
    tkClients.keepOnly(present);
    {
      std::lock_guard lock(tkWatchMutex);
      for (uint32_t base : tkChanged) tkClients.forget(base);
      tkChanged.clear();
    }
    if (!toRead.empty()) {
      // A leader that cannot be read names nothing; a time-out is tried again next turn.
      if (auto infos = reader.readWindows(toRead, xfield::wmClass | xfield::pid, deadline))
        for (auto& w : *infos) leaders[w.window] = std::move(w);
    }
    for (auto& [pid, windows] : windowsOf) {
      const XWindowInfo* leader = nullptr;
      if (auto l = leaderOf.find(pid); l != leaderOf.end()) {
        auto k = known.find(l->second);
        auto r = leaders.find(l->second);
        leader = k != known.end() ? &k->second : r != leaders.end() ? &r->second : nullptr;
        // Another client's window does not speak for this process.
        if (leader && (leader->error || (leader->pid && *leader->pid != pid))) leader = nullptr;
      }
      std::vector<std::string> commandLine;
      std::span<const XPropertyValues::TkInterpreter> tk;
      std::vector<const XWindowInfo*> unlisted;
      const XTkClientWindows::Client* tkClient = nullptr;
      if (!leader || !leader->className) {
        tk = registeredTkInterpreters(deadline);
        if ((tkClient = tkClientWithoutListedMain(pid, windows, tk, deadline))) {
          tk = tkClient->interpreters;
          for (const XWindowInfo& w : tkClient->unlisted) unlisted.push_back(&w);
        }
        if (processes && (XApplicationNaming::classesDiffer(windows) || !unlisted.empty()))
          if (auto bytes = processes->commandLine(pid)) commandLine = XPropertyValues::splitNul(*bytes);
      }
      const XWindowInfo* speaker =
          XApplicationNaming::speaker(windows, leader, commandLine, tk, resourceIdMask(), unlisted);
      XWindowInfo naming = speaker ? *speaker : *windows.front();
      // Tk's class of every secondary window names no application. A Tk
      // program whose main window is past knowing (renamed before it was
      // made and again after, the name in between never seen) goes by the
      // name it goes by now in the registry, as Tk would have classed a main
      // window made under it.
      if (tkClient && !tkClient->names.empty() && XApplicationNaming::isTkSecondary(naming)) {
        naming.classInstance = tkClient->names.front();
        naming.className = XApplicationNaming::tkMainWindowClass(*naming.classInstance);
      }
      naming.pid = pid;  // a leader may not tell its own
      // The application's id is the same on each of its windows that has one.
      const XWindowInfo* withId = nullptr;
      for (const XWindowInfo* w : windows)
        if (w->gtkApplicationId && (!withId || w->window < withId->window)) withId = w;
      if (!naming.gtkApplicationId && withId) naming.gtkApplicationId = withId->gtkApplicationId;
      // A tkinter program that names no class keeps Tk's, as every other
      // such program does: it goes by the script it runs, as Tk would have
      // classed its main window after it.
      if (naming.className && *naming.className == XApplicationNaming::tkDefaultClass && processes &&
          XApplicationNaming::isOfTkClient(naming, tk, resourceIdMask()) &&
          !(entries && entries->match(naming.gtkApplicationId, naming.className, naming.classInstance)) &&
          onThisMachine(naming, windows, deadline)) {
        if (commandLine.empty())
          if (auto bytes = processes->commandLine(pid)) commandLine = XPropertyValues::splitNul(*bytes);
        if (auto script = XApplicationNaming::pythonScriptName(commandLine))
          out.scripts.emplace(pid, XApplicationNaming::tkMainWindowClass(*script));
      }
      out.naming.emplace(pid, std::move(naming));
    }
    std::lock_guard lock(tkWatchMutex);
    tkAwaiting = tkClients.awaiting();
  }

  uint32_t resourceIdMask() const { return xcb_get_setup(x->raw())->resource_id_mask; }

  // Whether the X client that made `w` runs on this machine: its pid is
  // then one of this machine's processes.
  bool onThisMachine(const XWindowInfo& w, std::span<const XWindowInfo* const> windows,
                     XConnection::Deadline deadline) const {
    char host[256] = {};
    if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
    return XApplicationNaming::onThisMachine(
        w, windows, resourceIdMask(), host, [&](xcb_window_t window) -> std::optional<std::string> {
          auto r = x->reply<xcb_get_property_reply_t>(
              xcb_get_property(x->raw(), 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64), deadline);
          if (!r || r.value()->format != 8) return std::nullopt;
          std::string_view machine = XPropertyReply::bytes(*r.value());
          while (!machine.empty() && machine.back() == '\0') machine.remove_suffix(1);
          return std::string(machine);
        });
  }

  // Only processes whose windows name no leader of a class ask for these, and
  // the registry is read again only after it changed. A failed read names by
  // the other rules and is tried again on the next pass.
  const std::vector<XPropertyValues::TkInterpreter>& registeredTkInterpreters(XConnection::Deadline deadline) {
    if (!tkInterpretersStale.exchange(false)) return tkInterpreters;
    tkClients.clear();
    constexpr uint32_t kMaxWords = 16384;  // a registry of some thousand names
    auto cookie = xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::InterpRegistry), XCB_GET_PROPERTY_TYPE_ANY, 0,
                                   kMaxWords);
    auto r = x->reply<xcb_get_property_reply_t>(cookie, deadline);
    if (!r) {
      tkInterpretersStale = true;
      return tkInterpreters;
    }
    tkInterpreters =
        tkNames.update(XPropertyValues::tkInterpreters(r.value()->format, XPropertyReply::bytes(*r.value())));
    return tkInterpreters;
  }

  // The windows the manager does not list of a Tk client among `windows`
  // none of which is its main window: a program that keeps its main window
  // withdrawn, or renamed its interpreter after making it. Null for any other
  // process, which costs no request.
  const XTkClientWindows::Client* tkClientWithoutListedMain(int32_t pid, std::span<const XWindowInfo* const> windows,
                                                            std::span<const XPropertyValues::TkInterpreter> tk,
                                                            XConnection::Deadline deadline) {
    if (tk.empty()) return nullptr;
    const uint32_t mask = resourceIdMask();
    const XWindowInfo* ofTk = nullptr;
    for (const XWindowInfo* w : windows) {
      if (XApplicationNaming::isTkMainWindow(*w, tk, mask)) {
        // Its main window is shown: its new windows are no longer watched.
        tkClients.forget(w->window & ~mask);
        return nullptr;
      }
      if (!ofTk && XApplicationNaming::isOfTkClient(*w, tk, mask)) ofTk = w;
    }
    if (!ofTk) return nullptr;
    {
      // Watched from before the read: a window made while it is under way is
      // not missed.
      std::lock_guard lock(tkWatchMutex);
      tkAwaiting.insert(ofTk->window & ~mask);
    }
    const std::set<xcb_window_t> listed(listedFront.begin(), listedFront.end());
    return tkClients.of(*x, pid, ofTk->window, tk, listed, deadline);
  }

  // A turn of the worker: everything that came since the last turn, read in
  // one go, applied on the main thread.
  void drain() {
    auto changes = pending.take();
    if (changes.empty()) return;
    auto observed = std::make_shared<Observed>();
    bool more = false, noneToConfirm = false;
    const bool list = changes.bits & kListChanged;
    // A list that timed out is read again on the next change.
    read(list, std::move(changes.requests), changes.bits & kConfirmActive, *observed, more, noneToConfirm);
    if (observed->listRead) fillTasks(*observed);
    if (more) schedule(kListChanged);
    if (noneToConfirm) confirmActiveLater();
    std::weak_ptr<State> weak = weak_from_this();
    post([weak, observed] {
      if (auto s = weak.lock()) s->apply(*observed);
    });
  }

  // Nothing focused is believed after a pause in which no window took the
  // focus, so that the manager's hand-over from window to window is not a
  // switch to the desktop and back.
  void confirmActiveLater() {
    std::weak_ptr<State> weak = weak_from_this();
    std::lock_guard lock(queueMutex);
    if (!queue) return;
    queue->postAfter(kConfirmNoneSeconds, [weak] {
      if (auto s = weak.lock()) s->schedule(kConfirmActive);
    });
  }

  void schedule(uint32_t bits, std::optional<unsigned> request = std::nullopt) {
    if (!pending.add(bits, request)) return;
    std::weak_ptr<State> weak = weak_from_this();
    std::lock_guard lock(queueMutex);
    if (!queue) return;
    queue->post([weak] {
      if (auto s = weak.lock()) s->drain();
    });
  }

  // Process records are read off the main thread: they touch /proc.
  void fillTasks(Observed& o) const {
    for (auto& [pid, _] : o.byPid) o.tasks[pid] = processes ? processes->taskInfo(pid) : std::nullopt;
  }

  // Reads the window manager's state now and applies it on this thread.
  void refresh() {
    Observed o;
    bool more = false, noneToConfirm = false;
    // The active window is read afresh here, as the last word.
    read(true, {}, true, o, more, noneToConfirm);
    fillTasks(o);
    if (more) schedule(kListChanged);
    apply(o);
  }

  // --- applying (main thread) -------------------------------------------------

  void apply(const Observed& o) {
    if (o.generation <= appliedGeneration) return;  // a synchronous read came later
    appliedGeneration = o.generation;
    if (o.listRead) applyList(o);
    for (auto& pid : o.activations) {
      activePid = pid;
      resolveFront();
    }
    // A window read in this turn may own the active window reported earlier.
    if (o.listRead) resolveFront();
  }

  static std::optional<std::string> scriptOf(const Observed& o, int32_t pid) {
    auto it = o.scripts.find(pid);
    return it == o.scripts.end() ? std::nullopt : std::optional<std::string>(it->second);
  }

  void applyList(const Observed& o) {
    std::vector<std::pair<WorkspaceNotification, RunningApplicationRef>> events;
    std::vector<std::shared_ptr<X11RunningApplication>> launched;
    {
      std::lock_guard lock(mutex);
      windowsByPid = o.byPid;
      std::set<ProcessKey> present;
      for (auto& [pid, windows] : o.byPid) {
        auto t = o.tasks.find(pid);
        if (t == o.tasks.end() || !t->second) continue;  // gone already
        const TaskInfo& task = *t->second;
        ProcessKey key{pid, task.startSeconds, task.startMicroseconds};
        present.insert(key);
        auto it = apps.find(key);
        if (it == apps.end()) {
          auto app = makeApp(o.naming.at(pid), scriptOf(o, pid), task);
          apps.emplace(key, app);
          launched.push_back(app);
        } else {
          it->second->rename(naming(o.naming.at(pid), scriptOf(o, pid)));
        }
        apps[key]->setPolicy(o.hasNormal.count(pid) ? ActivationPolicy::regular : ActivationPolicy::accessory);
      }
      // Without windows an application stays while its process lives; a
      // different process under the same number ends the old one.
      for (auto it = apps.begin(); it != apps.end();) {
        bool keep = present.count(it->first) || (!o.byPid.count(it->first.pid) && processAlive(*it->second) && [&] {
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
    if (!launched.empty() && wake) {
      uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake.get(), &one, sizeof one);
    }
    for (auto& [kind, app] : events) emit(kind, app);
  }

  // Makes the owner of the active window frontmost (the desktop when nothing
  // or nothing known has the focus) and tells the subscribers, one activation
  // at a time so that each is seen with its own frontmost application.
  void resolveFront() {
    std::shared_ptr<X11RunningApplication> newFront, old;
    {
      std::lock_guard lock(mutex);
      if (activePid)
        for (auto& a : order)
          if (a->processIdentifier() == *activePid) newFront = a;
      if (!newFront) newFront = desktopApp();
      old = frontmost;
      frontmost = newFront;
    }
    if (old == newFront) return;
    std::vector<std::pair<WorkspaceNotification, RunningApplicationRef>> events;
    if (old) {
      old->setActive(false);
      if (!old->isTerminated()) events.emplace_back(WorkspaceNotification::didDeactivateApplication, old);
    }
    newFront->setActive(true);
    events.emplace_back(WorkspaceNotification::didActivateApplication, newFront);
    for (auto& [kind, app] : events) emit(kind, app);
  }

  std::optional<xcb_window_t> cardinalCheckWindow() {
    auto cookie =
        xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::_NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW, 0, 1);
    auto r = x->reply<xcb_get_property_reply_t>(cookie, x->defaultDeadline());
    if (!r) return std::nullopt;
    return XPropertyReply::firstCardinal(*r.value());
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
      if (exited) schedule(kListChanged);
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
  state_->queue = std::make_unique<ThreadSerialQueue>("x11.workspace");

  XConnection& x = *state_->x;
  const xcb_window_t root = x.root();
  const xcb_atom_t active = x.atom(XAtom::_NET_ACTIVE_WINDOW), list = x.atom(XAtom::_NET_CLIENT_LIST),
                   stacking = x.atom(XAtom::_NET_CLIENT_LIST_STACKING), desktop = x.atom(XAtom::_NET_CURRENT_DESKTOP),
                   tkRegistry = x.atom(XAtom::InterpRegistry);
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
    } else if (type == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root) {
        if (p.atom == XCB_ATOM_WM_CLASS) s->tkWindowChanged(p.window, false);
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
  state_->watcher = std::thread([s = state_.get()] { s->watch(); });
}

X11Workspace::~X11Workspace() {
  screenWatch_.reset();
  state_->x->unsubscribe(state_->xSubscription);
  state_->stopping = true;
  uint64_t one = 1;
  [[maybe_unused]] auto n = ::write(state_->wake.get(), &one, sizeof one);
  if (state_->watcher.joinable()) state_->watcher.join();
  // Lets a turn under way finish; its result is posted and finds no state.
  std::unique_ptr<ThreadSerialQueue> queue;
  {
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
