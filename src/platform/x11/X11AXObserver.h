#pragma once
// An Accessibility observer of one process over X events. The events come on
// the connection's reader thread; each turns into a check on the observers'
// queue, which reads the current state and posts the callbacks to the main
// thread.
#include <cstdint>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/x11/X11AXContext.h"

namespace velkor {

class X11AXObserver final : public AXObserver, public std::enable_shared_from_this<X11AXObserver> {
 public:
  struct State;
  explicit X11AXObserver(std::shared_ptr<State> state);
  ~X11AXObserver() override;

  // The observer of `pid`, watching from now on.
  static std::shared_ptr<X11AXObserver> create(std::shared_ptr<X11AXContext> ctx, int32_t pid,
                                               AXObserverCallback callback);

  int32_t pid() const override;
  AXError addNotification(const AXElementRef& element, const std::string& notification) override;
  AXError removeNotification(const AXElementRef& element, const std::string& notification) override;
  void schedule() override;
  void unschedule() override;
  bool isScheduled() const override;

  // The state the next change is compared with.
  void snapshot();

 private:
  // Callbacks found by one turn of checks, run together on the main thread.
  using Deliveries = std::vector<std::tuple<AXElementRef, AXElementRef, std::string>>;

  void start();
  static AXElementRef windowElement(State& s, xcb_window_t w);
  static AXElementRef appElement(State& s);
  // Runs the callback for every registration of `notification` whose element
  // is `registeredOn` (or, for window registrations, the window itself).
  static void deliver(State& s, const AXElementRef& registeredOn, const AXElementRef& about,
                      const std::string& notification);
  static void fire(State& s, Deliveries& out, xcb_window_t w, const std::string& notification);
  // One turn on the checks queue: everything that changed since the last
  // turn is read once, and the callbacks are posted in order.
  static void runChecks(State& s);
  static void checkFocus(State& s, Deliveries& out);
  static void checkList(State& s, Deliveries& out);
  static void checkMinimized(State& s, Deliveries& out, xcb_window_t w);

  std::shared_ptr<State> state_;
  XConnection::SubscriptionId subscription_ = 0;
};

}  // namespace velkor
