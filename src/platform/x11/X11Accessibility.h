#pragma once
// The Accessibility element model over EWMH. An application element stands for
// a process; its windows are the managed client windows (normal and dialog)
// whose owner, as the X server's resource extension reports it, is that
// process. A window element is the X client window id, which is also its
// window-server number. Every request is bounded by the element's messaging
// time-out through the connection's reply deadline (late: cannotComplete), and
// a window that is gone answers invalidUIElement.
//
// Each window has an "AXCloseButton" child whose press asks the manager to
// close the window; the zoom verb toggles its maximisation (_NET_WM_STATE).
#include <memory>

#include "platform/Accessibility.h"
#include "platform/PostToMain.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct X11AXContext;
class XClientPidIndex;

class X11Accessibility final : public Accessibility {
 public:
  // Observer callbacks are handed to `post` (the main thread).
  X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post);
  // With the owner index shared with the window list, whose passes then
  // answer the application reads that follow them.
  X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post, std::shared_ptr<XClientPidIndex> owners);
  ~X11Accessibility() override;

  AXElementRef applicationElement(int32_t pid) override;
  AXElementRef systemWideElement() override;
  bool isProcessTrusted(bool prompt) override { return true; }  // X has no such permission
  bool windowNumberFunctionAvailable() const override { return true; }
  Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const override;
  Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) override;
  bool zoomsWindowsDirectly() const override { return true; }
  AXError zoomWindow(const AXElementRef& window) override;

  // The element of one X window (as AXWindows lists it).
  AXElementRef windowElement(uint32_t window);
  // The observers' checking thread, when waiting for work, ends and a fresh
  // one takes its place (see ThreadSerialQueue::renewIdleThread).
  void renewIdleThread();

 private:
  std::shared_ptr<X11AXContext> context_;
};

}  // namespace velkor
