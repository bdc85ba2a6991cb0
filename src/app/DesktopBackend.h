#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "foundation/MainLoop.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/Screens.h"
#include "platform/SpacesSource.h"
#include "platform/Theme.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace velkor {

class Launcher;
class XConnection;
class DesktopEntryIndex;
class WindowCapture;
class X11WindowIcons;

// The desktop interfaces the controller reads, and the object that owns them.
struct DesktopBackend {
  std::shared_ptr<void> owner;
  Workspace* workspace = nullptr;
  Accessibility* accessibility = nullptr;
  const WindowServer* windowServer = nullptr;
  const KernelProcessInfo* kernel = nullptr;
  const Screens* screens = nullptr;
  std::shared_ptr<SpacesSource> spaces;
  const Theme* theme = nullptr;
  // Opens applications and files: the simulated desktop's; none: the
  // desktop's own (its desktop entries, xdg-open).
  Launcher* launcher = nullptr;
  // Window images (Composite on X11, flat colours on the simulated desktop).
  WindowCapture* capture = nullptr;
  // Application icons: the windows' own, and the desktop entries' (X11 only).
  std::shared_ptr<const X11WindowIcons> windowIcons;
  std::shared_ptr<const DesktopEntryIndex> entries;
  // The icon theme the settings manager names (X11 only; may answer none).
  std::function<std::optional<std::string>()> iconTheme;
  // Sets what runs on the main thread when that icon theme changes (X11 only).
  std::function<void(std::function<void()>)> onIconThemeChange;
  // Sets what runs on the main thread, with the window's number, when a
  // window is destroyed on the display or the window manager lets it go
  // (withdrawn: unmapped for good, not minimized) (X11 only); null stops it.
  // A window may be told of twice.
  std::function<void(std::function<void(uint32_t)>)> onWindowGone;
  // The X display; none on the simulated desktop.
  std::shared_ptr<XConnection> connection;
  // The backend's own threads that wait for work end and fresh ones take
  // their places, handing their allocator caches back (X11 only). Any thread
  // but the main one and the backend's.
  std::function<void()> renewIdleThreads;
  // Called every 0.1 s on the main thread (the simulated desktop fires its
  // scripted events from here).
  std::function<void()> tick;
};

// A simulated desktop read from a scenario file; says why on standard error
// when the file is unusable.
std::optional<DesktopBackend> openSimDesktop(const std::string& path, MainLoop& loop);

// The X display named by $DISPLAY; says why on standard error when there is none.
std::shared_ptr<XConnection> openXConnection();

// The real desktop over an open display.
DesktopBackend openX11Desktop(std::shared_ptr<XConnection> connection, MainLoop& loop);

// Maps and unmaps a native window of the toolkit over the toolkit's own
// connection, so the map comes after what the toolkit asked of the window
// (moves, sizes, shapes); none when the toolkit is not on X11.
std::function<void(uintptr_t nativeWindow, bool mapped)> toolkitWindowMapping();

// Sends what the toolkit queued on its connection; none off X11.
std::function<void()> toolkitFlush();

}  // namespace velkor
