/*
 * Gives tests an element identified by process and number alone: reads find no value, writes and
 * actions fail, and the name lists come back empty but successful.
 */
#pragma once
// A window element with no attributes, equal to another with the same process
// and number, as two references to one window are.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/Accessibility.h"

namespace velkor::test {

class NumberedElement final : public AXElement {
 public:
  NumberedElement(int32_t pid, int number) : pid_(pid), number_(number) {}
  Result<int32_t, AXError> pid() const override { return pid_; }
  bool isEqual(const AXElement& other) const override {
    // An element of another class gives null here and so compares unequal.
    auto* o = dynamic_cast<const NumberedElement*>(&other);
    return o && o->pid_ == pid_ && o->number_ == number_;
  }
  // Uses the same two fields as isEqual, so equal elements hash alike. Different ones may collide,
  // as pid 1 with number 31 and pid 2 with number 0 both give 62.
  size_t hashValue() const override { return static_cast<size_t>(pid_) * 31 + static_cast<size_t>(number_); }
  Result<AXValue, AXError> copyAttribute(const std::string&) const override { return fail(AXError::noValue); }
  AXError setAttribute(const std::string&, const AXValue&) override { return AXError::failure; }
  AXError performAction(const std::string&) override { return AXError::failure; }
  AXError setMessagingTimeout(float) override { return AXError::success; }
  Result<std::vector<std::string>, AXError> attributeNames() const override { return std::vector<std::string>{}; }
  Result<std::vector<std::string>, AXError> actionNames() const override { return std::vector<std::string>{}; }

 private:
  int32_t pid_;
  int number_;
};

}  // namespace velkor::test
