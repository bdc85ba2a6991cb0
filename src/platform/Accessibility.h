#pragma once
// The Accessibility element model: application and window elements with
// attribute reads and writes, actions, per-element messaging time-outs,
// observers, and the error codes the logic branches on. Every request is
// synchronous and bounded by the element's messaging time-out.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/LooseValue.h"
#include "platform/PostToMain.h"

namespace velkor {

enum class AXError : int32_t {
  success = 0,
  failure = -25200,
  illegalArgument = -25201,
  invalidUIElement = -25202,
  invalidUIElementObserver = -25203,
  cannotComplete = -25204,
  attributeUnsupported = -25205,
  actionUnsupported = -25206,
  notImplemented = -25208,
  apiDisabled = -25211,
  noValue = -25212,
  notEnoughPrecision = -25214,
};

inline int32_t code(AXError e) { return static_cast<int32_t>(e); }
// The code's symbolic name ("cannotComplete"), or "unknown".
const char* axErrorName(AXError e);
// A code as the desktop reports it; codes outside the known set map to failure.
AXError axErrorFromCode(int64_t code);

// Attribute values are loosely typed; window lists are arrays of elements.
using AXValue = LooseValue;

// Names the logic uses, spelled as the Accessibility interface spells them.
namespace ax {
inline constexpr const char* windows = "AXWindows";
inline constexpr const char* focusedWindow = "AXFocusedWindow";
inline constexpr const char* mainWindow = "AXMainWindow";
inline constexpr const char* role = "AXRole";
inline constexpr const char* subrole = "AXSubrole";
inline constexpr const char* title = "AXTitle";
inline constexpr const char* minimized = "AXMinimized";
inline constexpr const char* position = "AXPosition";
inline constexpr const char* size = "AXSize";
inline constexpr const char* document = "AXDocument";
inline constexpr const char* fullScreen = "AXFullScreen";
inline constexpr const char* main = "AXMain";
inline constexpr const char* focused = "AXFocused";
inline constexpr const char* frontmost = "AXFrontmost";
inline constexpr const char* hidden = "AXHidden";
inline constexpr const char* closeButton = "AXCloseButton";
inline constexpr const char* zoomButton = "AXZoomButton";
inline constexpr const char* minimizeButton = "AXMinimizeButton";
inline constexpr const char* enabled = "AXEnabled";
inline constexpr const char* modal = "AXModal";
inline constexpr const char* children = "AXChildren";
inline constexpr const char* menuBar = "AXMenuBar";
// Window facts the desktops here add (Booleans). A window that takes no input
// never gets the keyboard focus, so its application never comes to the front
// through it; whether it stands in front (shown on a shown desktop, and no
// shown window stacked above it covers any of it, however far above it is
// kept) is then what tells that it came forward.
inline constexpr const char* takesNoInput = "AXTakesNoInput";
inline constexpr const char* inFront = "AXInFront";
// The window manager has taken a full-screen request and will not carry it
// out: the window is marked full screen, yet its own fixed size keeps it
// smaller than every monitor. False while it covers one or is not marked.
inline constexpr const char* fullScreenRefused = "AXFullScreenRefused";

inline constexpr const char* windowRole = "AXWindow";
inline constexpr const char* applicationRole = "AXApplication";
inline constexpr const char* buttonRole = "AXButton";
inline constexpr const char* sheetRole = "AXSheet";
inline constexpr const char* standardWindowSubrole = "AXStandardWindow";
inline constexpr const char* dialogSubrole = "AXDialog";

inline constexpr const char* raiseAction = "AXRaise";
inline constexpr const char* pressAction = "AXPress";

inline constexpr const char* focusedWindowChanged = "AXFocusedWindowChanged";
inline constexpr const char* mainWindowChanged = "AXMainWindowChanged";
inline constexpr const char* windowCreated = "AXWindowCreated";
inline constexpr const char* elementDestroyed = "AXUIElementDestroyed";
inline constexpr const char* titleChanged = "AXTitleChanged";
inline constexpr const char* windowMiniaturized = "AXWindowMiniaturized";
inline constexpr const char* windowDeminiaturized = "AXWindowDeminiaturized";
}  // namespace ax

class AXElement {
 public:
  virtual ~AXElement() = default;

  // The process that owns the element; fails like any other request (an
  // element whose process is gone answers invalidUIElement).
  virtual Result<int32_t, AXError> pid() const = 0;
  // Same user-interface object (two references to one window compare equal).
  virtual bool isEqual(const AXElement& other) const = 0;
  // Consistent with isEqual.
  virtual size_t hashValue() const = 0;

  virtual Result<AXValue, AXError> copyAttribute(const std::string& name) const = 0;
  virtual AXError setAttribute(const std::string& name, const AXValue& value) = 0;
  virtual AXError performAction(const std::string& name) = 0;
  // Bounds every later request to this element; 0 restores the default.
  virtual AXError setMessagingTimeout(float seconds) = 0;
  virtual Result<std::vector<std::string>, AXError> attributeNames() const = 0;
  virtual Result<std::vector<std::string>, AXError> actionNames() const = 0;
};

using AXElementRef = std::shared_ptr<AXElement>;

// Hash and equality by element identity, for unordered containers.
struct AXElementHash {
  size_t operator()(const AXElementRef& e) const { return e ? e->hashValue() : 0; }
};
struct AXElementEqual {
  bool operator()(const AXElementRef& a, const AXElementRef& b) const {
    if (!a || !b) return a == b;
    return a->isEqual(*b);
  }
};

inline bool axEqual(const AXElementRef& a, const AXElementRef& b) { return AXElementEqual{}(a, b); }

class AXObserver;
using AXObserverRef = std::shared_ptr<AXObserver>;

// Called on the main thread with the observer that fired, the element the
// notification is about and its name.
using AXObserverCallback =
    std::function<void(AXObserver& observer, const AXElementRef& element, const std::string& notification)>;

// Watches one process. Notifications are delivered only while the observer is
// scheduled on the main loop (the run-loop source is added).
class AXObserver {
 public:
  virtual ~AXObserver() = default;
  virtual int32_t pid() const = 0;
  virtual AXError addNotification(const AXElementRef& element, const std::string& notification) = 0;
  virtual AXError removeNotification(const AXElementRef& element, const std::string& notification) = 0;
  virtual void schedule() = 0;
  virtual void unschedule() = 0;
  virtual bool isScheduled() const = 0;
};

class Accessibility {
 public:
  virtual ~Accessibility() = default;

  // A new reference to the application element of a process; never null (an
  // element for a process that does not exist fails its requests).
  virtual AXElementRef applicationElement(int32_t pid) = 0;
  virtual AXElementRef systemWideElement() = 0;
  // Whether this process may use the interface; with `prompt`, asks the user
  // once when it may not.
  virtual bool isProcessTrusted(bool prompt) = 0;

  // The window-server number behind a window element. The lookup function may be
  // missing on a system; then every element has no number.
  virtual bool windowNumberFunctionAvailable() const = 0;
  virtual Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const = 0;

  // An observer for one process; its callbacks run on the main thread.
  virtual Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) = 0;

  // Whether the desktop has a request of its own that maximises a window or
  // restores it; without one, zooming means pressing the application's menu item.
  virtual bool zoomsWindowsDirectly() const { return false; }
  // That request for one window element; actionUnsupported without one.
  virtual AXError zoomWindow(const AXElementRef& /*window*/) { return AXError::actionUnsupported; }
};

}  // namespace velkor
