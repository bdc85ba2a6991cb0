#pragma once
// One running application of the workspace. One shared object per process
// instance: a later process with the same number is a different object.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace velkor {

enum class ActivationPolicy { regular, accessory, prohibited };

struct ActivationOptions {
  bool allWindows = false;  // bring every window of the application forward
  // The window (its window-server number) through which the application comes
  // forward, when it is one of its windows; otherwise its front window. On a
  // desktop without a separate application activation, bringing the front
  // window up would raise a window the user did not choose.
  std::optional<uint32_t> through;
};

class RunningApplication {
 public:
  virtual ~RunningApplication() = default;

  // The workspace's process number; below 1 when the workspace reports none.
  virtual int32_t processIdentifier() const = 0;
  virtual std::optional<std::string> bundleIdentifier() const = 0;
  virtual std::optional<std::string> localizedName() const = 0;
  // Path of the executable (the executable URL's path); none when unknown.
  virtual std::optional<std::string> executablePath() const = 0;
  // Path of the application bundle or desktop entry; none when unknown.
  virtual std::optional<std::string> bundlePath() const = 0;
  virtual ActivationPolicy activationPolicy() const = 0;
  virtual bool isTerminated() const = 0;
  virtual bool isHidden() const = 0;
  virtual bool isActive() const = 0;
  // Wall-clock seconds; none when unknown.
  virtual std::optional<double> launchDate() const = 0;

  // Requests; true when the request was accepted (not that it took effect).
  virtual bool activate(ActivationOptions options) = 0;
  virtual bool hide() = 0;
  virtual bool unhide() = 0;
  virtual bool terminate() = 0;
  virtual bool forceTerminate() = 0;
};

using RunningApplicationRef = std::shared_ptr<RunningApplication>;

}  // namespace velkor
