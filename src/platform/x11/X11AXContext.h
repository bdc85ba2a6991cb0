#pragma once
// What the elements and observers of one X11Accessibility share: the
// connection, the main thread, the owner index and the observers' queue, and
// the application reads both make through them.
#include <cstdint>
#include <memory>
#include <optional>

#include "foundation/ThreadSerialQueue.h"
#include "platform/PostToMain.h"
#include "platform/x11/XClientPidIndex.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct X11AXContext {
  X11AXContext(std::shared_ptr<XConnection> connection, PostToMain postToMain, std::shared_ptr<XClientPidIndex> index)
      : x(std::move(connection)),
        post(std::move(postToMain)),
        ownersRef(std::move(index)),
        owners(*ownersRef),
        checks(std::make_shared<ThreadSerialQueue>("x11.accessibility.observers")) {}
  std::shared_ptr<XConnection> x;
  PostToMain post;
  std::shared_ptr<XClientPidIndex> ownersRef;
  XClientPidIndex& owners;
  // Observers read what changed here, off the main thread, and post only the
  // callbacks to it.
  std::shared_ptr<ThreadSerialQueue> checks;

  // The managed windows of one process (normal and dialog), front to back,
  // with the active window.
  Result<XClientWindows, XError> appWindows(int32_t pid, uint32_t fields, XConnection::Deadline deadline);
  // The same in brief, for reads that only ask which window is which.
  Result<XClientBriefs, XError> appBriefs(int32_t pid, XConnection::Deadline deadline);

  // X has one focus for the whole display; an application that does not hold
  // it still has a front window of its own, which stands in for its focused
  // window.
  static std::optional<xcb_window_t> focusedOf(const XClientBriefs& a);
  static std::optional<xcb_window_t> mainOf(const XClientBriefs& a);
  static bool processExists(int32_t pid);
};

}  // namespace velkor
