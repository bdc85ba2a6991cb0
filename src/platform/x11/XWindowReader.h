#pragma once
// Pipelined reads of the window manager's root properties and of client
// windows: every request of a batch is sent before the first reply is
// collected, so a read of N windows costs one round trip, not N.
#include <xcb/xcb.h>

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "foundation/Geometry.h"
#include "foundation/Result.h"
#include "platform/x11/XConnection.h"

namespace velkor {

// What a client window is, from _NET_WM_WINDOW_TYPE and WM_TRANSIENT_FOR.
enum class XWindowKind { normal, dialog, other };

namespace xfield {
inline constexpr uint32_t type = 1u << 0;      // types, transientFor, kind
inline constexpr uint32_t state = 1u << 1;     // _NET_WM_STATE
inline constexpr uint32_t title = 1u << 2;     // _NET_WM_NAME, else WM_NAME
inline constexpr uint32_t wmClass = 1u << 3;   // WM_CLASS, _GTK_APPLICATION_ID
inline constexpr uint32_t desktop = 1u << 4;   // _NET_WM_DESKTOP
inline constexpr uint32_t frame = 1u << 5;     // geometry + root position + _NET_FRAME_EXTENTS
inline constexpr uint32_t pid = 1u << 6;       // XRes client pid, else _NET_WM_PID
inline constexpr uint32_t mapState = 1u << 7;  // viewable
inline constexpr uint32_t all = 0xFF;
// Not in `all`: only the naming of applications asks for it.
inline constexpr uint32_t leader = 1u << 8;  // WM_CLIENT_LEADER, else WM_HINTS window group
// Not in `all`: only an activation that cannot see the focus move asks for it.
inline constexpr uint32_t input = 1u << 9;  // WM_HINTS input, WM_PROTOCOLS WM_TAKE_FOCUS
}  // namespace xfield

struct XWindowInfo {
  xcb_window_t window = 0;
  // Set when the window is gone (badWindow) or the batch ran out of time; the
  // fields below are then incomplete.
  std::optional<XError> error;

  std::vector<xcb_atom_t> types;
  std::optional<xcb_window_t> transientFor;
  XWindowKind kind = XWindowKind::normal;
  std::vector<xcb_atom_t> states;
  std::optional<std::string> title;  // UTF-8
  std::optional<std::string> classInstance;
  std::optional<std::string> className;
  std::optional<std::string> gtkApplicationId;
  std::optional<uint32_t> desktop;  // 0xFFFFFFFF: every desktop
  std::optional<Rect> frame;        // root coordinates, top-left, decorations included
  std::optional<Rect> clientRect;   // root coordinates, the client area alone
  uint32_t borderWidth = 0;         // the window's X border, around the client area
  bool framed = false;              // the manager told its frame (_NET_FRAME_EXTENTS)
  std::optional<int32_t> pid;
  // The server told the pid (XRes): the client is connected on this machine.
  bool pidFromServer = false;
  bool viewable = false;
  // The window that stands for the client's application (ICCCM client leader,
  // else the group leader); often an unmapped window of its own.
  std::optional<xcb_window_t> leader;
  // The window never takes the keyboard focus: its hints say it wants no
  // input and it does not take the focus itself when asked (WM_TAKE_FOCUS).
  // The manager may raise it but never makes it the active window.
  bool takesNoInput = false;

  bool hasState(xcb_atom_t a) const;
};

struct XRootInfo {
  std::vector<xcb_window_t> clientList;          // mapping order
  std::vector<xcb_window_t> clientListStacking;  // bottom to top
  std::optional<xcb_window_t> activeWindow;      // none: nothing focused (0 / None)
  std::optional<uint32_t> currentDesktop;
  std::optional<uint32_t> numberOfDesktops;
  std::vector<std::string> desktopNames;
  std::vector<Rect> workareas;  // one per desktop
};

class XWindowReader {
 public:
  explicit XWindowReader(XConnection& connection) : x_(connection) {}

  // Root properties; fails only when the server does not answer in time.
  Result<XRootInfo, XError> readRoot(XConnection::Deadline deadline) const;
  // One entry per window, in the given order. A window that is gone has its
  // error set; a time-out fails the whole read.
  Result<std::vector<XWindowInfo>, XError> readWindows(std::span<const xcb_window_t> windows, uint32_t fields,
                                                       XConnection::Deadline deadline) const;
  Result<XWindowInfo, XError> readWindow(xcb_window_t window, uint32_t fields, XConnection::Deadline deadline) const;

  // Decodes a text property: UTF8_STRING as is (repaired), STRING as Latin-1.
  static std::string decodeText(xcb_atom_t type, xcb_atom_t utf8Type, const char* data, size_t length);

 private:
  XConnection& x_;
};

}  // namespace velkor
