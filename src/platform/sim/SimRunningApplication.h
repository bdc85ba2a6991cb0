/*
 * Serves as a handle that outlives its application and even the desktop: the inline getters read a
 * copied spec, and the other methods find the application again by its serial.
 */
#pragma once
// One application instance of the simulated desktop. Its fixed facts are kept
// here; what changes (hidden, active, terminated) is asked of the desktop.
#include <memory>

#include "platform/RunningApplication.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

class SimRunningApplication final : public RunningApplication {
 public:
  SimRunningApplication(std::weak_ptr<SimDesktop> desktop, uint64_t serial, const SimAppSpec& spec)
      : desktop_(std::move(desktop)), serial_(serial), spec_(spec) {}

  int32_t processIdentifier() const override { return spec_.pid; }
  std::optional<std::string> bundleIdentifier() const override { return spec_.bundleId; }
  std::optional<std::string> localizedName() const override { return spec_.name; }
  std::optional<std::string> executablePath() const override { return spec_.executable; }
  std::optional<std::string> bundlePath() const override { return spec_.bundlePath; }
  ActivationPolicy activationPolicy() const override { return spec_.policy; }
  std::optional<double> launchDate() const override { return spec_.launchDate; }
  bool isTerminated() const override;
  bool isHidden() const override;
  bool isActive() const override;

  bool activate(ActivationOptions options) override;
  bool hide() override;
  bool unhide() override;
  bool terminate() override;
  bool forceTerminate() override;

  uint64_t serial() const { return serial_; }

 private:
  // Weak because the desktop's application list holds these objects; a strong reference back would
  // keep both alive for good.
  std::weak_ptr<SimDesktop> desktop_;
  uint64_t serial_;
  // Never updated after construction, so its hidden and terminated flags may be out of date and
  // are not read here.
  SimAppSpec spec_;
};

}  // namespace velkor
