#include "panel/SwitcherMask.h"

#include <algorithm>

namespace velkor {

namespace {

// Radius of the concave fillet where a tray side meets the body's bottom edge.
double filletRadius(double gap) {
  double c = (gap - switcherBodyRadius) * 0.5;
  return c >= 0 ? std::min(c, switcherTrayRadius) : 0;
}

}  // namespace

PanelPath switcherMask(Size size, double trayHeight, double trayLeft, double trayRight) {
  const double W = size.width, H = size.height, T = trayHeight;
  const double body = switcherBodyRadius, tray = switcherTrayRadius;
  PanelPath path;
  path.frame = Rect{{0, 0}, size};

  // A tray edge close to (but not at) a panel edge would put the tab's
  // corner outside the body's corner and the outline would fold back on
  // itself. Keeping each tab edge at least a body corner away from its
  // panel edge (or exactly on it) keeps the outline simple.
  double R = trayRight, L = trayLeft;
  const bool trayToRightEdge = W - 0.5 <= R;
  const bool trayFromLeftEdge = L <= 0.5;
  if (!trayToRightEdge) R = std::min(R, W - body);
  if (!trayFromLeftEdge) L = std::max(L, body);
  // The tab keeps room for its own two corners.
  if (!trayToRightEdge && !trayFromLeftEdge && R - L < 2 * tray && W >= 2 * (body + tray)) {
    double mid = std::clamp((L + R) / 2, body + tray, W - body - tray);
    L = mid - tray;
    R = mid + tray;
  }

  path.moveTo({body, H});
  path.lineTo({W - body, H});
  path.quadTo({W, H - body}, {W, H});

  if (trayToRightEdge) {
    path.lineTo({W, 0});
  } else {
    path.lineTo({W, T + body});
    path.quadTo({W - body, T}, {W, T});
    double c = filletRadius(W - R);
    path.lineTo({R + c, T});
    path.quadTo({R, T - c}, {R, T});
    path.lineTo({R, tray});
    path.quadTo({R - tray, 0}, {R, 0});
  }

  if (trayFromLeftEdge) {
    path.lineTo({0, 0});
  } else {
    path.lineTo({L + tray, 0});
    path.quadTo({L, tray}, {L, 0});
    double c = filletRadius(L);
    path.lineTo({L, T - c});
    path.quadTo({L - c, T}, {L, T});
    path.lineTo({body, T});
    path.quadTo({0, T + body}, {0, T});
  }

  path.lineTo({0, H - body});
  path.quadTo({body, H}, {0, H});
  path.close();
  return path;
}

}  // namespace velkor
