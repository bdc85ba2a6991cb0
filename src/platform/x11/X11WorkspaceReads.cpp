// The reading turns: what changed on the desktop read on the workspace's
// queue in one go (the client list, the active windows, the window that names
// each application, Tk's registry) and handed to the main thread.
#include "platform/x11/X11WorkspaceState.h"

#include <unistd.h>

#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

namespace {

std::string thisHostName() {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) host[0] = '\0';
  return host;
}

}  // namespace

// A window was made on the root (`made`) or given a class: a Tk client
// waiting for its main window is read again.
void X11WorkspaceState::tkWindowChanged(xcb_window_t window, bool made) {
  const uint32_t base = window & ~resourceIdMask();
  {
    std::lock_guard lock(tkWatchMutex);
    if (!tkAwaiting.count(base)) return;
    tkChanged.insert(base);
  }
  if (made) x->addEventMask(window, XCB_EVENT_MASK_PROPERTY_CHANGE);
  schedule(kListChanged);
}

void X11WorkspaceState::windowDestroyed(xcb_window_t window) {
  std::lock_guard lock(destroyedMutex);
  destroyedSinceRead.insert(window);
}

std::optional<int32_t> X11WorkspaceState::ownerOf(xcb_window_t w, XConnection::Deadline deadline) {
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
bool X11WorkspaceState::read(bool list, std::vector<unsigned> activeReads, bool confirm, Observed& out, bool& more,
                             bool& noneToConfirm) {
  std::lock_guard readLock(readMutex);
  {
    std::lock_guard lock(destroyedMutex);
    for (xcb_window_t w : destroyedSinceRead) known.erase(w);
    destroyedSinceRead.clear();
  }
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
      // Their moves to other desktops come as their own property events.
      for (uint32_t w : delta.toRead)
        x->addEventMask(w, XCB_EVENT_MASK_PROPERTY_CHANGE | XCB_EVENT_MASK_STRUCTURE_NOTIFY);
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
void X11WorkspaceState::name(const std::map<int32_t, std::vector<const XWindowInfo*>>& windowsOf, Observed& out,
                             XWindowReader& reader, XConnection::Deadline deadline) {
  std::map<int32_t, xcb_window_t> leaderOf;
  std::vector<xcb_window_t> toRead;
  const std::string host = thisHostName();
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
      if (processes)
        commandLine = XApplicationNaming::namingCommandLine(
            windows, !unlisted.empty(), resourceIdMask(), host, machineOf(deadline),
            [this, process = pid] { return processes->commandLine(process); });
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

uint32_t X11WorkspaceState::resourceIdMask() const { return xcb_get_setup(x->raw())->resource_id_mask; }

// Whether the X client that made `w` runs on this machine: its pid is
// then one of this machine's processes.
bool X11WorkspaceState::onThisMachine(const XWindowInfo& w, std::span<const XWindowInfo* const> windows,
                                      XConnection::Deadline deadline) const {
  return XApplicationNaming::onThisMachine(w, windows, resourceIdMask(), thisHostName(), machineOf(deadline));
}

XApplicationNaming::MachineOf X11WorkspaceState::machineOf(XConnection::Deadline deadline) const {
  return [this, deadline](xcb_window_t window) -> std::optional<std::string> {
    auto r = x->reply<xcb_get_property_reply_t>(
        xcb_get_property(x->raw(), 0, window, XCB_ATOM_WM_CLIENT_MACHINE, XCB_ATOM_STRING, 0, 64), deadline);
    if (!r || r.value()->format != 8) return std::nullopt;
    std::string_view machine = XPropertyReply::bytes(*r.value());
    while (!machine.empty() && machine.back() == '\0') machine.remove_suffix(1);
    return std::string(machine);
  };
}

// Only processes whose windows name no leader of a class ask for these, and
// the registry is read again only after it changed. A failed read names by
// the other rules and is tried again on the next pass.
const std::vector<XPropertyValues::TkInterpreter>& X11WorkspaceState::registeredTkInterpreters(
    XConnection::Deadline deadline) {
  if (!tkInterpretersStale.exchange(false)) return tkInterpreters;
  tkClients.clear();
  constexpr uint32_t kMaxWords = 16384;  // a registry of some thousand names
  auto cookie =
      xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::InterpRegistry), XCB_GET_PROPERTY_TYPE_ANY, 0, kMaxWords);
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
const XTkClientWindows::Client* X11WorkspaceState::tkClientWithoutListedMain(
    int32_t pid, std::span<const XWindowInfo* const> windows, std::span<const XPropertyValues::TkInterpreter> tk,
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
void X11WorkspaceState::drain() {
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
  std::weak_ptr<X11WorkspaceState> weak = weak_from_this();
  post([weak, observed] {
    if (auto s = weak.lock()) s->apply(*observed);
  });
}

// Nothing focused is believed after a pause in which no window took the
// focus, so that the manager's hand-over from window to window is not a
// switch to the desktop and back.
void X11WorkspaceState::confirmActiveLater() {
  std::weak_ptr<X11WorkspaceState> weak = weak_from_this();
  std::lock_guard lock(queueMutex);
  if (!queue) return;
  queue->postAfter(kConfirmNoneSeconds, [weak] {
    if (auto s = weak.lock()) s->schedule(kConfirmActive);
  });
}

void X11WorkspaceState::schedule(uint32_t bits, std::optional<unsigned> request) {
  if (!pending.add(bits, request)) return;
  std::weak_ptr<X11WorkspaceState> weak = weak_from_this();
  std::lock_guard lock(queueMutex);
  if (!queue) return;
  queue->post([weak] {
    if (auto s = weak.lock()) s->drain();
  });
}

// Process records are read off the main thread: they touch /proc.
void X11WorkspaceState::fillTasks(Observed& o) const {
  for (auto& [pid, _] : o.byPid) o.tasks[pid] = processes ? processes->taskInfo(pid) : std::nullopt;
}

// Reads the window manager's state now and applies it on this thread.
void X11WorkspaceState::refresh() {
  Observed o;
  bool more = false, noneToConfirm = false;
  // The active window is read afresh here, as the last word.
  read(true, {}, true, o, more, noneToConfirm);
  fillTasks(o);
  if (more) schedule(kListChanged);
  apply(o);
}

std::optional<xcb_window_t> X11WorkspaceState::cardinalCheckWindow() {
  auto cookie =
      xcb_get_property(x->raw(), 0, x->root(), x->atom(XAtom::_NET_SUPPORTING_WM_CHECK), XCB_ATOM_WINDOW, 0, 1);
  auto r = x->reply<xcb_get_property_reply_t>(cookie, x->defaultDeadline());
  if (!r) return std::nullopt;
  return XPropertyReply::firstCardinal(*r.value());
}

}  // namespace velkor
