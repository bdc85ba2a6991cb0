/*
 * Finds a toast by its window geometry and judges what is drawn by grabbing the screen into a
 * temporary PNG, read back through QImage. The pictures are indexed with root coordinates, and the
 * process id in each file name keeps parallel test processes apart.
 */
#include <unistd.h>

#include <QImage>
#include <QString>
#include <filesystem>
#include <string>

#include "x11/X11TestSupport.h"

namespace velkor::x11test {

std::optional<ToolGeometry> shownToastOf(pid_t pid) {
  for (uint32_t window : mappedOverrideRedirectWindowsOf(pid))
    if (auto g = toolGeometryOf(window); g && g->height == 56) return g;
  return std::nullopt;
}

int toastTextBottom(const ToolGeometry& toast) {
  namespace fs = std::filesystem;
  const fs::path picture = fs::temp_directory_path() / ("velkor-toast-" + std::to_string(::getpid()) + ".png");
  // The whole root: a grab of the primary screen shows only its monitor.
  runTool({"import", "-window", "root", "-depth", "8", picture.string()});
  QImage image(QString::fromStdString(picture.string()));
  fs::remove(picture);
  int bottom = -1;
  for (int y = 8; y < 48; ++y)
    for (int x = 12; x < toast.width - 12; ++x) {
      const int px = toast.x + x, py = toast.y + y;
      // Rows run downwards, so the last hit wins: light pixels in rows 20 to 31 give 31. Pixels
      // outside the picture are skipped, and an unreadable picture leaves -1.
      if (image.valid(px, py) && qGray(image.pixel(px, py)) > 150) bottom = y;
    }
  return bottom;
}

uint32_t colourAtMiddle(uint32_t window) {
  namespace fs = std::filesystem;
  const auto geometry = toolGeometryOf(window);
  if (!geometry) return 0;
  const Point origin = clientOrigin(window);
  const fs::path picture = fs::temp_directory_path() / ("velkor-colour-" + std::to_string(::getpid()) + ".png");
  runTool({VELKOR_SCREEN_GRAB, picture.string()});
  QImage image(QString::fromStdString(picture.string()));
  fs::remove(picture);
  const int x = int(origin.x) + geometry->width / 2, y = int(origin.y) + geometry->height / 2;
  // The mask drops the alpha byte: 0xFF336699 becomes 0x336699.
  return image.valid(x, y) ? image.pixel(x, y) & 0xFFFFFF : 0;
}

}  // namespace velkor::x11test
