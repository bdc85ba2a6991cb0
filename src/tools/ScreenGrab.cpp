// Writes a PNG of the whole X screen (the root window): the demo's pictures of
// the panel over real windows.
//   velkor-screen-grab <out.png>
#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: velkor-screen-grab <out.png>\n");
    return 2;
  }
  // The root window's pixels exist only on the X platform; another platform
  // (offscreen, chosen for the tests) would give an empty picture.
  ::setenv("QT_QPA_PLATFORM", "xcb", 1);
  QGuiApplication application(argc, argv);
  QScreen* screen = QGuiApplication::primaryScreen();
  if (!screen) {
    std::fprintf(stderr, "velkor-screen-grab: no screen on this display\n");
    return 1;
  }
  const QPixmap picture = screen->grabWindow(0);
  if (picture.isNull()) {
    std::fprintf(stderr, "velkor-screen-grab: the screen could not be read\n");
    return 1;
  }
  const std::string path = argv[1];
  if (!picture.save(QString::fromStdString(path), "PNG")) {
    std::fprintf(stderr, "velkor-screen-grab: could not write %s\n", path.c_str());
    return 1;
  }
  return 0;
}
