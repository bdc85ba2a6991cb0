#pragma once
// What an X11Workspace knows between events, shared by the workspace's own
// files: the applications and subscribers the main thread keeps, and what the
// reading turns have read. The main thread's side, the process watch and the
// public calls are in X11Workspace.cpp; the reading turns, which run on the
// workspace's queue, in X11WorkspaceReads.cpp. Nothing else includes this.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/ThreadSerialQueue.h"
#include "foundation/UniqueFd.h"
#include "platform/KernelProcessInfo.h"
#include "platform/PostToMain.h"
#include "platform/Workspace.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/XApplicationNaming.h"
#include "platform/x11/X11RunningApplication.h"
#include "platform/x11/XChangeCoalescer.h"
#include "platform/x11/XPropertyValues.h"
#include "platform/x11/XTkClientWindows.h"
#include "platform/x11/XTkNameHistory.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

struct X11WorkspaceState : std::enable_shared_from_this<X11WorkspaceState> {
  struct ProcessKey {
    int32_t pid = 0;
    uint64_t seconds = 0, micros = 0;
    auto operator<=>(const ProcessKey&) const = default;
  };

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

  std::vector<xcb_window_t> windowsOf(int32_t pid) const;
  void emit(WorkspaceNotification kind, RunningApplicationRef app);
  X11RunningApplication::Naming naming(const XWindowInfo& w, const std::optional<std::string>& script) const;
  std::shared_ptr<X11RunningApplication> makeApp(const XWindowInfo& w, const std::optional<std::string>& script,
                                                 const TaskInfo& task);
  bool processAlive(const X11RunningApplication& app) const;
  std::shared_ptr<X11RunningApplication> desktopApp();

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
  uint64_t appliedGeneration = 0;                // main thread
  std::optional<int32_t> activePid;              // main thread: owner of the last active window
  std::function<void(uint32_t)> windowUnlisted;  // main thread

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

  // Read windows destroyed since the last read (under destroyedMutex; the
  // events come on the connection's thread). X hands the ids of a closed
  // client on to the next one, so a new window may carry the id of one read
  // before: what was read of the old one must not stand for it.
  std::mutex destroyedMutex;
  std::set<xcb_window_t> destroyedSinceRead;

  XChangeCoalescer pending;
  std::mutex queueMutex;
  std::unique_ptr<ThreadSerialQueue> queue;

  void tkWindowChanged(xcb_window_t window, bool made);
  void windowDestroyed(xcb_window_t window);
  std::optional<int32_t> ownerOf(xcb_window_t w, XConnection::Deadline deadline);
  bool read(bool list, std::vector<unsigned> activeReads, bool confirm, Observed& out, bool& more, bool& noneToConfirm);
  void name(const std::map<int32_t, std::vector<const XWindowInfo*>>& windowsOf, Observed& out, XWindowReader& reader,
            XConnection::Deadline deadline);
  uint32_t resourceIdMask() const;
  bool onThisMachine(const XWindowInfo& w, std::span<const XWindowInfo* const> windows,
                     XConnection::Deadline deadline) const;
  // WM_CLIENT_MACHINE of a window, asked of the server.
  XApplicationNaming::MachineOf machineOf(XConnection::Deadline deadline) const;
  const std::vector<XPropertyValues::TkInterpreter>& registeredTkInterpreters(XConnection::Deadline deadline);
  const XTkClientWindows::Client* tkClientWithoutListedMain(int32_t pid, std::span<const XWindowInfo* const> windows,
                                                            std::span<const XPropertyValues::TkInterpreter> tk,
                                                            XConnection::Deadline deadline);
  void drain();
  void confirmActiveLater();
  void schedule(uint32_t bits, std::optional<unsigned> request = std::nullopt);
  void fillTasks(Observed& o) const;
  void refresh();
  std::optional<xcb_window_t> cardinalCheckWindow();

  // --- applying (main thread) -------------------------------------------------

  void apply(const Observed& o);
  static std::optional<std::string> scriptOf(const Observed& o, int32_t pid);
  void applyList(const Observed& o);
  void resolveFront();
  void watch();
};

}  // namespace velkor
