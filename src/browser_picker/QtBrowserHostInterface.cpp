#include "browser_picker/QtBrowserHostInterface.h"

#include <QApplication>
#include <QMessageBox>

#include "browser_picker/BrowserTabPicker.h"

namespace velkor {
namespace {

class QtInterface final : public BrowserHostInterface {
 public:
  void becomeAccessory() override {
    if (!QApplication::instance()) {
      static int argc = 1;
      static char name[] = "VelkorBrowserHost";
      static char* argv[] = {name, nullptr};
      app_ = std::make_unique<QApplication>(argc, argv);
    }
  }
  std::optional<int64_t> pickTab(const std::vector<BrowserTabChoice>& tabs,
                                 const std::optional<std::string>& display) override {
    BrowserTabPicker picker(tabs, display);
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
  std::unique_ptr<QApplication> app_;
};

}  // namespace

std::unique_ptr<BrowserHostInterface> makeQtBrowserHostInterface() { return std::make_unique<QtInterface>(); }

}  // namespace velkor
