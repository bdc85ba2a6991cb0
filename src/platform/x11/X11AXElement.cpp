/*
 * Answers accessibility calls on applications, windows, close buttons and the system-wide element
 * by reading X properties, and makes changes by sending root messages for the window manager to
 * act on. kind_ decides which identity field matters and which attributes apply. Window elements
 * listed by an application carry a snapshot that later attribute reads use while it is fresh;
 * elements made from another take over its timeout. Success from a change means the request was
 * issued, not that the manager obeyed, so a caller must read the attribute again to learn the
 * outcome.
 */
#include "platform/x11/X11AXElement.h"

#include <algorithm>
#include <cmath>

#include "platform/x11/X11Screens.h"
#include "platform/x11/XPropertyReply.h"

namespace velkor {

namespace {

constexpr uint32_t kSourcePager =
    2;  // EWMH source indication: a pager or taskbar, honoured without focus-stealing rules
constexpr uint32_t kIconicState = 3;  // ICCCM WM_CHANGE_STATE
constexpr uint32_t kStateRemove = 0, kStateAdd = 1, kStateToggle = 2;
// Gravity fills the low byte of the first word of _NET_MOVERESIZE_WINDOW. Bits 8 to 11 say which
// of x, y, width and height are given, and the source starts at bit 12.
constexpr uint32_t kNorthWestGravity = 1;
constexpr uint32_t kStaticGravity = 10;

// Long enough for one application's rows, short enough that an element kept
// for later always reads afresh.
constexpr auto kSnapshotLife = std::chrono::milliseconds(100);

// The fields a window element's own attributes need.
constexpr uint32_t kWindowFields = xfield::type | xfield::state | xfield::title | xfield::frame;

}  // namespace

// For a window or its button the pid is read from the server, not taken from pid_, so a destroyed
// window gives an error. A window that states no pid gives a plain failure.
Result<int32_t, AXError> X11AXElement::pid() const {
  switch (kind_) {
    case Kind::systemWide: return fail(AXError::illegalArgument);
    case Kind::window:
    case Kind::closeButton: {
      auto w = XWindowReader(x()).readWindow(window_, xfield::pid, deadline());
      if (!w) return fail(axErrorFor(w.error()));
      if (w->error) return fail(axErrorFor(*w->error));
      if (!w->pid) return fail(AXError::failure);
      return *w->pid;
    }
    default:
      if (!X11AXContext::processExists(pid_)) return fail(AXError::invalidUIElement);
      return pid_;
  }
}

// Windows compare by window id alone: two elements for one window are equal even when their
// snapshots or timeouts differ. The kind must match first, because a window and its close button
// share the same id.
bool X11AXElement::isEqual(const AXElement& other) const {
  auto* o = dynamic_cast<const X11AXElement*>(&other);
  if (!o || o->kind_ != kind_) return false;
  switch (kind_) {
    case Kind::window:
    case Kind::closeButton: return o->window_ == window_;
    case Kind::systemWide: return true;
    default: return o->pid_ == pid_;
  }
}

size_t X11AXElement::hashValue() const {
  // Multiplying by 16 leaves the low bits free for the kind, which keeps a window and its close
  // button apart. The cast stops a negative pid from being sign-extended.
  uint64_t id = (kind_ == Kind::window || kind_ == Kind::closeButton) ? window_ : uint32_t(pid_);
  return std::hash<uint64_t>{}(id * 16 + uint64_t(kind_));
}

AXError X11AXElement::setMessagingTimeout(float seconds) {
  // The negated comparison also turns away NaN. Zero is accepted and brings back the connection's
  // default deadline.
  if (!(seconds >= 0) || !std::isfinite(seconds)) return AXError::illegalArgument;
  timeout_ = seconds;
  return AXError::success;
}

Result<std::vector<std::string>, AXError> X11AXElement::attributeNames() const {
  switch (kind_) {
    case Kind::application:
      return std::vector<std::string>{ax::role,          ax::title,      ax::windows,
                                      ax::focusedWindow, ax::mainWindow, ax::frontmost};
    case Kind::window:
      return std::vector<std::string>{
          ax::role,        ax::subrole,   ax::title,        ax::minimized, ax::position,
          ax::size,        ax::document,  ax::fullScreen,   ax::main,      ax::focused,
          ax::closeButton, axx::children, ax::takesNoInput, ax::inFront,   ax::fullScreenRefused};
    case Kind::closeButton: return std::vector<std::string>{ax::role, ax::subrole, ax::enabled};
    case Kind::systemWide: return std::vector<std::string>{ax::role, axx::focusedApplication};
  }
  return std::vector<std::string>{};
}

Result<std::vector<std::string>, AXError> X11AXElement::actionNames() const {
  switch (kind_) {
    case Kind::window: return std::vector<std::string>{ax::raiseAction};
    case Kind::closeButton: return std::vector<std::string>{ax::pressAction};
    default: return std::vector<std::string>{};
  }
}

Result<AXValue, AXError> X11AXElement::copyAttribute(const std::string& name) const {
  switch (kind_) {
    case Kind::application: return applicationAttribute(name);
    case Kind::window: return windowAttribute(name);
    case Kind::closeButton: {
      // The button's attributes are constants, so this check is what makes the button of a
      // destroyed window report an error.
      if (auto e = windowExists(); e != AXError::success) return fail(e);
      if (name == ax::role) return AXValue(ax::buttonRole);
      if (name == ax::subrole) return AXValue(axx::closeButtonSubrole);
      if (name == ax::enabled) return AXValue(true);
      return fail(AXError::attributeUnsupported);
    }
    case Kind::systemWide: {
      if (name == ax::role) return AXValue("AXSystemWide");
      if (name != axx::focusedApplication) return fail(AXError::attributeUnsupported);
      // Found in two steps, the root's active window and then that window's pid. The window can
      // vanish between the reads, so a failed second step counts as having no focused application.
      auto root = XWindowReader(x()).readRoot(deadline());
      if (!root) return fail(axErrorFor(root.error()));
      if (!root->activeWindow) return fail(AXError::noValue);
      auto w = XWindowReader(x()).readWindow(*root->activeWindow, xfield::pid, deadline());
      if (!w || w->error || !w->pid) return fail(AXError::noValue);
      return AXValue(child(Kind::application, *w->pid, 0));
    }
  }
  return fail(AXError::attributeUnsupported);
}

AXError X11AXElement::setAttribute(const std::string& name, const AXValue& value) {
  if (kind_ == Kind::application) {
    if (name != ax::frontmost) return AXError::attributeUnsupported;
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    if (!*on) return AXError::success;  // nothing to give focus to instead
    auto apps = ctx_->appBriefs(pid_, deadline());
    if (!apps) return axErrorFor(apps.error());
    auto focused = X11AXContext::focusedOf(*apps);
    // With no window to focus, a process that is still running answers cannotComplete, and one
    // that has ended answers invalidUIElement.
    if (!focused) return X11AXContext::processExists(pid_) ? AXError::cannotComplete : AXError::invalidUIElement;
    activate(*focused, apps->active);
    return AXError::success;
  }
  if (kind_ != Kind::window) return AXError::attributeUnsupported;
  // Read before the attribute name is looked at, so any write to a destroyed window reports that
  // error, even for an unsupported attribute.
  auto info = XWindowReader(x()).readWindow(window_, xfield::frame | xfield::state, deadline());
  if (!info) return axErrorFor(info.error());
  if (info->error) return axErrorFor(*info->error);
  if (name == ax::minimized) {
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    // There is no message for restoring, so a minimized window is brought back by activating it,
    // which also asks for focus.
    if (*on)
      x().sendRootMessage(window_, XAtom::WM_CHANGE_STATE, {kIconicState, 0, 0, 0, 0});
    else
      activate(window_, std::nullopt);
    return AXError::success;
  }
  if (name == ax::position || name == ax::size) {
    if (!info->frame || !info->clientRect) return AXError::cannotComplete;
    const Rect& frame = *info->frame;
    const Rect& client = *info->clientRect;
    // A framed window is placed by its frame (north-west gravity): the
    // manager puts the frame's corner there, with the client's original X
    // border inside it (static gravity would shift the window by that
    // border, which the manager has often set to 0 where we can see it).
    // Without frame extents, static gravity: the numbers are the client
    // area's own root position, less its border.
    const uint32_t gravity = info->framed ? kNorthWestGravity : kStaticGravity;
    if (name == ax::position) {
      auto p = value.point();
      if (!p || !std::isfinite(p->x) || !std::isfinite(p->y)) return AXError::illegalArgument;
      double x0 = p->x, y0 = p->y;
      // With the frame at (100, 50), the client at (102, 52) and a border of 2, a request for
      // (100, 50) sends 100 + 2 - 2 = 100 and 50 + 2 - 2 = 50.
      if (!info->framed) {
        x0 += client.origin.x - frame.origin.x - info->borderWidth;
        y0 += client.origin.y - frame.origin.y - info->borderWidth;
      }
      // Only x and y are flagged as given, so the zero width and height are ignored. Going through
      // int32_t keeps negative positions, as on a monitor left of the origin: -20 is sent as
      // 0xFFFFFFEC.
      x().sendRootMessage(window_, XAtom::_NET_MOVERESIZE_WINDOW,
                          {gravity | (1u << 8) | (1u << 9) | (kSourcePager << 12), uint32_t(int32_t(std::lround(x0))),
                           uint32_t(int32_t(std::lround(y0))), 0, 0});
    } else {
      auto s = value.size();
      if (!s || !std::isfinite(s->width) || !std::isfinite(s->height)) return AXError::illegalArgument;
      // Callers give the size of the whole frame while the message takes the client area, so the
      // decorations are subtracted. With a frame of 810 x 640 around a client of 800 x 600, asking
      // for 1000 x 700 sends 990 x 660.
      double w = s->width - (frame.size.width - client.size.width);
      double h = s->height - (frame.size.height - client.size.height);
      // A size smaller than the decorations would come out zero or negative, which the unsigned
      // fields cannot carry.
      if (w < 1 || h < 1) return AXError::illegalArgument;
      x().sendRootMessage(window_, XAtom::_NET_MOVERESIZE_WINDOW,
                          {gravity | (1u << 10) | (1u << 11) | (kSourcePager << 12), 0, 0, uint32_t(std::lround(w)),
                           uint32_t(std::lround(h))});
    }
    return AXError::success;
  }
  if (name == ax::main || name == ax::focused) {
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    // Writing false succeeds without doing anything, as for the application's AXFrontmost.
    if (*on) activate(window_, std::nullopt);
    return AXError::success;
  }
  if (name == ax::fullScreen) {
    auto on = value.boolean();
    if (!on) return AXError::illegalArgument;
    // One message can change two states; the zero after the atom means there is no second one.
    x().sendRootMessage(
        window_, XAtom::_NET_WM_STATE,
        {*on ? kStateAdd : kStateRemove, x().atom(XAtom::_NET_WM_STATE_FULLSCREEN), 0, kSourcePager, 0});
    return AXError::success;
  }
  return AXError::attributeUnsupported;
}

AXError X11AXElement::performAction(const std::string& name) {
  switch (kind_) {
    case Kind::window: {
      if (name != ax::raiseAction) return AXError::actionUnsupported;
      // The message goes to the root window, so X reports no error for a dead window named inside
      // it. Without this check, raising a destroyed window would seem to succeed.
      if (auto e = windowExists(); e != AXError::success) return e;
      activate(window_, std::nullopt);
      return AXError::success;
    }
    case Kind::closeButton: {
      if (name != ax::pressAction) return AXError::actionUnsupported;
      if (auto e = windowExists(); e != AXError::success) return e;
      // This is a request to close: the client may still ask about unsaved work or stay open, so
      // success does not mean the window is gone.
      x().sendRootMessage(window_, XAtom::_NET_CLOSE_WINDOW, {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
      return AXError::success;
    }
    default: return AXError::actionUnsupported;
  }
}

AXError X11AXElement::toggleMaximized() {
  if (kind_ != Kind::window) return AXError::illegalArgument;
  if (auto e = windowExists(); e != AXError::success) return e;
  // Both directions travel in one message so that the manager can treat them as a single change.
  // The current state is not read; the manager decides which way the toggle goes.
  x().sendRootMessage(window_, XAtom::_NET_WM_STATE,
                      {kStateToggle, x().atom(XAtom::_NET_WM_STATE_MAXIMIZED_VERT),
                       x().atom(XAtom::_NET_WM_STATE_MAXIMIZED_HORZ), kSourcePager, 0});
  return AXError::success;
}

XConnection::Deadline X11AXElement::deadline() const {
  // Counted from the moment of the call, so an operation that reads several times gets the full
  // timeout for each read, not for all of them together. A timeout of 0.5 gives 500000
  // microseconds.
  float t = timeout_.load();
  if (t > 0) return XConnection::Clock::now() + std::chrono::microseconds(int64_t(double(t) * 1e6));
  return x().defaultDeadline();
}

AXElementRef X11AXElement::child(Kind kind, int32_t pid, xcb_window_t window) const {
  // The new element has no snapshot, so its first read goes to the server.
  auto e = std::make_shared<X11AXElement>(ctx_, kind, pid, window);
  e->timeout_ = timeout_.load();
  return e;
}

const XWindowInfo* X11AXElement::recentInfo() const {
  // Two conditions keep a snapshot usable: it is at most kSnapshotLife old, and the owner index
  // has seen no change to the window since the serial taken with it. Null sends the caller to the
  // server.
  if (!snapshot_ || XConnection::Clock::now() - snapshot_->at > kSnapshotLife) return nullptr;
  if (!ctx_->owners.unchangedSince(window_, snapshot_->serial)) return nullptr;
  return &snapshot_->info;
}

// The pointer leads either into the snapshot or into the caller's `read`, so `read` must live as
// long as the pointer is used. A fresh read can succeed and still carry an error for the window
// itself, which the caller has to check.
Result<const XWindowInfo*, XError> X11AXElement::windowInfo(std::optional<XWindowInfo>& read) const {
  if (auto* recent = recentInfo()) return recent;
  auto now = XWindowReader(x()).readWindow(window_, kWindowFields, deadline());
  if (!now) return fail(now.error());
  read = std::move(*now);
  return &*read;
}

AXError X11AXElement::windowExists() const {
  if (recentInfo()) return AXError::success;  // a destroy would have been seen
  // Asking for the window's attributes is a single round trip that fails when the id no longer
  // names a window.
  auto g = x().reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x().raw(), window_), deadline());
  return g ? AXError::success : axErrorFor(g.error());
}

void X11AXElement::activate(xcb_window_t window, std::optional<xcb_window_t> current) const {
  // After the source come the time of the request and the requester's own active window, or none
  // if the caller does not know it.
  x().sendRootMessage(window, XAtom::_NET_ACTIVE_WINDOW,
                      {kSourcePager, x().requestTime(deadline()), current.value_or(XCB_WINDOW_NONE), 0, 0});
}

Result<AXValue, AXError> X11AXElement::applicationAttribute(const std::string& name) const {
  if (!X11AXContext::processExists(pid_)) return fail(AXError::invalidUIElement);
  if (name == ax::role) return AXValue(ax::applicationRole);
  const bool needsWindows = name == ax::windows || name == ax::focusedWindow || name == ax::mainWindow ||
                            name == ax::frontmost || name == ax::title;
  // Unknown names are turned away before any window is read.
  if (!needsWindows) return fail(AXError::attributeUnsupported);
  if (name == ax::focusedWindow || name == ax::mainWindow || name == ax::frontmost) {
    auto apps = ctx_->appBriefs(pid_, deadline());
    if (!apps) return fail(axErrorFor(apps.error()));
    if (name == ax::frontmost) {
      // The application is frontmost when the display's active window is one of its own.
      bool front =
          std::any_of(apps->windows.begin(), apps->windows.end(), [&](auto& w) { return apps->active == w.window; });
      return AXValue(front);
    }
    auto w = name == ax::focusedWindow ? X11AXContext::focusedOf(*apps) : X11AXContext::mainOf(*apps);
    if (!w) return fail(AXError::noValue);
    return AXValue(child(Kind::window, pid_, *w));
  }
  // The title needs only the window class. The window list fetches everything a snapshot must
  // hold, so that reading each row's attributes afterwards costs no further requests while it is
  // fresh.
  const uint32_t fields = name == ax::title ? xfield::wmClass : kWindowFields;
  // Taken before the read, so the time the read takes counts towards the snapshot's age; taken
  // after it, a slow answer would pass as newer than it is.
  const auto readAt = XConnection::Clock::now();
  auto apps = ctx_->appWindows(pid_, fields, deadline());
  if (!apps) return fail(axErrorFor(apps.error()));
  if (name == ax::windows) {
    LooseArray list;
    for (auto& w : apps->windows) {
      auto snapshot = std::make_shared<WindowSnapshot>(WindowSnapshot{w, apps->serial, readAt});
      auto e = std::make_shared<X11AXElement>(ctx_, Kind::window, pid_, w.window, std::move(snapshot));
      e->timeout_ = timeout_.load();
      list.emplace_back(AXElementRef(std::move(e)));
    }
    return AXValue(std::move(list));
  }
  // The class name of the frontmost window that has one serves as the application's title; without
  // such a window there is no value.
  for (auto& w : apps->windows)
    if (w.className) return AXValue(*w.className);
  return fail(AXError::noValue);
}

Result<AXValue, AXError> X11AXElement::inFront() const {
  XWindowReader reader(x());
  auto root = reader.readRoot(deadline());
  if (!root) return fail(axErrorFor(root.error()));
  std::vector<xcb_window_t> above;
  // The stacking list runs from bottom to top, so walking it backwards collects the windows above
  // this one, topmost first, and ends with this window.
  for (auto it = root->clientListStacking.rbegin(); it != root->clientListStacking.rend(); ++it) {
    above.push_back(*it);
    if (*it == window_) break;
  }
  if (above.empty() || above.back() != window_) {
    if (auto e = windowExists(); e != AXError::success) return fail(e);
    return AXValue(false);  // not managed (yet, or any more)
  }
  auto read = reader.readWindows(
      above, xfield::type | xfield::state | xfield::desktop | xfield::mapState | xfield::frame, deadline());
  if (!read) return fail(axErrorFor(read.error()));
  // Relies on the results keeping the order of `above`, whose last entry is this window.
  const XWindowInfo& self = read->back();
  if (self.error) return fail(axErrorFor(*self.error));
  // Going down from the top, the first window that is visible on this desktop and overlaps this
  // one settles the answer. Destroyed, unmapped, hidden and special windows such as panels are
  // passed over.
  for (const XWindowInfo& w : *read) {
    if (w.error || w.kind == XWindowKind::other || !w.viewable || w.hasState(hiddenAtom())) continue;
    // EWMH uses this value for a window shown on all desktops. A window whose desktop is unknown
    // is treated as being on the current one.
    const bool everyDesktop = w.desktop == 0xFFFFFFFFu;
    if (w.desktop && root->currentDesktop && !everyDesktop && *w.desktop != *root->currentDesktop) continue;
    if (w.window == window_) return AXValue(true);
    // Only a window over some of it hides it: one kept above elsewhere on
    // the screen does not. Unknown frames count as covering.
    if (self.frame && w.frame && self.frame->intersection(*w.frame).isEmpty()) continue;
    return AXValue(false);
  }
  // Reached when this window was itself passed over above, for example because it is minimized or
  // on another desktop.
  return AXValue(false);
}

Result<std::optional<Size>, AXError> X11AXElement::fixedSize() const {
  // 18 words is the full length of WM_SIZE_HINTS. A window without the property answers with
  // another type and gives an empty optional, which means no fixed size and is not an error.
  auto hints = x().reply<xcb_get_property_reply_t>(
      xcb_get_property(x().raw(), 0, window_, XCB_ATOM_WM_NORMAL_HINTS, XCB_ATOM_WM_SIZE_HINTS, 0, 18), deadline());
  if (!hints) return fail(axErrorFor(hints.error()));
  if (hints.value()->type != XCB_ATOM_WM_SIZE_HINTS) return std::optional<Size>{};
  return XPropertyValues::fixedSize(hints.value()->format, XPropertyReply::bytes(*hints.value()));
}

Result<AXValue, AXError> X11AXElement::windowAttribute(const std::string& name) const {
  if (name == ax::takesNoInput) {
    // Snapshots do not hold the input hint, so this always asks the server.
    auto w = XWindowReader(x()).readWindow(window_, xfield::input, deadline());
    if (!w) return fail(axErrorFor(w.error()));
    if (w->error) return fail(axErrorFor(*w->error));
    return AXValue(w->takesNoInput);
  }
  if (name == ax::inFront) return inFront();
  if (name == ax::document) {
    // Checked first so that a destroyed window reports its own error and not merely a missing
    // document.
    if (auto e = windowExists(); e != AXError::success) return fail(e);
    return fail(AXError::noValue);  // X windows carry no document
  }
  if (name == ax::closeButton || name == axx::children) {
    if (auto e = windowExists(); e != AXError::success) return fail(e);
    // The button has no X window of its own; it is an element of another kind that carries this
    // window's id.
    auto button = child(Kind::closeButton, pid_, window_);
    if (name == ax::closeButton) return AXValue(button);
    return AXValue(LooseArray{AXValue(button)});
  }
  if (name == ax::main || name == ax::focused) {
    // The owner is read from the window itself, and its windows are then compared with this one.
    // Only the display's active window is focused, whereas a window can be main in an application
    // that does not have the focus.
    auto self = XWindowReader(x()).readWindow(window_, xfield::pid, deadline());
    if (!self) return fail(axErrorFor(self.error()));
    if (self->error) return fail(axErrorFor(*self->error));
    if (!self->pid) return fail(AXError::noValue);
    auto apps = ctx_->appBriefs(*self->pid, deadline());
    if (!apps) return fail(axErrorFor(apps.error()));
    if (name == ax::focused) return AXValue(apps->active == window_);
    return AXValue(X11AXContext::mainOf(*apps) == window_);
  }
  const bool known = name == ax::role || name == ax::subrole || name == ax::title || name == ax::minimized ||
                     name == ax::position || name == ax::size || name == ax::fullScreen ||
                     name == ax::fullScreenRefused;
  if (!known) return fail(AXError::attributeUnsupported);
  std::optional<XWindowInfo> read;
  auto info = windowInfo(read);
  if (!info) return fail(axErrorFor(info.error()));
  const XWindowInfo* w = *info;
  if (w->error) return fail(axErrorFor(*w->error));
  if (name == ax::role) return AXValue(ax::windowRole);
  if (name == ax::subrole) {
    // The modal state makes a dialog of a window whatever its type. Types that are neither dialog
    // nor normal are reported as floating.
    if (w->kind == XWindowKind::dialog || w->hasState(x().atom(XAtom::_NET_WM_STATE_MODAL)))
      return AXValue(ax::dialogSubrole);
    if (w->kind == XWindowKind::normal) return AXValue(ax::standardWindowSubrole);
    return AXValue(axx::floatingWindowSubrole);
  }
  if (name == ax::title) return AXValue(w->title.value_or(""));
  if (name == ax::minimized) return AXValue(w->hasState(hiddenAtom()));
  if (name == ax::fullScreen || name == ax::fullScreenRefused) {
    // Without the mark both attributes are false, and the monitors need not be read.
    if (!w->hasState(x().atom(XAtom::_NET_WM_STATE_FULLSCREEN))) return AXValue(false);
    // Some managers mark a window full screen yet leave it as it was (one
    // of a fixed size): it is full screen once it covers a monitor.
    if (!w->frame) return fail(AXError::cannotComplete);
    auto monitors = readMonitors(x(), deadline());
    if (!monitors) return fail(axErrorFor(monitors.error()));
    const Rect& f = *w->frame;
    const bool covers = std::any_of(monitors->begin(), monitors->end(), [&](const XMonitor& m) {
      // Reaching past the edges still counts. On a 1920 x 1080 monitor at the origin, a frame of
      // exactly that size covers it and one of 1920 x 1050 does not.
      return f.minX() <= m.bounds.minX() && f.minY() <= m.bounds.minY() && f.maxX() >= m.bounds.maxX() &&
             f.maxY() >= m.bounds.maxY();
    });
    if (name == ax::fullScreen) return AXValue(covers);
    if (covers) return AXValue(false);
    // Marked and not covering may only be a manager that resizes late; a
    // window that cannot grow to any monitor's size never will.
    auto fixed = fixedSize();
    if (!fixed) return fail(fixed.error());
    const auto& size = fixed.value();
    // Being too small in one direction is enough, but it must hold for every monitor. A fixed 800
    // x 600 on a single 1920 x 1080 monitor reads true; a fixed 1920 x 1080 could still cover it
    // and reads false.
    return AXValue(size && std::all_of(monitors->begin(), monitors->end(), [&](const XMonitor& m) {
                     return size->width < m.bounds.size.width || size->height < m.bounds.size.height;
                   }));
  }
  if (!w->frame) return fail(AXError::cannotComplete);
  // Position and size describe the whole frame, the same measure that setAttribute takes, so a
  // value read here can be written back.
  if (name == ax::position) return AXValue(w->frame->origin);
  return AXValue(w->frame->size);
}

}  // namespace velkor
