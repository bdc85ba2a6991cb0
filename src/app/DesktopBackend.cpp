/*
 * Assembles a desktop, simulated or X11, into one DesktopBackend. Most of its interfaces are plain
 * pointers into parts that the backend's owner keeps alive. For X11 the connection is opened first
 * and handed over; the parts are then built on it, each after those it needs, and joined by
 * handlers that post to the main loop. The toolkit helpers work on Qt's own connection instead,
 * because requests on two connections have no common order. A desktop that cannot be opened is
 * explained on standard error and returned as none.
 */
#include "app/DesktopBackend.h"

#include <unistd.h>

#include <cstdlib>

#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include "foundation/ErrorLine.h"
#include "platform/dbus/LogindSleepWakeSource.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimWindowCapture.h"
#include "platform/x11/DesktopEntryIndex.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11Screens.h"
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11SyncResponder.h"
#include "platform/x11/X11Theme.h"
#include "platform/x11/X11ToolkitConnection.h"
#include "platform/x11/X11WindowCapture.h"
#include "platform/x11/X11WindowIcons.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/X11Workspace.h"
#include "platform/x11/XConnection.h"
#include "platform/x11/XDestroyedWindows.h"

namespace velkor {
namespace {

std::string describeConnectionFailure(const XError& error) {
  switch (error.kind) {
    case XError::Kind::disconnected: return "no connection";
    case XError::Kind::timeout: return "the server did not answer in time";
    default: return "X error " + std::to_string(error.errorCode);
  }
}

// The parts of the X desktop. The connection is declared first so that it
// closes last, after every part's event handlers and threads have stopped.
struct X11Desktop {
  std::shared_ptr<XConnection> connection;
  // Members are destroyed from the bottom up, so a part that uses another must stay below it.
  std::shared_ptr<const ProcKernelProcessInfo> kernel;
  std::shared_ptr<const DesktopEntryIndex> entries;
  // Window owners, shared by the window list and Accessibility.
  std::shared_ptr<XClientPidIndex> owners;
  std::unique_ptr<X11WindowServer> windowServer;
  std::unique_ptr<X11Screens> screens;
  std::shared_ptr<X11SpacesSource> spaces;
  std::unique_ptr<X11Accessibility> accessibility;
  std::unique_ptr<X11Workspace> workspace;
  std::unique_ptr<X11Theme> theme;
  std::unique_ptr<X11WindowCapture> capture;
  std::shared_ptr<X11WindowIcons> icons;
  // Feeds the workspace, so it stops first.
  std::unique_ptr<LogindSleepWakeSource> sleepWake;
  std::unique_ptr<X11SyncResponder> sync;
  std::unique_ptr<XDestroyedWindows> destroyed;
};

// The simulated desktop implements most interfaces itself; only the window capture is a separate
// object. The backend's owner holds both.
struct SimParts {
  std::shared_ptr<SimDesktop> desktop;
  std::unique_ptr<SimWindowCapture> capture;
};

// The toolkit's own connection to the display; none off X11.
std::shared_ptr<ToolkitConnection> toolkitConnection() {
  // There is no application object before Qt has started, and no X11 interface on another
  // platform, so the toolkit helpers are of use only once the application exists.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  return std::make_shared<X11ToolkitConnection>(x11->connection());
}

// Qt draws the panels over a connection of its own: a round trip on it puts
// what they asked for (maps, unmaps) on the server before a sync answer goes
// out on ours, so the requester sees the panels as the program left them.
void toolkitRoundTrip() {
  // Looked up anew for each answer, and skipped when Qt is not on X11.
  if (auto toolkit = toolkitConnection()) toolkit->roundTrip();
}

}  // namespace

// The connection is looked up once, here, and held by the returned function. Off X11 that function
// is empty, so it must be tested before it is called.
std::function<void(uintptr_t nativeWindow, bool mapped)> toolkitWindowMapping() {
  auto toolkit = toolkitConnection();
  if (!toolkit) return {};
  return [toolkit](uintptr_t window, bool mapped) { toolkit->setMapped(window, mapped); };
}

std::function<void()> toolkitFlush() {
  auto toolkit = toolkitConnection();
  if (!toolkit) return {};
  return [toolkit] { toolkit->flush(); };
}

std::optional<DesktopBackend> openSimDesktop(const std::string& path, MainLoop& loop) {
  // The loop is captured by reference and must outlive the simulated desktop, which posts its work
  // there.
  auto desktop =
      SimDesktop::fromFile(path, loop.clock(), [&loop](std::function<void()> work) { loop.post(std::move(work)); });
  if (!desktop) {
    writeErrorLine("Swivane: " + desktop.error().describe() + "\n");
    return std::nullopt;
  }
  auto sim = desktop.value();
  auto parts = std::make_shared<SimParts>();
  parts->desktop = sim;
  parts->capture = std::make_unique<SimWindowCapture>(sim);
  DesktopBackend backend;
  // The plain pointers below are valid only as long as this owner lives, so whoever copies them
  // must hold it too.
  backend.owner = parts;
  backend.capture = parts->capture.get();
  backend.workspace = sim.get();
  backend.accessibility = sim.get();
  backend.windowServer = sim.get();
  backend.kernel = sim.get();
  backend.screens = sim.get();
  backend.launcher = sim.get();
  backend.spaces = sim;
  backend.tick = [sim] { sim->pump(); };
  return backend;
}

std::shared_ptr<XConnection> openXConnection() {
  auto connection = XConnection::open();
  if (connection) return connection.value();
  const char* display = std::getenv("DISPLAY");
  // An unset and an empty DISPLAY read the same in the message; a value such as :0 is shown in
  // quotes.
  const std::string name = display && *display ? "\"" + std::string(display) + "\"" : "(DISPLAY is not set)";
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  // Only a Wayland session without any DISPLAY gets this message. With DISPLAY set to :1, the
  // connection's own error is told instead, even under Wayland.
  if ((!display || !*display) && wayland && *wayland) {
    writeErrorLine("Swivane: cannot open the X display " + name +
                   ": this Wayland session has no X server, and Swivane works only on X11\n");
    return nullptr;
  }
  writeErrorLine("Swivane: cannot open the X display " + name + ": " + describeConnectionFailure(connection.error()) +
                 "; use --sim-scenario <file> for a simulated desktop\n");
  return nullptr;
}

DesktopBackend openX11Desktop(std::shared_ptr<XConnection> connection, MainLoop& loop) {
  // Each part that gets a copy of this function refers to the same loop, which must therefore
  // outlive the desktop.
  PostToMain post = [&loop](std::function<void()> work) { loop.post(std::move(work)); };
  auto x11 = std::make_shared<X11Desktop>();
  // The parameter is empty after this move, so the parts below take the connection from the
  // struct.
  x11->connection = std::move(connection);
  x11->kernel = std::make_shared<ProcKernelProcessInfo>();
  x11->entries = std::make_shared<DesktopEntryIndex>(DesktopEntryIndex::standardFolders());
  // One index serves the window server, the Spaces source, Accessibility and the icons, so they
  // all ask the same object who owns a window.
  x11->owners = std::make_shared<XClientPidIndex>(x11->connection);
  x11->windowServer = std::make_unique<X11WindowServer>(x11->connection, x11->owners);
  x11->screens = std::make_unique<X11Screens>(x11->connection);
  x11->spaces = std::make_shared<X11SpacesSource>(x11->connection, x11->owners);
  x11->accessibility = std::make_unique<X11Accessibility>(x11->connection, post, x11->owners);
  x11->workspace = std::make_unique<X11Workspace>(x11->connection, post, x11->kernel, x11->entries);
  x11->theme = std::make_unique<X11Theme>(x11->connection, post, Appearance::dark);
  x11->capture = std::make_unique<X11WindowCapture>(x11->connection);
  x11->icons = std::make_shared<X11WindowIcons>(x11->connection, x11->owners);
  x11->sleepWake = std::make_unique<LogindSleepWakeSource>();
  // The sleep handler keeps this plain pointer. That holds because the sleep source is declared
  // after the workspace and so is destroyed before it.
  X11Workspace* workspace = x11->workspace.get();
  // Without a system bus there is no logind either: nothing to report.
  if (!x11->sleepWake->start([workspace](bool sleeping) { workspace->deliverSleepWake(sleeping); }) &&
      !x11->sleepWake->busAbsent())
    writeErrorLine("Swivane: sleep and wake are not followed: " + x11->sleepWake->problem() + "\n");
  // The round trip is passed in so that an answer goes out only after the server has handled what
  // Qt asked for.
  x11->sync = std::make_unique<X11SyncResponder>(x11->connection, post, ::getpid(), toolkitRoundTrip);
  x11->destroyed = std::make_unique<XDestroyedWindows>(x11->connection, post);

  DesktopBackend backend;
  // The launcher and the tick stay unset here: X11 has no scripted events to pump, and a null
  // launcher selects the desktop's own.
  backend.owner = x11;
  backend.workspace = x11->workspace.get();
  backend.accessibility = x11->accessibility.get();
  backend.windowServer = x11->windowServer.get();
  backend.kernel = x11->kernel.get();
  backend.screens = x11->screens.get();
  backend.spaces = x11->spaces;
  backend.theme = x11->theme.get();
  backend.connection = x11->connection;
  backend.capture = x11->capture.get();
  backend.windowIcons = x11->icons;
  backend.entries = x11->entries;
  // The icon theme functions hold a plain pointer, so they must not be called once the owner is
  // gone.
  X11Theme* theme = x11->theme.get();
  backend.iconTheme = [theme] { return theme->iconThemeName(); };
  backend.onIconThemeChange = [theme](std::function<void()> handler) {
    theme->setIconThemeHandler(std::move(handler));
  };
  XDestroyedWindows* destroyed = x11->destroyed.get();
  // A destroyed window is told of at once; a withdrawn one once the client
  // list without it has been read (a destroyed one again then).
  backend.onWindowGone = [destroyed, workspace](std::function<void(uint32_t)> handler) {
    // The handler is copied here and moved only in the second call; in the other order this one
    // would receive an emptied function. A null handler reaches both sources and so stops both.
    destroyed->setHandler(handler);
    workspace->setWindowUnlistedHandler(std::move(handler));
  };
  // The renewal may run on another thread while the desktop is being closed. The weak reference
  // does not prolong the desktop's life by itself, while the lock keeps it whole for the length of
  // one call; after the end the call does nothing.
  std::weak_ptr<X11Desktop> weak = x11;
  backend.renewIdleThreads = [weak] {
    if (auto desktop = weak.lock()) {
      desktop->accessibility->renewIdleThread();
      desktop->workspace->renewIdleThread();
    }
  };
  return backend;
}

}  // namespace velkor
