#include "browser_picker/QtBrowserHostInterface.h"

#include <unistd.h>

#include <QApplication>
#include <QMessageBox>

#include "browser_host/BrowserHostProgram.h"
#include "browser_picker/BrowserTabPicker.h"

namespace velkor {
namespace {

// While the toolkit starts: without a display it can only give up, and it
// does so by aborting. The host ends the way every failure of it ends instead,
// with its one line and status 1; the toolkit's own explanations are left out.
void startUpMessage(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;
  (void)!::write(STDERR_FILENO, browserHostFailureLine, std::char_traits<char>::length(browserHostFailureLine));
  ::_exit(1);
}

class QtInterface final : public BrowserHostInterface {
 public:
  explicit QtInterface(std::shared_ptr<const Screens> screens) : screens_(std::move(screens)) {}
  void becomeAccessory() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "VelkorBrowserHost";
      static char* argv[] = {name, nullptr};
      const QtMessageHandler previous = qInstallMessageHandler(startUpMessage);
      app_ = std::make_unique<QApplication>(argc, argv);
      qInstallMessageHandler(previous);
    }
  }
  std::optional<int64_t> pickTab(const std::vector<BrowserBridgeTab>& tabs,
                                 const std::optional<std::string>& display) override {
    BrowserTabPicker picker(tabs, display, screens_.get());
    return picker.run();
  }
  void alert(const std::string& title, const std::string& text) override {
    QMessageBox box;
    box.setText(QString::fromStdString(title));
    box.setInformativeText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.raise();
    box.activateWindow();
    box.exec();
  }

 private:
  std::shared_ptr<const Screens> screens_;
  std::unique_ptr<QApplication> app_;
};

}  // namespace

std::unique_ptr<BrowserHostInterface> makeQtBrowserHostInterface(std::shared_ptr<const Screens> screens) {
  return std::make_unique<QtInterface>(std::move(screens));
}

}  // namespace velkor
