#pragma once
// Displays from RandR monitors (the whole root window when RandR gives none).
// The first screen is the primary monitor; frames are converted from X's
// top-left, y-down root coordinates to bottom-left, y-up ones measured from the
// primary's lower left corner, wherever the primary lies in the root (space()
// is that map, for everything the program places). The visible frame is the monitor cut by _NET_WORKAREA of the current
// desktop. A monitor's own identifier is a UUID made from its name; the
// display identifier a screen reports is that of the one display of the
// Spaces layout, since every monitor shows the same desktops.
//
// Changes: one reconfiguration sends several RandR events (screen change, CRTC,
// output), and a monitor set or deleted by a client sends none of them, only
// the root's ConfigureNotify. The visible frames change with the work area
// too: the window manager sets it a moment after the monitors change (a
// monitor that grew past the old one is cut by it until then), when a dock
// reserves or frees an edge, and per desktop. So every such event, and the
// root's PropertyNotify of _NET_WORKAREA or _NET_CURRENT_DESKTOP, is just a
// reason to look again: watchChanges() re-reads what changed on the main
// thread and reports when the monitors or their visible frames differ from
// the last layout it reported.
//
// screens() and pointerLocation() run on every panel redraw, several times
// each, so they answer from what is kept, without a round trip while nothing
// changed. The monitor list, the current work area and the active window's id
// are kept until the events that change them (RandR, the root's configure,
// the root's PropertyNotify of those properties); these are counted on the
// reader thread as they are dispatched (not when the main thread gets to
// them), so a call made after a change event has arrived reads again. The
// active window's frame only tells which monitor is the main one: with one
// monitor it is not read at all, else it is kept until a top-level window (a
// manager's frame, as the root's SubstructureNotify reports it) or the
// window itself is configured, mapped, unmapped, reparented or destroyed.
// The pointer moves without any event of ours, so a read stands for
// `pointerLife` only; the root position that key, button and motion events
// carry (the session's keys, under its grab) counts as a read.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/PostToMain.h"
#include "platform/Screens.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct XMonitor {
  uint32_t id = 0;  // first RandR output, else from its name (its geometry when unnamed), top bit set
  std::string name;
  std::string displayIdentifier;  // UUID text of this monitor
  Rect bounds;                    // root coordinates
  bool primary = false;
  friend bool operator==(const XMonitor&, const XMonitor&) = default;
};

// The display identifier of the Spaces layout's one display (the desktops,
// spanning every monitor), a UUID text.
const std::string& desktopsDisplayIdentifier();

// Primary first, then RandR's order.
Result<std::vector<XMonitor>, XError> readMonitors(XConnection& x, XConnection::Deadline deadline);

class X11Screens final : public Screens {
 public:
  explicit X11Screens(std::shared_ptr<XConnection> connection);
  // Over a connection of its own to $DISPLAY; none when it cannot be opened.
  static std::shared_ptr<X11Screens> open();
  ~X11Screens() override;
  X11Screens(const X11Screens&) = delete;
  X11Screens& operator=(const X11Screens&) = delete;

  // Empty when the server does not answer in time.
  std::vector<Screen> screens() const override;
  Point pointerLocation() const override;
  // From the primary monitor's root rectangle; the root's origin when the
  // server does not answer.
  ScreenSpace space() const override;

  // How long a pointer position stands in for another read: the calls of
  // one redraw share one.
  static constexpr std::chrono::milliseconds pointerLife{25};

  // Calls `changed` through `post`, once per change of the monitors (added,
  // removed, moved, resized, primary moved; the root resized when there are
  // none) or of their visible frames (the current desktop's work area).
  // Replaces an earlier watch; an empty `changed` ends it.
  void watchChanges(PostToMain post, std::function<void()> changed);

 private:
  struct Watch;
  struct MonitorCache;
  struct Layout;
  void stopWatching();
  struct RootBits;
  // The kept monitors while no event changed them.
  static Result<std::vector<XMonitor>, XError> monitors(XConnection& x, MonitorCache& cache,
                                                        XConnection::Deadline deadline);
  Result<std::vector<XMonitor>, XError> monitors(XConnection::Deadline deadline) const;
  // The kept bits while no event changed them; `needActive`: the active
  // window must be current too.
  static Result<RootBits, XError> rootBits(XConnection& x, MonitorCache& cache, bool needActive,
                                           XConnection::Deadline deadline);
  Result<RootBits, XError> rootBits(bool needActive, XConnection::Deadline deadline) const;
  // What the watch compares: the monitors and their visible frames.
  static Result<Layout, XError> layout(XConnection& x, MonitorCache& cache, XConnection::Deadline deadline);
  std::optional<Rect> activeFrame(xcb_window_t window, XConnection::Deadline deadline) const;

  std::shared_ptr<XConnection> x_;
  std::shared_ptr<MonitorCache> cache_;
  XConnection::SubscriptionId cacheSubscription_ = 0;
  std::shared_ptr<Watch> watch_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
