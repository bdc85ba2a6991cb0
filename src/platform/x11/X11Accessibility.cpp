/*
 * Creates the elements and observers of the X11 backend, which share one context holding the
 * connection, the owner index and the checks queue. The context's helpers read a process's
 * windows, drop those of kind other, and derive its focused and main window from one read. Calls
 * that take an element first check that it belongs to this backend and answer illegalArgument if
 * not.
 */
#include "platform/x11/X11Accessibility.h"

#include <signal.h>

#include <cerrno>

#include "platform/x11/X11AXContext.h"
#include "platform/x11/X11AXElement.h"
#include "platform/x11/X11AXObserver.h"

namespace velkor {

// Signal 0 sends nothing and only tests the target; EPERM means the process exists but may not be
// signalled. Zero and negative ids are excluded because kill takes them as process groups.
bool X11AXContext::processExists(int32_t pid) { return pid > 0 && (::kill(pid, 0) == 0 || errno == EPERM); }

Result<XClientWindows, XError> X11AXContext::appWindows(int32_t pid, uint32_t fields, XConnection::Deadline deadline) {
  auto read = owners.windowsOf(pid, fields, deadline);
  if (!read) return fail(read.error());
  std::erase_if(read->windows, [](const XWindowInfo& w) { return w.kind == XWindowKind::other; });
  return read;
}

Result<XClientBriefs, XError> X11AXContext::appBriefs(int32_t pid, XConnection::Deadline deadline) {
  auto read = owners.briefsOf(pid, deadline);
  if (!read) return fail(read.error());
  std::erase_if(read->windows, [](const XWindowBrief& w) { return w.kind == XWindowKind::other; });
  return read;
}

// Prefers the active window if this process owns it, else takes the first window not hidden. With
// windows 4 (hidden) and 7 and another process active, the answer is 7; if all are hidden there is
// none.
std::optional<xcb_window_t> X11AXContext::focusedOf(const XClientBriefs& a) {
  for (auto& w : a.windows)
    if (a.active == w.window) return w.window;
  for (auto& w : a.windows)
    if (!w.hidden) return w.window;
  return std::nullopt;
}

// A focused dialog is passed over for the first shown normal window, and is the answer only when
// there is none.
std::optional<xcb_window_t> X11AXContext::mainOf(const XClientBriefs& a) {
  auto focused = focusedOf(a);
  for (auto& w : a.windows)
    if (focused == w.window && w.kind == XWindowKind::normal) return w.window;
  for (auto& w : a.windows)
    if (w.kind == XWindowKind::normal && !w.hidden) return w.window;
  return focused;
}

// The connection is copied, not moved, since it is used twice and the order in which arguments are
// evaluated is not fixed.
X11Accessibility::X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post)
    : X11Accessibility(connection, std::move(post), std::make_shared<XClientPidIndex>(connection)) {}

X11Accessibility::X11Accessibility(std::shared_ptr<XConnection> connection, PostToMain post,
                                   std::shared_ptr<XClientPidIndex> owners)
    : context_(std::make_shared<X11AXContext>(std::move(connection), std::move(post), std::move(owners))) {}

X11Accessibility::~X11Accessibility() = default;

AXElementRef X11Accessibility::applicationElement(int32_t pid) {
  return std::make_shared<X11AXElement>(context_, X11AXElement::Kind::application, pid, 0);
}

AXElementRef X11Accessibility::systemWideElement() {
  return std::make_shared<X11AXElement>(context_, X11AXElement::Kind::systemWide, 0, 0);
}

AXElementRef X11Accessibility::windowElement(uint32_t window) {
  return std::make_shared<X11AXElement>(context_, X11AXElement::Kind::window, 0, window);
}

void X11Accessibility::renewIdleThread() { context_->checks->renewIdleThread(); }

Result<uint32_t, AXError> X11Accessibility::windowNumber(const AXElementRef& element) const {
  auto* e = dynamic_cast<const X11AXElement*>(element.get());
  if (!e) return fail(AXError::illegalArgument);
  // Application, close button and system-wide elements have no window number of their own to give.
  if (e->kind() != X11AXElement::Kind::window) return fail(AXError::failure);
  return uint32_t(e->window());
}

AXError X11Accessibility::zoomWindow(const AXElementRef& window) {
  auto* e = dynamic_cast<X11AXElement*>(window.get());
  if (!e) return AXError::illegalArgument;
  return e->toggleMaximized();
}

Result<AXObserverRef, AXError> X11Accessibility::createObserver(int32_t pid, AXObserverCallback callback) {
  if (pid <= 0 || !callback) return fail(AXError::illegalArgument);
  if (!X11AXContext::processExists(pid)) return fail(AXError::invalidUIElement);
  auto observer = X11AXObserver::create(context_, pid, std::move(callback));
  return AXObserverRef(observer);
}

}  // namespace velkor
