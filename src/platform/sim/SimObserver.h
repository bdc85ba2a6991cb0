#pragma once
// An Accessibility observer of the simulated desktop. Registrations on an
// application element hear about all of its windows; registrations on a window
// element only about that window.
#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/Accessibility.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

class SimObserver final : public AXObserver, public std::enable_shared_from_this<SimObserver> {
 public:
  SimObserver(std::weak_ptr<SimDesktop> desktop, int32_t pid, AXObserverCallback callback)
      : desktop_(std::move(desktop)), pid_(pid), callback_(std::move(callback)) {}
  ~SimObserver() override;

  int32_t pid() const override { return pid_; }
  AXError addNotification(const AXElementRef& element, const std::string& notification) override;
  AXError removeNotification(const AXElementRef& element, const std::string& notification) override;
  void schedule() override { scheduled_ = true; }
  void unschedule() override { scheduled_ = false; }
  bool isScheduled() const override { return scheduled_; }

  // On the main thread: calls back when scheduled and registered for it.
  void deliver(int32_t pid, uint64_t windowSerial, uint32_t windowId, const std::string& name);

 private:
  struct Registration {
    SimDesktop::Target target;
    std::string name;
  };
  std::weak_ptr<SimDesktop> desktop_;
  int32_t pid_;
  AXObserverCallback callback_;
  std::atomic<bool> scheduled_{false};
  std::mutex mutex_;
  std::vector<Registration> registrations_;
};

}  // namespace velkor
