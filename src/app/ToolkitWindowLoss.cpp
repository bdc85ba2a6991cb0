#include "app/ToolkitWindowLoss.h"

#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <QtGui/qguiapplication_platform.h>

#include "foundation/MainLoop.h"
#include "platform/x11/X11ToolkitConnection.h"

namespace velkor {

std::shared_ptr<ToolkitWindowLoss> ToolkitWindowLoss::install(MainLoop& loop) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  if (!x11 || !x11->connection()) return nullptr;
  std::shared_ptr<ToolkitWindowLoss> watch(
      new ToolkitWindowLoss(loop, std::make_shared<X11ToolkitConnection>(x11->connection())));
  qApp->installNativeEventFilter(watch.get());
  return watch;
}

ToolkitWindowLoss::ToolkitWindowLoss(MainLoop& loop, std::shared_ptr<ToolkitConnection> toolkit)
    : loop_(loop), toolkit_(std::move(toolkit)) {}

ToolkitWindowLoss::~ToolkitWindowLoss() {
  if (qApp) qApp->removeNativeEventFilter(this);
}

void ToolkitWindowLoss::addOwner(std::function<void(QWidget&)> owner) { owners_.push_back(std::move(owner)); }

bool ToolkitWindowLoss::stillThere(QWidget& window) {
  const auto native = static_cast<uintptr_t>(window.internalWinId());
  if (!native || toolkit_->windowExists(native)) return true;
  lost(window, native);
  return false;
}

bool ToolkitWindowLoss::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t") return false;
  const auto native = X11ToolkitConnection::destroyedWindow(message);
  if (!native) return false;
  // The toolkit's own destroy of a window it let go of names no window now.
  for (QWidget* window : QApplication::topLevelWidgets()) {
    if (static_cast<uintptr_t>(window->internalWinId()) != *native) continue;
    // Mended after the toolkit is done with this event, not in the middle of it.
    QPointer<QWidget> lostWindow(window);
    std::weak_ptr<bool> alive = alive_;
    loop_.post([this, alive, lostWindow, native = *native] {
      if (alive.lock() && lostWindow && static_cast<uintptr_t>(lostWindow->internalWinId()) == native)
        lost(*lostWindow, native);
    });
    break;
  }
  return false;
}

void ToolkitWindowLoss::lost(QWidget& window, uintptr_t native) {
  QPointer<QWidget> still(&window);
  for (const auto& owner : owners_) owner(window);
  // As the window manager's close would: a dialog answers as closed and ends
  // its run, a window hides.
  if (still) still->close();
  if (still && still->isVisible()) still->hide();
  // The toolkit's hold on the lost native window goes; the next show makes a
  // new one.
  if (still && static_cast<uintptr_t>(still->internalWinId()) == native)
    if (QWindow* handle = still->windowHandle()) handle->destroy();
}

}  // namespace velkor
