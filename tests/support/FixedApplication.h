#pragma once
// An application whose facts never change and whose actions all refuse: the
// rows of layouts and renders need a name and a pid, no desktop behind them.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>

#include "platform/RunningApplication.h"

namespace velkor::test {

class FixedApplication final : public RunningApplication {
 public:
  FixedApplication(int32_t pid, std::optional<std::string> name, bool hidden = false)
      : pid_(pid), name_(std::move(name)), hidden_(hidden) {}
  int32_t processIdentifier() const override { return pid_; }
  std::optional<std::string> bundleIdentifier() const override { return std::nullopt; }
  std::optional<std::string> localizedName() const override { return name_; }
  std::optional<std::string> executablePath() const override { return std::nullopt; }
  std::optional<std::string> bundlePath() const override { return std::nullopt; }
  ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
  bool isTerminated() const override { return false; }
  bool isHidden() const override { return hidden_; }
  bool isActive() const override { return false; }
  std::optional<double> launchDate() const override { return std::nullopt; }
  bool activate(ActivationOptions) override { return false; }
  bool hide() override { return false; }
  bool unhide() override { return false; }
  bool terminate() override { return false; }
  bool forceTerminate() override { return false; }

 private:
  int32_t pid_;
  std::optional<std::string> name_;
  bool hidden_;
};

}  // namespace velkor::test
