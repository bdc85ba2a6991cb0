#include "app/ProgramLoop.h"

#include <cstdlib>
#include <vector>

#include <QApplication>

#include "foundation/ErrorLine.h"
#include "panel/qt/QtMainLoop.h"

namespace velkor {
namespace {

// Qt's own messages as whole lines on standard error. Debug chatter is left
// out, and so is the notice that XDG_RUNTIME_DIR is unset: Qt falls back to a
// private folder of its own and nothing here uses it.
void forwardQtMessage(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtDebugMsg || type == QtInfoMsg) return;
  const std::string text = message.toStdString();
  if (text.rfind("QStandardPaths: XDG_RUNTIME_DIR not set", 0) == 0) return;
  writeErrorLine("Swivane: Qt: " + text + "\n");
  if (type == QtFatalMsg) std::abort();
}

// Qt's loop: the panels are Qt windows. The application object comes first
// and goes last; a process that has one already (a test) keeps its own.
class QtProgramLoop final : public ProgramLoop {
 public:
  QtProgramLoop(const std::string& program, const char* platform) : name_(program), platformName_(platform) {
    // The panels must be windows of the X display the backend reads, whatever
    // platform the environment asks Qt for. Said on the command line, not in the
    // environment that launched applications inherit.
    if (!QCoreApplication::instance()) {
      qInstallMessageHandler(forwardQtMessage);
      argv_ = {name_.data(), platformFlag_.data(), platformName_.data(), nullptr};
      app_ = std::make_unique<QApplication>(argc_, argv_.data());
      app_->setQuitOnLastWindowClosed(false);
    }
    loop_ = std::make_unique<QtMainLoop>();
  }
  ~QtProgramLoop() override { loop_.reset(); }
  MainLoop& mainLoop() override { return *loop_; }
  void run() override { loop_->run(); }
  void quit() override { loop_->quit(); }

 private:
  std::string name_;
  std::string platformFlag_ = "-platform", platformName_;
  int argc_ = 3;
  std::vector<char*> argv_;
  std::unique_ptr<QApplication> app_;
  std::unique_ptr<QtMainLoop> loop_;
};

}  // namespace

std::unique_ptr<ProgramLoop> makeProgramLoop(bool onXDisplay, const std::string& program) {
  // Off the X display the panels still exist, drawn where no one sees them.
  return std::make_unique<QtProgramLoop>(program, onXDisplay ? "xcb" : "offscreen");
}

}  // namespace velkor
