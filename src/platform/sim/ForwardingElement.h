#pragma once
// An element that answers as another one does: the base of the simulated
// desktop's wrappers that change a few answers and keep the rest. Equality
// stays each wrapper's own.
#include <string>
#include <utility>
#include <vector>

#include "platform/Accessibility.h"

namespace velkor {

class ForwardingElement : public AXElement {
 public:
  explicit ForwardingElement(AXElementRef inner) : inner_(std::move(inner)) {}
  const AXElementRef& inner() const { return inner_; }

  Result<int32_t, AXError> pid() const override { return inner_->pid(); }
  size_t hashValue() const override { return inner_->hashValue(); }
  Result<AXValue, AXError> copyAttribute(const std::string& name) const override { return inner_->copyAttribute(name); }
  AXError setAttribute(const std::string& name, const AXValue& value) override {
    return inner_->setAttribute(name, value);
  }
  AXError performAction(const std::string& name) override { return inner_->performAction(name); }
  AXError setMessagingTimeout(float seconds) override { return inner_->setMessagingTimeout(seconds); }
  Result<std::vector<std::string>, AXError> attributeNames() const override { return inner_->attributeNames(); }
  Result<std::vector<std::string>, AXError> actionNames() const override { return inner_->actionNames(); }

 protected:
  AXElementRef inner_;
};

}  // namespace velkor
