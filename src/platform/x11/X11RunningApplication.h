#pragma once
// One process that owns managed X windows. The object is tied to the process
// instance (pid + start time): a pidfd taken when it is made carries signals,
// so a reused number is never hit. Requests go to the window manager.
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/UniqueFd.h"
#include "platform/RunningApplication.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct X11ApplicationInfo {
  int32_t pid = 0;
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> name;
  std::optional<std::string> executablePath;
  std::optional<std::string> bundlePath;
  std::optional<double> launchDate;
  ActivationPolicy policy = ActivationPolicy::regular;
};

class X11RunningApplication final : public RunningApplication {
 public:
  // `windows` answers this application's managed windows, front to back (the
  // workspace reads them); `changed` reports hide/unhide to the workspace.
  using WindowsFn = std::function<std::vector<xcb_window_t>()>;
  using HiddenFn = std::function<void(X11RunningApplication&, bool hidden)>;
  X11RunningApplication(std::shared_ptr<XConnection> x, X11ApplicationInfo info, WindowsFn windows, HiddenFn hidden);

  int32_t processIdentifier() const override { return info_.pid; }
  std::optional<std::string> bundleIdentifier() const override;
  std::optional<std::string> localizedName() const override;
  std::optional<std::string> executablePath() const override { return info_.executablePath; }
  std::optional<std::string> bundlePath() const override;
  ActivationPolicy activationPolicy() const override { return policy_.load(); }
  bool isTerminated() const override { return terminated_; }
  bool isHidden() const override { return hidden_; }
  bool isActive() const override { return active_; }
  std::optional<double> launchDate() const override { return info_.launchDate; }

  bool activate(ActivationOptions options) override;
  bool hide() override;
  bool unhide() override;
  bool terminate() override;
  bool forceTerminate() override;

  // Kept up to date by the workspace.
  struct Naming {
    std::optional<std::string> bundleIdentifier, name, bundlePath;
    friend bool operator==(const Naming&, const Naming&) = default;
  };
  // A window that speaks for the application better came later (a main
  // window shown after a secondary one). True when the naming changed.
  bool rename(const Naming& naming);
  void setTerminated() { terminated_ = true; }
  void setActive(bool active) { active_ = active; }
  void setPolicy(ActivationPolicy p) { policy_ = p; }
  int pidfd() const { return pidfd_.get(); }

 private:
  std::shared_ptr<XConnection> x_;
  X11ApplicationInfo info_;
  WindowsFn windows_;
  HiddenFn hiddenChanged_;
  UniqueFd pidfd_;
  std::atomic<ActivationPolicy> policy_;
  std::atomic<bool> terminated_{false}, hidden_{false}, active_{false};
  std::mutex mutex_;
  std::vector<xcb_window_t> hiddenByUs_;
  mutable std::mutex namingMutex_;  // the naming fields of info_  // front to back, as they were
};

}  // namespace velkor
