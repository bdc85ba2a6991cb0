#pragma once
// The program's bridge as the Browser settings drive it: started on demand,
// restarted after a pairing was created or removed.
#include <string>

namespace velkor {

class BrowserBridgeControl {
 public:
  virtual ~BrowserBridgeControl() = default;
  // True when a coordinator runs afterwards; `error` set when building failed.
  virtual bool startConfiguredBrowserBridge(std::string& error) = 0;
  virtual void restartConfiguredBrowserBridge() = 0;
  virtual bool browserBridgeShutdownPending() const = 0;
};

}  // namespace velkor
