#include "platform/x11/XRepaintWatch.h"

#include <xcb/damage.h>

#include <algorithm>

namespace velkor {
namespace {

// The rectangles together cover (0, 0, width, height): every cell between
// their edges lies inside one of them.
bool covers(const std::vector<xcb_rectangle_t>& rects, uint16_t width, uint16_t height) {
  std::vector<int> xs{0, width}, ys{0, height};
  for (const auto& r : rects) {
    xs.insert(xs.end(), {r.x, r.x + r.width});
    ys.insert(ys.end(), {r.y, r.y + r.height});
  }
  std::sort(xs.begin(), xs.end());
  std::sort(ys.begin(), ys.end());
  for (size_t i = 0; i + 1 < xs.size(); ++i) {
    if (xs[i] >= width || xs[i + 1] <= 0 || xs[i] == xs[i + 1]) continue;
    for (size_t j = 0; j + 1 < ys.size(); ++j) {
      if (ys[j] >= height || ys[j + 1] <= 0 || ys[j] == ys[j + 1]) continue;
      const bool inside = std::any_of(rects.begin(), rects.end(), [&](const xcb_rectangle_t& r) {
        return r.x <= xs[i] && xs[i + 1] <= r.x + r.width && r.y <= ys[j] && ys[j + 1] <= r.y + r.height;
      });
      if (!inside) return false;
    }
  }
  return true;
}

// Beyond this many rectangles the drawing is taken as covering the window.
constexpr size_t maxRectangles = 64;

}  // namespace

XRepaintWatch::XRepaintWatch(std::shared_ptr<XConnection> connection) : connection_(std::move(connection)) {}

XRepaintWatch::~XRepaintWatch() {
  if (subscription_) connection_->unsubscribe(subscription_);
}

bool XRepaintWatch::usable() {
  std::lock_guard lock(setupMutex_);
  if (damage_ != 0) return damage_ == 1;
  damage_ = 2;
  const xcb_query_extension_reply_t* extension = connection_->extension(XExtension::damage);
  if (!extension) return false;
  // A client states the version it speaks before it uses the extension.
  auto version = connection_->reply<xcb_damage_query_version_reply_t>(
      xcb_damage_query_version(connection_->raw(), 1, 1), connection_->defaultDeadline());
  if (!version) return false;
  const uint8_t notify = static_cast<uint8_t>(extension->first_event + XCB_DAMAGE_NOTIFY);
  subscription_ = connection_->subscribe([this, notify](const xcb_generic_event_t& event) {
    if (XConnection::eventType(event) != notify) return;
    const auto& damage = reinterpret_cast<const xcb_damage_notify_event_t&>(event);
    drawn(damage.damage, damage.area, damage.sequence);
  });
  damage_ = 1;
  return true;
}

void XRepaintWatch::drawn(uint32_t watched, const xcb_rectangle_t& area, uint16_t sequence) {
  std::lock_guard lock(mutex_);
  auto found = drawings_.find(watched);
  if (found == drawings_.end()) return;
  Drawing& drawing = found->second;
  // Before the redirection: drawing on screen, which the pixmap copies.
  if (!drawing.redirection) return;
  const auto since = static_cast<int16_t>(static_cast<uint16_t>(sequence - *drawing.redirection));
  if (since < 0) return;
  if (since == 0) {
    // Reported while the server handled the redirection (the client cannot
    // draw between it and the round trip queued right behind it).
    drawing.serverPainted = true;
    return;
  }
  drawing.last = XConnection::Clock::now();
  if (!drawing.whole) {
    drawing.drawn.push_back(area);
    drawing.whole = drawing.drawn.size() > maxRectangles || covers(drawing.drawn, drawing.width, drawing.height);
  }
  changed_.notify_all();
}

void XRepaintWatch::redirecting(uint32_t watched, unsigned int sequence) {
  std::lock_guard lock(mutex_);
  auto found = drawings_.find(watched);
  if (found != drawings_.end()) found->second.redirection = static_cast<uint16_t>(sequence);
}

uint32_t XRepaintWatch::watch(uint32_t window, uint16_t width, uint16_t height) {
  if (!usable()) return 0;
  auto* conn = connection_->raw();
  const uint32_t watched = xcb_generate_id(conn);
  {
    std::lock_guard lock(mutex_);
    Drawing& drawing = drawings_[watched];
    drawing = Drawing{};
    drawing.started = XConnection::Clock::now();
    drawing.width = width;
    drawing.height = height;
  }
  // Every rectangle drawn is reported, so a pause in the drawing shows.
  xcb_damage_create(conn, watched, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  connection_->flush();
  return watched;
}

bool XRepaintWatch::waitForRepaint(uint32_t watched, bool covered) {
  bool drew = false;
  XConnection::Clock::time_point end;
  {
    std::lock_guard lock(mutex_);
    auto found = drawings_.find(watched);
    if (found == drawings_.end()) return false;
    end = found->second.started + limit;
  }
  // The server's painting during the redirection came before the reply that
  // ended it: once dispatched, it is known whether the server painted.
  const bool dispatched = connection_->waitUntilDispatched(end);
  {
    std::unique_lock lock(mutex_);
    if (dispatched && !covered && !drawings_[watched].serverPainted) {
      drew = true;
    } else {
      for (;;) {
        const Drawing& drawing = drawings_[watched];
        const auto now = XConnection::Clock::now();
        const bool began = !drawing.drawn.empty();
        const auto pause = drawing.whole ? quiet : settle;
        if (now >= end || (began && now - drawing.last >= pause)) break;
        changed_.wait_until(lock, began ? std::min(end, drawing.last + pause) : end);
      }
      drew = !drawings_[watched].drawn.empty();
    }
  }
  stop(watched);
  return drew;
}

void XRepaintWatch::stop(uint32_t watched) {
  {
    std::lock_guard lock(mutex_);
    if (drawings_.erase(watched) == 0) return;
  }
  // Gone already with its window when that was destroyed: the error is
  // harmless.
  xcb_damage_destroy(connection_->raw(), watched);
  connection_->flush();
}

}  // namespace velkor
