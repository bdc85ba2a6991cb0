#pragma once
// The cancellation token of one window-command request: the server cancels it
// when the request ends (answered, abandoned, timed out or stopped), and the
// handler's work installs an action to undo what it started. Any thread.
#include <functional>
#include <memory>
#include <mutex>

namespace velkor {

class WindowCommandGate {
 public:
  // Once; the action (if any) runs after the lock is released.
  void cancel();
  bool isCancelled() const;
  // Replaces an earlier action, which is dropped unrun; on a cancelled gate the
  // action runs at once on this thread.
  void setCancellation(std::function<void()> action);

 private:
  mutable std::mutex lock_;
  bool cancelled_ = false;
  std::function<void()> cancellation_;
};

using WindowCommandGateRef = std::shared_ptr<WindowCommandGate>;

}  // namespace velkor
