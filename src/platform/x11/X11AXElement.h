#pragma once
// One element of X11Accessibility: an application (a process), one of its
// client windows (the X window id), a window's close button, or the whole
// system. Each request is bounded by the element's messaging time-out.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/x11/X11AXContext.h"
#include "platform/x11/XWindowReader.h"

namespace velkor {

// Names this backend adds to those in ax::.
namespace axx {
inline constexpr const char* children = "AXChildren";
inline constexpr const char* floatingWindowSubrole = "AXFloatingWindow";
inline constexpr const char* closeButtonSubrole = "AXCloseButton";
inline constexpr const char* focusedApplication = "AXFocusedApplication";
}  // namespace axx

class X11AXElement final : public AXElement, public std::enable_shared_from_this<X11AXElement> {
 public:
  enum class Kind { application, window, closeButton, systemWide };

  // What the read that listed a window found about it. A window row reads title,
  // minimized, position and size one by one right after the list: they are
  // answered from here while no event of the window has come since and the read
  // is recent, instead of one round trip each.
  struct WindowSnapshot {
    XWindowInfo info;
    uint64_t serial = 0;  // XClientPidIndex::unchangedSince
    XConnection::Clock::time_point at;
  };

  X11AXElement(std::shared_ptr<X11AXContext> ctx, Kind kind, int32_t pid, xcb_window_t window,
               std::shared_ptr<const WindowSnapshot> snapshot = nullptr)
      : ctx_(std::move(ctx)), kind_(kind), pid_(pid), window_(window), snapshot_(std::move(snapshot)) {}

  Kind kind() const { return kind_; }
  xcb_window_t window() const { return window_; }

  Result<int32_t, AXError> pid() const override;
  bool isEqual(const AXElement& other) const override;
  size_t hashValue() const override;
  AXError setMessagingTimeout(float seconds) override;
  Result<std::vector<std::string>, AXError> attributeNames() const override;
  Result<std::vector<std::string>, AXError> actionNames() const override;
  Result<AXValue, AXError> copyAttribute(const std::string& name) const override;
  AXError setAttribute(const std::string& name, const AXValue& value) override;
  AXError performAction(const std::string& name) override;

  // Asks the manager to maximise the window both ways, or to restore it.
  AXError toggleMaximized();

 private:
  XConnection& x() const { return *ctx_->x; }
  xcb_atom_t hiddenAtom() const { return x().atom(XAtom::_NET_WM_STATE_HIDDEN); }
  XConnection::Deadline deadline() const;
  AXElementRef child(Kind kind, int32_t pid, xcb_window_t window) const;

  // The listing read's findings while they still hold, else nothing.
  const XWindowInfo* recentInfo() const;
  // The listing read's findings while they hold (not copied: a row asks for
  // four attributes), else a read now kept in `read`.
  Result<const XWindowInfo*, XError> windowInfo(std::optional<XWindowInfo>& read) const;
  AXError windowExists() const;
  void activate(xcb_window_t window, std::optional<xcb_window_t> current) const;

  Result<AXValue, AXError> applicationAttribute(const std::string& name) const;
  // Shown, and above every other shown window the switcher would list
  // (normal and dialog) on the desktop shown now: what the user sees in front.
  // Docks and the like stay above everything and do not count.
  Result<AXValue, AXError> inFront() const;
  Result<AXValue, AXError> windowAttribute(const std::string& name) const;
  // The size the window's hints fix it to (least size = most size), if any.
  Result<std::optional<Size>, AXError> fixedSize() const;

  std::shared_ptr<X11AXContext> ctx_;
  Kind kind_;
  int32_t pid_;
  xcb_window_t window_;
  std::shared_ptr<const WindowSnapshot> snapshot_;  // windows as listed by AXWindows
  std::atomic<float> timeout_{0};
};

}  // namespace velkor
