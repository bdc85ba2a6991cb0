#pragma once
// The running applications of an X desktop: every process that owns managed
// top-level windows (owner from the X server's resource extension), one shared
// object per process instance (pid + start time from the kernel; a reused pid
// is a new object and the old one is terminated). Names and identifiers come
// from the desktop entry that matches the client (_GTK_APPLICATION_ID, then
// WM_CLASS against StartupWMClass), else the WM_CLASS class, lowercased for
// the identifier.
//
// The frontmost application owns _NET_ACTIVE_WINDOW. When nothing has the
// focus the frontmost application is the desktop: a pseudo-application named
// "Desktop" with the bundle identifier "x11.desktop", whose pid is the window
// manager's (the owner of the _NET_SUPPORTING_WM_CHECK window); it owns no
// windows and is not listed among the running applications.
//
// Notifications: activation from PropertyNotify of _NET_ACTIVE_WINDOW, launch
// and termination from _NET_CLIENT_LIST changes plus a pidfd watch (an
// application stays while its process lives, with or without windows), the
// active Space from _NET_CURRENT_DESKTOP, a window's move to other Spaces from
// its _NET_WM_DESKTOP, its minimize or restore from its _NET_WM_STATE and
// WM_STATE, screen parameters from RandR. They
// are delivered through the PostToMain given here, in order. The X reads
// behind them run on a queue of their own, one turn for a whole burst of
// changes, reading only windows not read before; every change of the active
// window is asked for as it comes, so quick activations are each reported.
#include <cstdint>
#include <functional>
#include <memory>

#include "platform/KernelProcessInfo.h"
#include "platform/PostToMain.h"
#include "platform/Workspace.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct X11WorkspaceState;

class X11Workspace final : public Workspace {
 public:
  X11Workspace(std::shared_ptr<XConnection> connection, PostToMain post,
               std::shared_ptr<const KernelProcessInfo> processes, std::shared_ptr<const DesktopEntryIndex> entries);
  ~X11Workspace() override;

  std::vector<RunningApplicationRef> runningApplications() const override;
  RunningApplicationRef frontmostApplication() const override;
  std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
  WorkspaceSubscription subscribe(WorkspaceNotification kind, WorkspaceCallback callback) override;
  void unsubscribe(WorkspaceSubscription token) override;

  // Reads the window manager's state now and sends the notifications that the
  // difference calls for (the event handlers do this on their own).
  void refresh();
  // Sends willSleep (true) or didWake (false); called on the main thread by
  // the sleep and wake source.
  void deliverSleepWake(bool sleeping);
  // Main thread. Runs on the main thread with each window that left the
  // client list since the read before: the manager let it go, destroyed or
  // withdrawn (a minimized window stays listed). Null stops it.
  void setWindowUnlistedHandler(std::function<void(uint32_t window)> handler);
  // The thread that reads the window list, when waiting for work, ends and a
  // fresh one takes its place (see ThreadSerialQueue::renewIdleThread).
  void renewIdleThread();

 private:
  using State = X11WorkspaceState;
  std::shared_ptr<State> state_;
  // Screen-parameter notices come from the monitor layout as X11Screens reads
  // it: once per real change, including monitors RandR reports no event for.
  std::unique_ptr<X11Screens> screenWatch_;
};

}  // namespace velkor
