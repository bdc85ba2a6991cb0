#include "platform/x11/X11Screens.h"

#include <xcb/randr.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <set>

#include "foundation/Uuid.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

namespace {

const Uuid& displayNamespace() {
  static const Uuid ns = *Uuid::parse("8B6F0C1E-52A4-4C0D-9E37-1F2A3B4C5D6E");
  return ns;
}

Rect intersect(const Rect& a, const Rect& b) {
  double x0 = std::max(a.origin.x, b.origin.x), y0 = std::max(a.origin.y, b.origin.y);
  double x1 = std::min(a.origin.x + a.size.width, b.origin.x + b.size.width);
  double y1 = std::min(a.origin.y + a.size.height, b.origin.y + b.size.height);
  if (x1 <= x0 || y1 <= y0) return a;  // a work area that misses the monitor says nothing about it
  return Rect{{x0, y0}, {x1 - x0, y1 - y0}};
}

Rect visibleIn(const Rect& monitor, const std::optional<Rect>& workarea) {
  return workarea ? intersect(monitor, *workarea) : monitor;
}

bool contains(const Rect& r, const Point& p) {
  return p.x >= r.origin.x && p.y >= r.origin.y && p.x < r.origin.x + r.size.width && p.y < r.origin.y + r.size.height;
}

// One reconfiguration sends several of these; a monitor set or deleted by a
// client sends only the root's ConfigureNotify.
bool isLayoutEvent(const xcb_generic_event_t& ev, xcb_window_t root, int randrBase) {
  const uint8_t type = XConnection::eventType(ev);
  if (type == XCB_CONFIGURE_NOTIFY) return reinterpret_cast<const xcb_configure_notify_event_t&>(ev).window == root;
  return randrBase >= 0 && (type == randrBase + XCB_RANDR_SCREEN_CHANGE_NOTIFY || type == randrBase + XCB_RANDR_NOTIFY);
}

// An output-less monitor (`xrandr --setmonitor NAME GEOMETRY none`) has no
// output to be known by; its place in the list moves when another monitor
// goes, and the mirrors and the main panel are kept by number. Its name is
// unique in the server and the same in the next one (settings store the
// number), so the number comes from the name, from the geometry only for an
// unnamed one. The top bit keeps it apart from every output (XIDs have 29).
uint32_t outputlessMonitorID(const XMonitor& m) {
  const std::string key = !m.name.empty() ? "name:" + m.name
                                          : "geometry:" + std::to_string(int64_t(m.bounds.origin.x)) + "," +
                                                std::to_string(int64_t(m.bounds.origin.y)) + "," +
                                                std::to_string(int64_t(m.bounds.size.width)) + "," +
                                                std::to_string(int64_t(m.bounds.size.height));
  uint32_t hash = 2166136261u;  // FNV-1a
  for (unsigned char c : key) hash = (hash ^ c) * 16777619u;
  return 0x80000000u | (hash & 0x7FFFFFFFu);
}

int randrEventBase(XConnection& x) {
  auto* e = x.extension(XExtension::randr);
  return e ? e->first_event : -1;
}

}  // namespace

const std::string& desktopsDisplayIdentifier() {
  static const std::string id = Uuid::nameBased(displayNamespace(), "desktops").text();
  return id;
}

Result<std::vector<XMonitor>, XError> readMonitors(XConnection& x, XConnection::Deadline deadline) {
  std::vector<XMonitor> out;
  if (x.extension(XExtension::randr)) {
    auto r = x.reply<xcb_randr_get_monitors_reply_t>(xcb_randr_get_monitors(x.raw(), x.root(), 1), deadline);
    if (!r) {
      if (r.error().kind == XError::Kind::timeout || r.error().kind == XError::Kind::disconnected)
        return fail(r.error());
    } else {
      std::vector<xcb_get_atom_name_cookie_t> names;
      for (auto it = xcb_randr_get_monitors_monitors_iterator(r.value().get()); it.rem;
           xcb_randr_monitor_info_next(&it)) {
        XMonitor m;
        m.bounds = Rect{{double(it.data->x), double(it.data->y)}, {double(it.data->width), double(it.data->height)}};
        m.primary = it.data->primary;
        if (xcb_randr_monitor_info_outputs_length(it.data) > 0) m.id = *xcb_randr_monitor_info_outputs(it.data);
        names.push_back(xcb_get_atom_name(x.raw(), it.data->name));
        out.push_back(m);
      }
      for (size_t i = 0; i < names.size(); ++i) {
        auto n = x.reply<xcb_get_atom_name_reply_t>(names[i], deadline);
        if (!n) {
          if (n.error().kind == XError::Kind::timeout || n.error().kind == XError::Kind::disconnected) {
            for (size_t j = i + 1; j < names.size(); ++j) x.discard(names[j].sequence);
            return fail(n.error());
          }
          continue;
        }
        out[i].name.assign(xcb_get_atom_name_name(n.value().get()),
                           size_t(xcb_get_atom_name_name_length(n.value().get())));
      }
      std::set<uint32_t> taken;
      for (const auto& m : out)
        if (m.id) taken.insert(m.id);
      for (auto& m : out) {
        if (m.id) continue;
        // Two unnamed monitors of one geometry (or a clash of numbers): the
        // later one in the server's order takes the next free number.
        uint32_t id = outputlessMonitorID(m);
        while (taken.contains(id)) id = 0x80000000u | ((id + 1) & 0x7FFFFFFFu);
        m.id = id;
        taken.insert(id);
      }
    }
  }
  if (out.empty()) {
    // The root size in the connection setup is the one of connection time;
    // the root may have been resized since.
    auto root = x.reply<xcb_get_geometry_reply_t>(xcb_get_geometry(x.raw(), x.root()), deadline);
    if (!root) return fail(root.error());
    XMonitor m;
    m.id = 1;
    m.name = "screen";
    m.primary = true;
    m.bounds = Rect{{0, 0}, {double(root.value()->width), double(root.value()->height)}};
    out.push_back(m);
  }
  std::stable_partition(out.begin(), out.end(), [](const XMonitor& m) { return m.primary; });
  for (auto& m : out) m.displayIdentifier = Uuid::nameBased(displayNamespace(), "monitor:" + m.name).text();
  return out;
}

struct X11Screens::RootBits {
  std::optional<Rect> workarea;  // of the current desktop
  std::optional<xcb_window_t> activeWindow;
};

struct X11Screens::Layout {
  std::vector<XMonitor> monitors;
  std::vector<Rect> visible;  // root coordinates, one per monitor
  friend bool operator==(const Layout&, const Layout&) = default;
};

struct X11Screens::Watch {
  std::shared_ptr<XConnection> x;
  std::shared_ptr<MonitorCache> cache;
  PostToMain post;
  std::function<void()> changed;
  std::atomic<bool> lookQueued{false};
  std::optional<Layout> reported;  // main thread

  // Main thread. Reads through the kept state, so only what an event made
  // out of date is asked for, and the redraw that follows asks nothing again.
  void look() {
    lookQueued = false;
    auto now = layout(*x, *cache, x->defaultDeadline());
    if (!now) return;  // unanswered: the layout stays unknown until the next event
    if (reported && *reported == now.value()) return;
    reported = std::move(now.value());
    changed();
  }
};

struct X11Screens::MonitorCache {
  std::atomic<uint64_t> layoutEvents{0};  // bumped by the reader thread
  std::atomic<uint64_t> rootEvents{0};    // likewise: work area, desktop
  std::atomic<uint64_t> activeEvents{0};  // likewise: the active window
  std::mutex mutex;
  std::optional<std::vector<XMonitor>> monitors;
  uint64_t readAfter = 0;  // layoutEvents when `monitors` was asked for
  std::optional<RootBits> root;
  uint64_t rootReadAfter = 0;
  uint64_t activeReadAfter = 0;
  // The active window's frame, kept until an event of it or of a top-level.
  std::atomic<uint64_t> frameEvents{0};
  std::atomic<xcb_window_t> frameWindow{XCB_WINDOW_NONE};
  bool frameKept = false;
  xcb_window_t frameOf = XCB_WINDOW_NONE;
  std::optional<Rect> frame;
  uint64_t frameReadAfter = 0;
  // The pointer in root coordinates, from the last read or input event.
  std::optional<Point> pointer;
  XConnection::Clock::time_point pointerAt;

  void notePointer(int16_t x, int16_t y) {
    std::lock_guard lock(mutex);
    pointer = Point{double(x), double(y)};
    pointerAt = XConnection::Clock::now();
  }
};

namespace {

// A top-level window (the root's SubstructureNotify) or the active window
// itself changed place, size or existence.
bool movesFrames(const xcb_generic_event_t& ev, xcb_window_t root, xcb_window_t active) {
  auto touches = [&](xcb_window_t event, xcb_window_t window) {
    return window != root && (event == root || (active != XCB_WINDOW_NONE && window == active));
  };
  switch (XConnection::eventType(ev)) {
    case XCB_CONFIGURE_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_configure_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    case XCB_MAP_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_map_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    case XCB_UNMAP_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_unmap_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    case XCB_REPARENT_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_reparent_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    case XCB_DESTROY_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_destroy_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    case XCB_GRAVITY_NOTIFY: {
      auto& e = reinterpret_cast<const xcb_gravity_notify_event_t&>(ev);
      return touches(e.event, e.window);
    }
    default: return false;
  }
}

}  // namespace

X11Screens::X11Screens(std::shared_ptr<XConnection> connection)
    : x_(std::move(connection)), cache_(std::make_shared<MonitorCache>()) {
  std::weak_ptr<MonitorCache> weak = cache_;
  const xcb_window_t root = x_->root();
  const int randrBase = randrEventBase(*x_);
  const xcb_atom_t workarea = x_->atom(XAtom::_NET_WORKAREA), desktop = x_->atom(XAtom::_NET_CURRENT_DESKTOP),
                   active = x_->atom(XAtom::_NET_ACTIVE_WINDOW);
  // Top-levels' configures, maps and unmaps move the active window's frame.
  x_->addEventMask(root, XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
  cacheSubscription_ = x_->subscribe([=](const xcb_generic_event_t& ev) {
    const uint8_t type = XConnection::eventType(ev);
    if (type == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root || (p.atom != workarea && p.atom != desktop && p.atom != active)) return;
      if (auto cache = weak.lock()) ++(p.atom == active ? cache->activeEvents : cache->rootEvents);
      return;
    }
    if (type == XCB_KEY_PRESS || type == XCB_KEY_RELEASE || type == XCB_BUTTON_PRESS || type == XCB_BUTTON_RELEASE ||
        type == XCB_MOTION_NOTIFY) {
      // Key, button and motion events share this layout.
      auto& k = reinterpret_cast<const xcb_key_press_event_t&>(ev);
      if (k.root != root || !k.same_screen) return;
      if (auto cache = weak.lock()) cache->notePointer(k.root_x, k.root_y);
      return;
    }
    if (isLayoutEvent(ev, root, randrBase)) {
      if (auto cache = weak.lock()) ++cache->layoutEvents;
      return;
    }
    auto cache = weak.lock();
    if (cache && movesFrames(ev, root, cache->frameWindow.load())) ++cache->frameEvents;
  });
}

std::shared_ptr<X11Screens> X11Screens::open() {
  auto connection = XConnection::open();
  if (!connection) return nullptr;
  return std::make_shared<X11Screens>(connection.value());
}

X11Screens::~X11Screens() {
  stopWatching();
  x_->unsubscribe(cacheSubscription_);
}

Result<X11Screens::RootBits, XError> X11Screens::rootBits(XConnection& x, MonitorCache& cache, bool needActive,
                                                          XConnection::Deadline deadline) {
  const uint64_t events = cache.rootEvents.load(), activeEvents = cache.activeEvents.load();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.root && cache.rootReadAfter == events && (!needActive || cache.activeReadAfter == activeEvents))
      return *cache.root;
  }
  auto root = XWindowReader(x).readRoot(deadline);
  if (!root) return fail(root.error());
  RootBits bits;
  const uint32_t current = root->currentDesktop.value_or(0);
  if (current < root->workareas.size()) bits.workarea = root->workareas[current];
  bits.activeWindow = root->activeWindow;
  std::lock_guard lock(cache.mutex);
  cache.root = bits;
  cache.rootReadAfter = events;
  cache.activeReadAfter = activeEvents;
  return bits;
}

Result<X11Screens::RootBits, XError> X11Screens::rootBits(bool needActive, XConnection::Deadline deadline) const {
  return rootBits(*x_, *cache_, needActive, deadline);
}

Result<std::vector<XMonitor>, XError> X11Screens::monitors(XConnection& x, MonitorCache& cache,
                                                           XConnection::Deadline deadline) {
  // The count is taken before the read: an event during it leaves the result
  // marked as already out of date.
  const uint64_t events = cache.layoutEvents.load();
  {
    std::lock_guard lock(cache.mutex);
    if (cache.monitors && cache.readAfter == events) return *cache.monitors;
  }
  auto read = readMonitors(x, deadline);
  if (!read) return read;
  std::lock_guard lock(cache.mutex);
  cache.monitors = read.value();
  cache.readAfter = events;
  return read;
}

Result<std::vector<XMonitor>, XError> X11Screens::monitors(XConnection::Deadline deadline) const {
  return monitors(*x_, *cache_, deadline);
}

Result<X11Screens::Layout, XError> X11Screens::layout(XConnection& x, MonitorCache& cache,
                                                      XConnection::Deadline deadline) {
  auto read = monitors(x, cache, deadline);
  if (!read) return fail(read.error());
  auto root = rootBits(x, cache, false, deadline);
  if (!root) return fail(root.error());
  Layout out;
  out.monitors = std::move(read.value());
  for (const auto& m : out.monitors) out.visible.push_back(visibleIn(m.bounds, root->workarea));
  return out;
}

void X11Screens::stopWatching() {
  // Waits for a running dispatch, so the handler is done with the watch.
  if (subscription_) x_->unsubscribe(subscription_);
  subscription_ = 0;
  watch_.reset();
}

void X11Screens::watchChanges(PostToMain post, std::function<void()> changed) {
  stopWatching();
  if (!changed) return;
  auto watch = std::make_shared<Watch>();
  watch->x = x_;
  watch->cache = cache_;
  watch->post = std::move(post);
  watch->changed = std::move(changed);
  const xcb_window_t root = x_->root();
  const int randrBase = randrEventBase(*x_);
  const xcb_atom_t workarea = x_->atom(XAtom::_NET_WORKAREA), desktop = x_->atom(XAtom::_NET_CURRENT_DESKTOP);
  std::weak_ptr<Watch> weak = watch;
  // Subscribed before the first read: a change in between is looked at again.
  // The cache's own subscription, made first, has counted the event by the
  // time this one posts the look.
  subscription_ = x_->subscribe([weak, root, randrBase, workarea, desktop](const xcb_generic_event_t& ev) {
    if (XConnection::eventType(ev) == XCB_PROPERTY_NOTIFY) {
      auto& p = reinterpret_cast<const xcb_property_notify_event_t&>(ev);
      if (p.window != root || (p.atom != workarea && p.atom != desktop)) return;
    } else if (!isLayoutEvent(ev, root, randrBase)) {
      return;
    }
    auto w = weak.lock();
    if (!w || w->lookQueued.exchange(true)) return;
    w->post([weak] {
      if (auto again = weak.lock()) again->look();
    });
  });
  if (auto now = layout(*x_, *cache_, x_->defaultDeadline())) watch->reported = std::move(now.value());
  watch_ = std::move(watch);
}

std::optional<Rect> X11Screens::activeFrame(xcb_window_t window, XConnection::Deadline deadline) const {
  // Watched before the count is taken: an event of it from here on makes the
  // read out of date.
  cache_->frameWindow = window;
  const uint64_t events = cache_->frameEvents.load();
  {
    std::lock_guard lock(cache_->mutex);
    if (cache_->frameKept && cache_->frameOf == window && cache_->frameReadAfter == events) return cache_->frame;
  }
  auto w = XWindowReader(*x_).readWindow(window, xfield::frame, deadline);
  if (!w) return std::nullopt;  // unanswered: asked again next time
  std::optional<Rect> frame = !w->error ? w->frame : std::nullopt;
  std::lock_guard lock(cache_->mutex);
  cache_->frameKept = true;
  cache_->frameOf = window;
  cache_->frame = frame;
  cache_->frameReadAfter = events;
  return frame;
}

std::vector<Screen> X11Screens::screens() const {
  auto deadline = x_->defaultDeadline();
  auto monitors = this->monitors(deadline);
  if (!monitors) return {};
  // With one monitor it is the main one wherever the active window is: a
  // change of that window alone asks the server nothing.
  auto root = rootBits(monitors->size() > 1, deadline);
  if (!root) return {};
  const std::optional<Rect>& workarea = root->workarea;
  std::optional<Point> keyCenter;
  if (root->activeWindow && monitors->size() > 1) {
    if (auto frame = activeFrame(*root->activeWindow, deadline))
      keyCenter = Point{frame->origin.x + frame->size.width / 2, frame->origin.y + frame->size.height / 2};
  }
  const ScreenSpace space(monitors->front().bounds);
  std::vector<Screen> out;
  out.reserve(monitors->size());
  bool mainFound = false;
  for (auto& m : *monitors) {
    Screen s;
    s.id = m.id;
    s.displayIdentifier = desktopsDisplayIdentifier();
    s.name = m.name;
    s.bounds = m.bounds;
    s.frame = space.toGlobal(m.bounds);
    s.visibleFrame = space.toGlobal(visibleIn(m.bounds, workarea));
    s.isMain = !mainFound && keyCenter && contains(m.bounds, *keyCenter);
    mainFound = mainFound || s.isMain;
    out.push_back(s);
  }
  if (!mainFound && !out.empty()) out.front().isMain = true;
  return out;
}

Point X11Screens::pointerLocation() const {
  auto deadline = x_->defaultDeadline();
  auto monitors = this->monitors(deadline);
  if (!monitors) return Point{};
  std::optional<Point> root;
  {
    std::lock_guard lock(cache_->mutex);
    if (cache_->pointer && XConnection::Clock::now() - cache_->pointerAt <= pointerLife) root = cache_->pointer;
  }
  if (!root) {
    auto p = x_->reply<xcb_query_pointer_reply_t>(xcb_query_pointer(x_->raw(), x_->root()), deadline);
    if (!p) return Point{};
    root = Point{double(p.value()->root_x), double(p.value()->root_y)};
    std::lock_guard lock(cache_->mutex);
    cache_->pointer = root;
    cache_->pointerAt = XConnection::Clock::now();
  }
  // The pointer is a pixel: on the first row of a monitor below another it
  // lies on the lower monitor.
  return ScreenSpace(monitors->front().bounds).pixelToGlobal(*root);
}

ScreenSpace X11Screens::space() const {
  auto monitors = this->monitors(x_->defaultDeadline());
  if (!monitors || monitors->empty()) return ScreenSpace();
  return ScreenSpace(monitors->front().bounds);
}

}  // namespace velkor
