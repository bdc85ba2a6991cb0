#pragma once
// Windows of the program that another program destroyed on the display (an
// X DestroyWindow: a window killer, a compositor or window manager gone
// wrong), which no close of the user's does. The toolkit goes on believing
// such a window is shown, and a later show of it brings nothing back. The
// loss is taken as a close: dialogs answer as closed, the rest hide, and the
// toolkit lets go of the lost native window, so the next show makes a new
// one. Each window's owner is told first.
#include <QAbstractNativeEventFilter>

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class QWidget;

namespace velkor {

class MainLoop;
class ToolkitConnection;

class ToolkitWindowLoss final : public QAbstractNativeEventFilter {
 public:
  // Main thread, with the application object made. Null when the toolkit is
  // not on X11 (nothing else destroys its windows).
  static std::shared_ptr<ToolkitWindowLoss> install(MainLoop& loop);
  ~ToolkitWindowLoss() override;
  ToolkitWindowLoss(const ToolkitWindowLoss&) = delete;
  ToolkitWindowLoss& operator=(const ToolkitWindowLoss&) = delete;

  // Told of each lost window before it is closed (the settings window keeps
  // its tab).
  void addOwner(std::function<void(QWidget& lost)> owner);
  // Asks the display whether `window`'s native window is still there (a
  // round trip, for a show that must not wait for the news); a lost one is
  // taken as closed at once and false returned.
  bool stillThere(QWidget& window);

  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  ToolkitWindowLoss(MainLoop& loop, std::shared_ptr<ToolkitConnection> toolkit);
  void lost(QWidget& window, uintptr_t native);

  MainLoop& loop_;
  std::shared_ptr<ToolkitConnection> toolkit_;
  std::vector<std::function<void(QWidget&)>> owners_;
  // Work posted for later checks that the watch is still there.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace velkor
