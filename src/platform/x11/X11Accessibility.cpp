#include "platform/x11/X11Accessibility.h"

#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "foundation/ThreadSerialQueue.h"
#include "platform/x11/XChangeCoalescer.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

struct X11AXContext {
  X11AXContext(std::shared_ptr<XConnection> connection, PostToMain postToMain, std::shared_ptr<XClientPidIndex> index)
      : x(std::move(connection)),
        post(std::move(postToMain)),
        ownersRef(std::move(index)),
        owners(*ownersRef),
        checks(std::make_shared<ThreadSerialQueue>("x11.accessibility.observers")) {}
  std::shared_ptr<XConnection> x;
  PostToMain post;
  std::shared_ptr<XClientPidIndex> ownersRef;
  XClientPidIndex& owners;
  // Observers read what changed here, off the main thread, and post only the
  // callbacks to it.
  std::shared_ptr<ThreadSerialQueue> checks;
};

namespace {

constexpr uint32_t kSourcePager =
    2;  // EWMH source indication: a pager or taskbar, honoured without focus-stealing rules
constexpr uint32_t kIconicState = 3;  // ICCCM WM_CHANGE_STATE
constexpr uint32_t kStateRemove = 0, kStateAdd = 1, kStateToggle = 2;
constexpr uint32_t kNorthWestGravity = 1;
constexpr uint32_t kStaticGravity = 10;

enum class Kind { application, window, closeButton, systemWide };

bool processExists(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

// The managed windows of one process (normal and dialog), front to back, with
// the active window.
using AppWindows = XClientWindows;
// The same in brief, for reads that only ask which window is which.
using AppBriefs = XClientBriefs;

Result<AppWindows, XError> readAppWindows(X11AXContext& ctx, int32_t pid, uint32_t fields,
                                          XConnection::Deadline deadline) {
  auto read = ctx.owners.windowsOf(pid, fields, deadline);
  if (!read) return fail(read.error());
  std::erase_if(read->windows, [](const XWindowInfo& w) { return w.kind == XWindowKind::other; });
  return read;
}

Result<AppBriefs, XError> readAppBriefs(X11AXContext& ctx, int32_t pid, XConnection::Deadline deadline) {
  auto read = ctx.owners.briefsOf(pid, deadline);
  if (!read) return fail(read.error());
  std::erase_if(read->windows, [](const XWindowBrief& w) { return w.kind == XWindowKind::other; });
  return read;
}

// X has one focus for the whole display; an application that does not hold it
// still has a front window of its own, which stands in for its focused window.
std::optional<xcb_window_t> focusedOf(const AppBriefs& a) {
  for (auto& w : a.windows)
    if (a.active == w.window) return w.window;
  for (auto& w : a.windows)
    if (!w.hidden) return w.window;
  return std::nullopt;
}

std::optional<xcb_window_t> mainOf(const AppBriefs& a) {
  auto focused = focusedOf(a);
  for (auto& w : a.windows)
    if (focused == w.window && w.kind == XWindowKind::normal) return w.window;
  for (auto& w : a.windows)
    if (w.kind == XWindowKind::normal && !w.hidden) return w.window;
  return focused;
}

// What the read that listed a window found about it. A window row reads title,
// minimized, position and size one by one right after the list: they are
// answered from here while no event of the window has come since and the read
// is recent, instead of one round trip each.
struct WindowSnapshot {
  XWindowInfo info;
  uint64_t serial = 0;  // XClientPidIndex::unchangedSince
  XConnection::Clock::time_point at;
};

// Long enough for one application's rows, short enough that an element kept
// for later always reads afresh.
constexpr auto kSnapshotLife = std::chrono::milliseconds(100);

// The fields a window element's own attributes need.
constexpr uint32_t kWindowFields = xfield::type | xfield::state | xfield::title | xfield::frame;

class X11AXElement final : public AXElement, public std::enable_shared_from_this<X11AXElement> {
 public:
  X11AXElement(std::shared_ptr<X11AXContext> ctx, Kind kind, int32_t pid, xcb_window_t window,
               std::shared_ptr<const WindowSnapshot> snapshot = nullptr)
      : ctx_(std::move(ctx)), kind_(kind), pid_(pid), window_(window), snapshot_(std::move(snapshot)) {}

  Kind kind() const { return kind_; }
  xcb_window_t window() const { return window_; }

  Result<int32_t, AXError> pid() const override {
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
        if (!processExists(pid_)) return fail(AXError::invalidUIElement);
        return pid_;
    }
  }

  bool isEqual(const AXElement& other) const override {
    auto* o = dynamic_cast<const X11AXElement*>(&other);
    if (!o || o->kind_ != kind_) return false;
    switch (kind_) {
      case Kind::window:
      case Kind::closeButton: return o->window_ == window_;
      case Kind::systemWide: return true;
      default: return o->pid_ == pid_;
    }
  }

  size_t hashValue() const override {
    uint64_t id = (kind_ == Kind::window || kind_ == Kind::closeButton) ? window_ : uint32_t(pid_);
    return std::hash<uint64_t>{}(id * 16 + uint64_t(kind_));
  }

  AXError setMessagingTimeout(float seconds) override {
    if (!(seconds >= 0) || !std::isfinite(seconds)) return AXError::illegalArgument;
    timeout_ = seconds;
    return AXError::success;
  }

  Result<std::vector<std::string>, AXError> attributeNames() const override {
    switch (kind_) {
      case Kind::application:
        return std::vector<std::string>{ax::role,          ax::title,      ax::windows,
                                        ax::focusedWindow, ax::mainWindow, ax::frontmost};
      case Kind::window:
        return std::vector<std::string>{ax::role,        ax::subrole,   ax::title,        ax::minimized, ax::position,
                                        ax::size,        ax::document,  ax::fullScreen,   ax::main,      ax::focused,
                                        ax::closeButton, axx::children, ax::takesNoInput, ax::inFront};
      case Kind::closeButton: return std::vector<std::string>{ax::role, ax::subrole, ax::enabled};
      case Kind::systemWide: return std::vector<std::string>{ax::role, axx::focusedApplication};
    }
    return std::vector<std::string>{};
  }

  Result<std::vector<std::string>, AXError> actionNames() const override {
    switch (kind_) {
      case Kind::window: return std::vector<std::string>{ax::raiseAction};
      case Kind::closeButton: return std::vector<std::string>{ax::pressAction};
      default: return std::vector<std::string>{};
    }
  }

  Result<AXValue, AXError> copyAttribute(const std::string& name) const override {
    switch (kind_) {
      case Kind::application: return applicationAttribute(name);
      case Kind::window: return windowAttribute(name);
      case Kind::closeButton: {
        if (auto e = windowExists(); e != AXError::success) return fail(e);
        if (name == ax::role) return AXValue(ax::buttonRole);
        if (name == ax::subrole) return AXValue(axx::closeButtonSubrole);
        if (name == ax::enabled) return AXValue(true);
        return fail(AXError::attributeUnsupported);
      }
      case Kind::systemWide: {
        if (name == ax::role) return AXValue("AXSystemWide");
        if (name != axx::focusedApplication) return fail(AXError::attributeUnsupported);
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

  AXError setAttribute(const std::string& name, const AXValue& value) override {
    if (kind_ == Kind::application) {
      if (name != ax::frontmost) return AXError::attributeUnsupported;
      auto on = value.boolean();
      if (!on) return AXError::illegalArgument;
      if (!*on) return AXError::success;  // nothing to give focus to instead
      auto apps = readAppBriefs(*ctx_, pid_, deadline());
      if (!apps) return axErrorFor(apps.error());
      auto focused = focusedOf(*apps);
      if (!focused) return processExists(pid_) ? AXError::cannotComplete : AXError::invalidUIElement;
      activate(*focused, apps->active);
      return AXError::success;
    }
    if (kind_ != Kind::window) return AXError::attributeUnsupported;
    auto info = XWindowReader(x()).readWindow(window_, xfield::frame | xfield::state, deadline());
    if (!info) return axErrorFor(info.error());
    if (info->error) return axErrorFor(*info->error);
    if (name == ax::minimized) {
      auto on = value.boolean();
      if (!on) return AXError::illegalArgument;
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
        if (!info->framed) {
          x0 += client.origin.x - frame.origin.x - info->borderWidth;
          y0 += client.origin.y - frame.origin.y - info->borderWidth;
        }
        x().sendRootMessage(window_, XAtom::_NET_MOVERESIZE_WINDOW,
                            {gravity | (1u << 8) | (1u << 9) | (kSourcePager << 12), uint32_t(int32_t(std::lround(x0))),
                             uint32_t(int32_t(std::lround(y0))), 0, 0});
      } else {
        auto s = value.size();
        if (!s || !std::isfinite(s->width) || !std::isfinite(s->height)) return AXError::illegalArgument;
        double w = s->width - (frame.size.width - client.size.width);
        double h = s->height - (frame.size.height - client.size.height);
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
      if (*on) activate(window_, std::nullopt);
      return AXError::success;
    }
    if (name == ax::fullScreen) {
      auto on = value.boolean();
      if (!on) return AXError::illegalArgument;
      x().sendRootMessage(
          window_, XAtom::_NET_WM_STATE,
          {*on ? kStateAdd : kStateRemove, x().atom(XAtom::_NET_WM_STATE_FULLSCREEN), 0, kSourcePager, 0});
      return AXError::success;
    }
    return AXError::attributeUnsupported;
  }

  AXError performAction(const std::string& name) override {
    switch (kind_) {
      case Kind::window: {
        if (name != ax::raiseAction) return AXError::actionUnsupported;
        if (auto e = windowExists(); e != AXError::success) return e;
        activate(window_, std::nullopt);
        return AXError::success;
      }
      case Kind::closeButton: {
        if (name != ax::pressAction) return AXError::actionUnsupported;
        if (auto e = windowExists(); e != AXError::success) return e;
        x().sendRootMessage(window_, XAtom::_NET_CLOSE_WINDOW, {XCB_CURRENT_TIME, kSourcePager, 0, 0, 0});
        return AXError::success;
      }
      default: return AXError::actionUnsupported;
    }
  }

  // Asks the manager to maximise the window both ways, or to restore it.
  AXError toggleMaximized() {
    if (kind_ != Kind::window) return AXError::illegalArgument;
    if (auto e = windowExists(); e != AXError::success) return e;
    x().sendRootMessage(window_, XAtom::_NET_WM_STATE,
                        {kStateToggle, x().atom(XAtom::_NET_WM_STATE_MAXIMIZED_VERT),
                         x().atom(XAtom::_NET_WM_STATE_MAXIMIZED_HORZ), kSourcePager, 0});
    return AXError::success;
  }

 private:
  XConnection& x() const { return *ctx_->x; }
  xcb_atom_t hiddenAtom() const { return x().atom(XAtom::_NET_WM_STATE_HIDDEN); }

  XConnection::Deadline deadline() const {
    float t = timeout_.load();
    if (t > 0) return XConnection::Clock::now() + std::chrono::microseconds(int64_t(double(t) * 1e6));
    return x().defaultDeadline();
  }

  AXElementRef child(Kind kind, int32_t pid, xcb_window_t window) const {
    auto e = std::make_shared<X11AXElement>(ctx_, kind, pid, window);
    e->timeout_ = timeout_.load();
    return e;
  }

  // The listing read's findings while they still hold, else nothing.
  const XWindowInfo* recentInfo() const {
    if (!snapshot_ || XConnection::Clock::now() - snapshot_->at > kSnapshotLife) return nullptr;
    if (!ctx_->owners.unchangedSince(window_, snapshot_->serial)) return nullptr;
    return &snapshot_->info;
  }

  // The listing read's findings while they hold (not copied: a row asks for
  // four attributes), else a read now kept in `read`.
  Result<const XWindowInfo*, XError> windowInfo(std::optional<XWindowInfo>& read) const {
    if (auto* recent = recentInfo()) return recent;
    auto now = XWindowReader(x()).readWindow(window_, kWindowFields, deadline());
    if (!now) return fail(now.error());
    read = std::move(*now);
    return &*read;
  }

  AXError windowExists() const {
    if (recentInfo()) return AXError::success;  // a destroy would have been seen
    auto g = x().reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x().raw(), window_), deadline());
    return g ? AXError::success : axErrorFor(g.error());
  }

  void activate(xcb_window_t window, std::optional<xcb_window_t> current) const {
    x().sendRootMessage(window, XAtom::_NET_ACTIVE_WINDOW,
                        {kSourcePager, XCB_CURRENT_TIME, current.value_or(XCB_WINDOW_NONE), 0, 0});
  }

  Result<AXValue, AXError> applicationAttribute(const std::string& name) const {
    if (!processExists(pid_)) return fail(AXError::invalidUIElement);
    if (name == ax::role) return AXValue(ax::applicationRole);
    const bool needsWindows = name == ax::windows || name == ax::focusedWindow || name == ax::mainWindow ||
                              name == ax::frontmost || name == ax::title;
    if (!needsWindows) return fail(AXError::attributeUnsupported);
    if (name == ax::focusedWindow || name == ax::mainWindow || name == ax::frontmost) {
      auto apps = readAppBriefs(*ctx_, pid_, deadline());
      if (!apps) return fail(axErrorFor(apps.error()));
      if (name == ax::frontmost) {
        bool front =
            std::any_of(apps->windows.begin(), apps->windows.end(), [&](auto& w) { return apps->active == w.window; });
        return AXValue(front);
      }
      auto w = name == ax::focusedWindow ? focusedOf(*apps) : mainOf(*apps);
      if (!w) return fail(AXError::noValue);
      return AXValue(child(Kind::window, pid_, *w));
    }
    const uint32_t fields = name == ax::title ? xfield::wmClass : kWindowFields;
    const auto readAt = XConnection::Clock::now();
    auto apps = readAppWindows(*ctx_, pid_, fields, deadline());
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
    for (auto& w : apps->windows)
      if (w.className) return AXValue(*w.className);
    return fail(AXError::noValue);
  }

  // Shown, and above every other shown window the switcher would list
  // (normal and dialog) on the desktop shown now: what the user sees in front.
  // Docks and the like stay above everything and do not count.
  Result<AXValue, AXError> inFront() const {
    XWindowReader reader(x());
    auto root = reader.readRoot(deadline());
    if (!root) return fail(axErrorFor(root.error()));
    std::vector<xcb_window_t> above;
    for (auto it = root->clientListStacking.rbegin(); it != root->clientListStacking.rend(); ++it) {
      above.push_back(*it);
      if (*it == window_) break;
    }
    if (above.empty() || above.back() != window_) {
      if (auto e = windowExists(); e != AXError::success) return fail(e);
      return AXValue(false);  // not managed (yet, or any more)
    }
    auto read =
        reader.readWindows(above, xfield::type | xfield::state | xfield::desktop | xfield::mapState, deadline());
    if (!read) return fail(axErrorFor(read.error()));
    if (read->back().error) return fail(axErrorFor(*read->back().error));
    for (const XWindowInfo& w : *read) {
      if (w.error || w.kind == XWindowKind::other || !w.viewable || w.hasState(hiddenAtom())) continue;
      const bool everyDesktop = w.desktop == 0xFFFFFFFFu;
      if (w.desktop && root->currentDesktop && !everyDesktop && *w.desktop != *root->currentDesktop) continue;
      return AXValue(w.window == window_);
    }
    return AXValue(false);
  }

  Result<AXValue, AXError> windowAttribute(const std::string& name) const {
    if (name == ax::takesNoInput) {
      auto w = XWindowReader(x()).readWindow(window_, xfield::input, deadline());
      if (!w) return fail(axErrorFor(w.error()));
      if (w->error) return fail(axErrorFor(*w->error));
      return AXValue(w->takesNoInput);
    }
    if (name == ax::inFront) return inFront();
    if (name == ax::document) {
      if (auto e = windowExists(); e != AXError::success) return fail(e);
      return fail(AXError::noValue);  // X windows carry no document
    }
    if (name == ax::closeButton || name == axx::children) {
      if (auto e = windowExists(); e != AXError::success) return fail(e);
      auto button = child(Kind::closeButton, pid_, window_);
      if (name == ax::closeButton) return AXValue(button);
      return AXValue(LooseArray{AXValue(button)});
    }
    if (name == ax::main || name == ax::focused) {
      auto self = XWindowReader(x()).readWindow(window_, xfield::pid, deadline());
      if (!self) return fail(axErrorFor(self.error()));
      if (self->error) return fail(axErrorFor(*self->error));
      if (!self->pid) return fail(AXError::noValue);
      auto apps = readAppBriefs(*ctx_, *self->pid, deadline());
      if (!apps) return fail(axErrorFor(apps.error()));
      if (name == ax::focused) return AXValue(apps->active == window_);
      return AXValue(mainOf(*apps) == window_);
    }
    const bool known = name == ax::role || name == ax::subrole || name == ax::title || name == ax::minimized ||
                       name == ax::position || name == ax::size || name == ax::fullScreen;
    if (!known) return fail(AXError::attributeUnsupported);
    std::optional<XWindowInfo> read;
    auto info = windowInfo(read);
    if (!info) return fail(axErrorFor(info.error()));
    const XWindowInfo* w = *info;
    if (w->error) return fail(axErrorFor(*w->error));
    if (name == ax::role) return AXValue(ax::windowRole);
    if (name == ax::subrole) {
      if (w->kind == XWindowKind::dialog || w->hasState(x().atom(XAtom::_NET_WM_STATE_MODAL)))
        return AXValue(ax::dialogSubrole);
      if (w->kind == XWindowKind::normal) return AXValue(ax::standardWindowSubrole);
      return AXValue(axx::floatingWindowSubrole);
    }
    if (name == ax::title) return AXValue(w->title.value_or(""));
    if (name == ax::minimized) return AXValue(w->hasState(hiddenAtom()));
    if (name == ax::fullScreen) return AXValue(w->hasState(x().atom(XAtom::_NET_WM_STATE_FULLSCREEN)));
    if (!w->frame) return fail(AXError::cannotComplete);
    if (name == ax::position) return AXValue(w->frame->origin);
    return AXValue(w->frame->size);
  }

  std::shared_ptr<X11AXContext> ctx_;
  Kind kind_;
  int32_t pid_;
  xcb_window_t window_;
  std::shared_ptr<const WindowSnapshot> snapshot_;  // windows as listed by AXWindows
  std::atomic<float> timeout_{0};
};

// --- observers --------------------------------------------------------------

class X11AXObserver;

// What one observer watches and what it last saw. X events arrive on the
// connection's reader thread; each is turned into a check posted to the main
// thread, which reads the current state and fires the callbacks.
struct ObserverState : std::enable_shared_from_this<ObserverState> {
  std::shared_ptr<X11AXContext> ctx;
  int32_t pid = 0;
  AXObserverCallback callback;
  std::weak_ptr<X11AXObserver> owner;

  std::mutex mutex;
  std::vector<std::pair<AXElementRef, std::string>> registrations;
  std::set<xcb_window_t> watchedWindows;
  bool scheduled = false;
  std::optional<xcb_window_t> lastFocused, lastMain;
  std::vector<xcb_window_t> knownWindows;  // sorted
  std::map<xcb_window_t, bool> minimized;

  // Changes not yet checked: a burst of events is read once per turn.
  XChangeCoalescer pending;
  std::set<xcb_window_t> titleChanged, stateChanged;  // under mutex
};

namespace check {
inline constexpr uint32_t focus = 1u << 0;
inline constexpr uint32_t list = 1u << 1;
inline constexpr uint32_t title = 1u << 2;
inline constexpr uint32_t minimized = 1u << 3;
}  // namespace check

const std::set<std::string>& supportedNotifications() {
  static const std::set<std::string> names{ax::focusedWindowChanged, ax::mainWindowChanged, ax::windowCreated,
                                           ax::elementDestroyed,     ax::titleChanged,      ax::windowMiniaturized,
                                           ax::windowDeminiaturized};
  return names;
}

class X11AXObserver final : public AXObserver, public std::enable_shared_from_this<X11AXObserver> {
 public:
  explicit X11AXObserver(std::shared_ptr<ObserverState> state) : state_(std::move(state)) {}

  ~X11AXObserver() override {
    if (subscription_) state_->ctx->x->unsubscribe(subscription_);
  }

  void start() {
    std::weak_ptr<ObserverState> weak = state_;
    XConnection& x = *state_->ctx->x;
    const xcb_window_t root = x.root();
    const xcb_atom_t active = x.atom(XAtom::_NET_ACTIVE_WINDOW), list = x.atom(XAtom::_NET_CLIENT_LIST),
                     netName = x.atom(XAtom::_NET_WM_NAME), wmState = x.atom(XAtom::_NET_WM_STATE);
    subscription_ = x.subscribe([weak, root, active, list, netName, wmState](const xcb_generic_event_t& ev) {
      if (XConnection::eventType(ev) != XCB_PROPERTY_NOTIFY) return;
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      auto state = weak.lock();
      if (!state) return;
      uint32_t bits = 0;
      if (p.window == root && p.atom == active)
        bits = check::focus;
      else if (p.window == root && p.atom == list)
        bits = check::list;
      else {
        std::lock_guard lock(state->mutex);
        if (!state->watchedWindows.count(p.window)) return;
        if (p.atom == netName || p.atom == XCB_ATOM_WM_NAME) {
          bits = check::title;
          state->titleChanged.insert(p.window);
        } else if (p.atom == wmState) {
          bits = check::minimized;
          state->stateChanged.insert(p.window);
        }
      }
      if (bits == 0 || !state->pending.add(bits)) return;
      state->ctx->checks->post([weak] {
        if (auto s = weak.lock()) runChecks(*s);
      });
    });
  }

  int32_t pid() const override { return state_->pid; }

  AXError addNotification(const AXElementRef& element, const std::string& notification) override {
    auto* e = dynamic_cast<X11AXElement*>(element.get());
    if (!e) return AXError::illegalArgument;
    if (!supportedNotifications().count(notification)) return AXError::notImplemented;
    XConnection& x = *state_->ctx->x;
    if (e->kind() == Kind::window) {
      // Title and state changes come as property events of the window itself.
      auto exists = x.reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(x.raw(), e->window()),
                                                               x.defaultDeadline());
      if (!exists) return axErrorFor(exists.error());
      x.addEventMask(e->window(), XCB_EVENT_MASK_PROPERTY_CHANGE);
    } else if (!processExists(state_->pid)) {
      return AXError::invalidUIElement;
    }
    snapshot();
    std::lock_guard lock(state_->mutex);
    for (auto& [el, name] : state_->registrations)
      if (name == notification && axEqual(el, element)) return AXError::success;
    state_->registrations.emplace_back(element, notification);
    if (e->kind() == Kind::window) state_->watchedWindows.insert(e->window());
    return AXError::success;
  }

  AXError removeNotification(const AXElementRef& element, const std::string& notification) override {
    std::lock_guard lock(state_->mutex);
    auto& r = state_->registrations;
    auto it = std::find_if(r.begin(), r.end(),
                           [&](auto& p) { return p.second == notification && axEqual(p.first, element); });
    if (it == r.end()) return AXError::failure;
    r.erase(it);
    return AXError::success;
  }

  void schedule() override {
    std::lock_guard lock(state_->mutex);
    state_->scheduled = true;
  }
  void unschedule() override {
    std::lock_guard lock(state_->mutex);
    state_->scheduled = false;
  }
  bool isScheduled() const override {
    std::lock_guard lock(state_->mutex);
    return state_->scheduled;
  }

  // The state the next change is compared with.
  void snapshot() {
    XConnection& x = *state_->ctx->x;
    auto apps = readAppBriefs(*state_->ctx, state_->pid, x.defaultDeadline());
    if (!apps) return;
    std::lock_guard lock(state_->mutex);
    state_->lastFocused = focusedOf(*apps);
    state_->lastMain = mainOf(*apps);
    state_->knownWindows.clear();
    for (auto& w : apps->windows) {
      state_->knownWindows.push_back(w.window);
      state_->minimized[w.window] = w.hidden;
    }
    auto& known = state_->knownWindows;
    std::sort(known.begin(), known.end());
    known.erase(std::unique(known.begin(), known.end()), known.end());
  }

 private:
  static AXElementRef windowElement(ObserverState& s, xcb_window_t w) {
    return std::make_shared<X11AXElement>(s.ctx, Kind::window, s.pid, w);
  }
  static AXElementRef appElement(ObserverState& s) {
    return std::make_shared<X11AXElement>(s.ctx, Kind::application, s.pid, 0);
  }

  // Callbacks found by one turn of checks, run together on the main thread.
  using Deliveries = std::vector<std::tuple<AXElementRef, AXElementRef, std::string>>;

  // Runs the callback for every registration of `notification` whose element
  // is `registeredOn` (or, for window registrations, the window itself).
  static void deliver(ObserverState& s, const AXElementRef& registeredOn, const AXElementRef& about,
                      const std::string& notification) {
    auto owner = s.owner.lock();
    if (!owner) return;
    bool matched = false;
    {
      std::lock_guard lock(s.mutex);
      if (!s.scheduled) return;
      for (auto& [el, name] : s.registrations)
        if (name == notification && axEqual(el, registeredOn)) matched = true;
    }
    if (matched) s.callback(*owner, about, notification);
  }

  static void fire(ObserverState& s, Deliveries& out, xcb_window_t w, const std::string& notification) {
    auto el = windowElement(s, w);
    out.emplace_back(el, el, notification);
  }

  // One turn on the checks queue: everything that changed since the last
  // turn is read once, and the callbacks are posted in order.
  static void runChecks(ObserverState& s) {
    auto changes = s.pending.take();
    std::set<xcb_window_t> titles, states;
    {
      std::lock_guard lock(s.mutex);
      titles.swap(s.titleChanged);
      states.swap(s.stateChanged);
    }
    Deliveries out;
    if (changes.bits & check::list)
      checkList(s, out);
    else if (changes.bits & check::focus)
      checkFocus(s, out);
    for (auto w : titles) fire(s, out, w, ax::titleChanged);
    for (auto w : states) checkMinimized(s, out, w);
    if (out.empty()) return;
    std::weak_ptr<ObserverState> weak = s.weak_from_this();
    s.ctx->post([weak, out = std::move(out)] {
      auto state = weak.lock();
      if (!state) return;
      for (auto& [on, about, name] : out) deliver(*state, on, about, name);
    });
  }

  static void checkFocus(ObserverState& s, Deliveries& out) {
    XConnection& x = *s.ctx->x;
    auto apps = readAppBriefs(*s.ctx, s.pid, x.defaultDeadline());
    if (!apps) return;
    auto focused = focusedOf(*apps), main = mainOf(*apps);
    bool focusChanged = false, mainChanged = false;
    {
      std::lock_guard lock(s.mutex);
      focusChanged = focused && focused != s.lastFocused;
      mainChanged = main && main != s.lastMain;
      s.lastFocused = focused;
      s.lastMain = main;
    }
    auto app = appElement(s);
    if (focusChanged) out.emplace_back(app, windowElement(s, *focused), ax::focusedWindowChanged);
    if (mainChanged) out.emplace_back(app, windowElement(s, *main), ax::mainWindowChanged);
  }

  static void checkList(ObserverState& s, Deliveries& out) {
    XConnection& x = *s.ctx->x;
    auto apps = readAppBriefs(*s.ctx, s.pid, x.defaultDeadline());
    if (!apps) return;
    std::vector<xcb_window_t> now;
    now.reserve(apps->windows.size());
    for (auto& w : apps->windows) now.push_back(w.window);
    std::sort(now.begin(), now.end());
    now.erase(std::unique(now.begin(), now.end()), now.end());
    std::vector<xcb_window_t> created, destroyed;
    {
      std::lock_guard lock(s.mutex);
      std::set_difference(now.begin(), now.end(), s.knownWindows.begin(), s.knownWindows.end(),
                          std::back_inserter(created));
      std::set_difference(s.knownWindows.begin(), s.knownWindows.end(), now.begin(), now.end(),
                          std::back_inserter(destroyed));
      for (auto w : destroyed) s.minimized.erase(w);
      s.knownWindows = std::move(now);
    }
    auto app = appElement(s);
    for (auto w : created) out.emplace_back(app, windowElement(s, w), ax::windowCreated);
    for (auto w : destroyed) {
      x.forgetEventMask(w);
      fire(s, out, w, ax::elementDestroyed);
    }
    checkFocus(s, out);
  }

  static void checkMinimized(ObserverState& s, Deliveries& out, xcb_window_t w) {
    XConnection& x = *s.ctx->x;
    auto info = XWindowReader(x).readWindow(w, xfield::state, x.defaultDeadline());
    if (!info || info->error) return;
    bool now = info->hasState(x.atom(XAtom::_NET_WM_STATE_HIDDEN));
    bool before = false;
    {
      std::lock_guard lock(s.mutex);
      before = s.minimized[w];
      s.minimized[w] = now;
    }
    if (now != before) fire(s, out, w, now ? ax::windowMiniaturized : ax::windowDeminiaturized);
  }

  std::shared_ptr<ObserverState> state_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace

X11Accessibility::X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post)
    : X11Accessibility(connection, std::move(post), std::make_shared<XClientPidIndex>(connection)) {}

X11Accessibility::X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post,
                                   std::shared_ptr<XClientPidIndex> owners)
    : context_(std::make_shared<X11AXContext>(std::move(connection), std::move(post), std::move(owners))) {}

X11Accessibility::~X11Accessibility() = default;

AXElementRef X11Accessibility::applicationElement(int32_t pid) {
  return std::make_shared<X11AXElement>(context_, Kind::application, pid, 0);
}

AXElementRef X11Accessibility::systemWideElement() {
  return std::make_shared<X11AXElement>(context_, Kind::systemWide, 0, 0);
}

AXElementRef X11Accessibility::windowElement(uint32_t window) {
  return std::make_shared<X11AXElement>(context_, Kind::window, 0, window);
}

void X11Accessibility::renewIdleThread() { context_->checks->renewIdleThread(); }

Result<uint32_t, AXError> X11Accessibility::windowNumber(const AXElementRef& element) const {
  auto* e = dynamic_cast<const X11AXElement*>(element.get());
  if (!e) return fail(AXError::illegalArgument);
  if (e->kind() != Kind::window) return fail(AXError::failure);
  return uint32_t(e->window());
}

AXError X11Accessibility::zoomWindow(const AXElementRef& window) {
  auto* e = dynamic_cast<X11AXElement*>(window.get());
  if (!e) return AXError::illegalArgument;
  return e->toggleMaximized();
}

Result<AXObserverRef, AXError> X11Accessibility::createObserver(int32_t pid, AXObserverCallback callback) {
  if (pid <= 0 || !callback) return fail(AXError::illegalArgument);
  if (!processExists(pid)) return fail(AXError::invalidUIElement);
  auto state = std::make_shared<ObserverState>();
  state->ctx = context_;
  state->pid = pid;
  state->callback = std::move(callback);
  auto observer = std::make_shared<X11AXObserver>(state);
  state->owner = observer;
  observer->start();
  return AXObserverRef(observer);
}

}  // namespace velkor
