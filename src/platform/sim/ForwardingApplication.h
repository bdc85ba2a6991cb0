#pragma once
// An application that answers as another one does: the base of stand-ins
// that change a few answers (how it hides, quits or comes forward) and keep
// the rest.
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/RunningApplication.h"

namespace velkor {

class ForwardingApplication : public RunningApplication {
 public:
  explicit ForwardingApplication(RunningApplicationRef inner) : inner_(std::move(inner)) {}

  int32_t processIdentifier() const override { return inner_->processIdentifier(); }
  std::optional<std::string> bundleIdentifier() const override { return inner_->bundleIdentifier(); }
  std::optional<std::string> localizedName() const override { return inner_->localizedName(); }
  std::optional<std::string> executablePath() const override { return inner_->executablePath(); }
  std::optional<std::string> bundlePath() const override { return inner_->bundlePath(); }
  ActivationPolicy activationPolicy() const override { return inner_->activationPolicy(); }
  bool isTerminated() const override { return inner_->isTerminated(); }
  bool isHidden() const override { return inner_->isHidden(); }
  bool isActive() const override { return inner_->isActive(); }
  std::optional<double> launchDate() const override { return inner_->launchDate(); }
  bool activate(ActivationOptions options) override { return inner_->activate(options); }
  bool hide() override { return inner_->hide(); }
  bool unhide() override { return inner_->unhide(); }
  bool terminate() override { return inner_->terminate(); }
  bool forceTerminate() override { return inner_->forceTerminate(); }

 protected:
  RunningApplicationRef inner_;
};

}  // namespace velkor
