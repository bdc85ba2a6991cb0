#pragma once
// An Accessibility element of the simulated desktop: a reference to an
// application, a window or the system-wide element. Each reference carries its
// own messaging time-out; equal references name the same object.
#include <atomic>
#include <memory>

#include "platform/Accessibility.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

class SimElement final : public AXElement {
 public:
  SimElement(std::weak_ptr<SimDesktop> desktop, SimDesktop::Target target)
      : desktop_(std::move(desktop)), target_(target) {}

  Result<int32_t, AXError> pid() const override;
  bool isEqual(const AXElement& other) const override;
  size_t hashValue() const override;
  Result<AXValue, AXError> copyAttribute(const std::string& name) const override;
  AXError setAttribute(const std::string& name, const AXValue& value) override;
  AXError performAction(const std::string& name) override;
  AXError setMessagingTimeout(float seconds) override;
  Result<std::vector<std::string>, AXError> attributeNames() const override;
  Result<std::vector<std::string>, AXError> actionNames() const override;

  const SimDesktop::Target& target() const { return target_; }
  float messagingTimeout() const { return timeout_.load(); }

 private:
  std::weak_ptr<SimDesktop> desktop_;
  SimDesktop::Target target_;
  std::atomic<float> timeout_{0};
};

}  // namespace velkor
