// A toolkit client for the x11 tests: Qt Widgets windows filled with one
// colour, painted by the toolkit whenever the server asks (its windows have no
// background of their own, as with most toolkits). Prints one line "0x<id>"
// per window once all are shown, and stays until killed.
//
//   QtTestClient --window [--title T] [--geometry X,Y,W,H] [--background RRGGBB] [--window ...]
#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

struct WindowSpec {
  QString title = QStringLiteral("Qt test window");
  int x = 10, y = 10, w = 300, h = 200;
  QColor colour = Qt::white;
};

class SolidWindow final : public QWidget {
 public:
  explicit SolidWindow(QColor colour) : colour_(colour) {}

 protected:
  void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), colour_); }

 private:
  QColor colour_;
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<WindowSpec> specs;
  std::vector<std::string> args(argv + 1, argv + argc);
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    auto next = [&]() -> std::string {
      if (i + 1 >= args.size()) {
        std::fprintf(stderr, "missing value for %s\n", arg.c_str());
        std::exit(2);
      }
      return args[++i];
    };
    if (arg == "--window") {
      specs.emplace_back();
      continue;
    }
    if (specs.empty()) {
      std::fprintf(stderr, "options come after --window\n");
      return 2;
    }
    WindowSpec& s = specs.back();
    if (arg == "--title") {
      s.title = QString::fromStdString(next());
    } else if (arg == "--geometry") {
      if (std::sscanf(next().c_str(), "%d,%d,%d,%d", &s.x, &s.y, &s.w, &s.h) != 4) return 2;
    } else if (arg == "--background") {
      s.colour = QColor(QString::fromStdString("#" + next()));
    } else {
      std::fprintf(stderr, "unknown option %s\n", arg.c_str());
      return 2;
    }
  }
  if (specs.empty()) specs.emplace_back();

  int qtArgc = 1;
  QApplication app(qtArgc, argv);
  std::vector<std::unique_ptr<SolidWindow>> windows;
  for (const WindowSpec& s : specs) {
    auto window = std::make_unique<SolidWindow>(s.colour);
    window->setWindowTitle(s.title);
    window->setGeometry(s.x, s.y, s.w, s.h);
    window->show();
    windows.push_back(std::move(window));
  }
  for (const auto& window : windows) std::printf("0x%llx\n", static_cast<unsigned long long>(window->winId()));
  std::fflush(stdout);
  return QApplication::exec();
}
