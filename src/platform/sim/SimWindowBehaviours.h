#pragma once
// Application behaviours the plain simulated desktop does not model, layered
// over it: window close buttons that close, raise a save sheet, refuse, or
// are missing; sheets on windows; attributes whose writes are ignored; windows
// a full-screen request only marks; and applications that refuse, ignore or
// delay a quit or ignore hiding.
//
// Use this object as the Accessibility and Workspace of the code under test;
// every request still passes through the desktop first, so its latency,
// faults and request log apply (AXCloseButton, AXChildren, AXModal and the
// close button's AXPress are logged under those names).
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "foundation/MainLoop.h"
#include "platform/Accessibility.h"
#include "platform/Workspace.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

enum class SimCloseBehaviour { closes, savePrompt, refuses, noButton };
enum class SimQuitBehaviour { quits, refuses, ignores, savePrompt, quitsLater };

class SimWindowBehaviours final : public Accessibility,
                                  public Workspace,
                                  public std::enable_shared_from_this<SimWindowBehaviours> {
 public:
  // `loop` times delayed quits; it must outlive this object.
  static std::shared_ptr<SimWindowBehaviours> create(std::shared_ptr<SimDesktop> desktop, MainLoop& loop);
  SimWindowBehaviours(std::shared_ptr<SimDesktop> desktop, MainLoop& loop);

  void setCloseBehaviour(uint32_t windowId, SimCloseBehaviour behaviour);
  void openSheet(uint32_t windowId);
  void closeSheet(uint32_t windowId);
  bool sheetOpen(uint32_t windowId) const;
  // Writes of the attribute succeed and change nothing.
  void ignoreWrites(uint32_t windowId, const std::string& attribute);
  // A request into full screen marks the window and leaves it as it was (a
  // window manager and a window of a fixed size): AXFullScreen stays false and
  // AXFullScreenRefused reads true until a request out of full screen.
  void markFullScreenOnly(uint32_t windowId);
  bool fullScreenMarked(uint32_t windowId) const;
  void setQuitBehaviour(int32_t pid, SimQuitBehaviour behaviour, double delay = 0);
  void ignoreHide(int32_t pid);
  int closePresses(uint32_t windowId) const;

  SimDesktop& desktop() { return *desktop_; }

  // --- Accessibility
  AXElementRef applicationElement(int32_t pid) override;
  AXElementRef systemWideElement() override;
  bool isProcessTrusted(bool prompt) override;
  bool windowNumberFunctionAvailable() const override;
  Result<uint32_t, AXError> windowNumber(const AXElementRef& element) const override;
  Result<AXObserverRef, AXError> createObserver(int32_t pid, AXObserverCallback callback) override;

  // --- Workspace
  std::vector<RunningApplicationRef> runningApplications() const override;
  RunningApplicationRef frontmostApplication() const override;
  std::optional<std::string> applicationPath(const std::string& bundleIdentifier) const override;
  WorkspaceSubscription subscribe(WorkspaceNotification kind, WorkspaceCallback callback) override;
  void unsubscribe(WorkspaceSubscription token) override;

  // The wrapped application object for a desktop application (one per object).
  RunningApplicationRef wrap(const RunningApplicationRef& app) const;
  AXElementRef wrap(const AXElementRef& element) const;

 private:
  friend class BehaviourElement;
  friend class BehaviourApplication;

  struct WindowRules {
    SimCloseBehaviour close = SimCloseBehaviour::closes;
    bool sheet = false;
    std::set<std::string> frozen;
    bool fullScreenMarkOnly = false;
    bool fullScreenMarked = false;
    int presses = 0;
  };
  struct AppRules {
    SimQuitBehaviour quit = SimQuitBehaviour::quits;
    double delay = 0;
    bool ignoreHide = false;
  };

  WindowRules windowRules(uint32_t id) const;
  AppRules appRules(int32_t pid) const;
  AXValue wrapValue(const AXValue& value) const;
  bool terminate(const RunningApplicationRef& inner);
  AXError pressClose(uint32_t windowId);
  void setFullScreenMarked(uint32_t windowId, bool marked);

  std::shared_ptr<SimDesktop> desktop_;
  MainLoop& loop_;
  mutable std::mutex mutex_;
  std::map<uint32_t, WindowRules> windows_;
  std::map<int32_t, AppRules> apps_;
  mutable std::map<const RunningApplication*, RunningApplicationRef> wrapped_;
};

}  // namespace velkor
