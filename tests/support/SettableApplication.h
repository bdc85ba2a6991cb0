#pragma once
// An application whose facts a test sets as it likes and whose actions all
// succeed without changing anything; InertApplication gives the same state
// and actions to another kind of application.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/RunningApplication.h"

namespace velkor::test {

// State that never changes and actions that succeed without effect, over
// the identity a Base gives.
template <class Base>
class InertApplication : public Base {
 public:
  using Base::Base;
  bool isHidden() const override { return false; }
  bool isActive() const override { return false; }
  std::optional<double> launchDate() const override { return std::nullopt; }
  bool activate(ActivationOptions) override { return true; }
  bool hide() override { return true; }
  bool unhide() override { return true; }
  bool terminate() override { return true; }
  bool forceTerminate() override { return true; }
};

class SettableApplication : public InertApplication<RunningApplication> {
 public:
  int32_t pid = 0;
  std::optional<std::string> bundle;
  std::optional<std::string> name;
  std::optional<std::string> executable;
  bool terminated = false;

  int32_t processIdentifier() const override { return pid; }
  std::optional<std::string> bundleIdentifier() const override { return bundle; }
  std::optional<std::string> localizedName() const override { return name; }
  std::optional<std::string> executablePath() const override { return executable; }
  std::optional<std::string> bundlePath() const override { return std::nullopt; }
  ActivationPolicy activationPolicy() const override { return ActivationPolicy::regular; }
  bool isTerminated() const override { return terminated; }
};

}  // namespace velkor::test
