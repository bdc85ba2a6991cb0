/*
 * Converts rectangles between the server's pixels and the toolkit's by scaling them about the
 * corner of one screen, the one under the rectangle's middle. Frames with y up are first turned
 * into y-down coordinates, scaled there and turned back with the other map: serverSpace_ belongs
 * to the desktop's side, space_ to the panels'. The constructor sets both from the first screen
 * before it scales the list.
 */
#include "panel/qt/QtDisplayScale.h"

#include <QGuiApplication>
#include <QScreen>

namespace velkor {

namespace {

struct ScreenScale {
  Point origin;  // the same in both: the toolkit keeps each screen's corner
  double ratio = 1;
};

Rect nativeOf(const QScreen& screen) {
  const QRect g = screen.geometry();
  const double r = screen.devicePixelRatio();
  return Rect{{double(g.x()), double(g.y())}, {g.width() * r, g.height() * r}};
}

Rect toolkitOf(const QScreen& screen) {
  const QRect g = screen.geometry();
  return Rect{{double(g.x()), double(g.y())}, {double(g.width()), double(g.height())}};
}

// The toolkit's screen holding `at` (measured in its native or in its own
// pixels), else the primary one; no screen at all scales nothing.
ScreenScale scaleAt(const Point& at, bool native) {
  QScreen* found = nullptr;
  if (qGuiApp) {
    for (QScreen* s : QGuiApplication::screens())
      if ((native ? nativeOf(*s) : toolkitOf(*s)).contains(at)) {
        found = s;
        break;
      }
    // In the toolkit's pixels screens keep their corners but shrink, so gaps can lie between them;
    // a point in one gets the primary screen's scale.
    if (!found) found = QGuiApplication::primaryScreen();
  }
  if (!found) return {};
  const QRect g = found->geometry();
  const double ratio = found->devicePixelRatio();
  // toToolkit divides by the ratio, so zero or less becomes 1.
  return ScreenScale{{double(g.x()), double(g.y())}, ratio > 0 ? ratio : 1};
}

Point middle(const Rect& r) { return Point{r.minX() + r.width() / 2, r.minY() + r.height() / 2}; }

}  // namespace

Rect QtDisplayScale::toToolkit(const Rect& server) {
  // One scale serves the whole rectangle, even across two screens. With a screen corner at x 1920
  // and ratio 2, server x 2120 and width 400 become 1920 + 200 / 2 = 2020 and 200.
  const ScreenScale s = scaleAt(middle(server), true);
  return Rect{
      {s.origin.x + (server.minX() - s.origin.x) / s.ratio, s.origin.y + (server.minY() - s.origin.y) / s.ratio},
      {server.width() / s.ratio, server.height() / s.ratio}};
}

Rect QtDisplayScale::toServer(const Rect& toolkit) {
  const ScreenScale s = scaleAt(middle(toolkit), false);
  return Rect{
      {s.origin.x + (toolkit.minX() - s.origin.x) * s.ratio, s.origin.y + (toolkit.minY() - s.origin.y) * s.ratio},
      {toolkit.width() * s.ratio, toolkit.height() * s.ratio}};
}

QtDisplayScale::QtDisplayScale(std::vector<Screen> server) {
  if (server.empty()) return;
  const Screen& primary = server.front();
  serverSpace_ = ScreenSpace(primary.bounds.isEmpty() ? Rect{{0, 0}, primary.frame.size} : primary.bounds);
  space_ = ScreenSpace(toToolkit(serverSpace_.toServer(primary.frame)));
  scaled_.reserve(server.size());
  for (const Screen& s : server) scaled_.push_back(scaled(s));
}

Screen QtDisplayScale::scaled(const Screen& server) const {
  Screen out = server;
  out.frame = toPanel(server.frame);
  out.visibleFrame = toPanel(server.visibleFrame);
  out.bounds = toToolkit(server.bounds.isEmpty() ? serverSpace_.toServer(server.frame) : server.bounds);
  out.backingScale = scaleAt(middle(serverSpace_.toServer(server.frame)), true).ratio;
  return out;
}

std::optional<Screen> QtDisplayScale::scaled(const Screens& all, const std::optional<Screen>& screen) {
  if (!screen) return std::nullopt;
  // Built from all screens, as both maps hang on the first: `screen` alone would be taken for the
  // primary.
  return QtDisplayScale(all.screens()).scaled(*screen);
}

// A rectangle without size is its own middle, and flipping y leaves its corner in place.
Point QtDisplayScale::toPanel(const Point& global) const { return toPanel(Rect{global, {0, 0}}).origin; }

Rect QtDisplayScale::toPanel(const Rect& global) const {
  return space_.toGlobal(toToolkit(serverSpace_.toServer(global)));
}

Rect QtDisplayScale::toDesktop(const Rect& panelGlobal) const {
  return serverSpace_.toGlobal(toServer(space_.toServer(panelGlobal)));
}

}  // namespace velkor
