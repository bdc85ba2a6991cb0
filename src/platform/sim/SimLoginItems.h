/*
 * Keeps a login-item status that registering and unregistering change, with a switch for pending
 * approval and a failure that can be set in advance.
 */
#pragma once
// Login-item registration held in memory.
#include <optional>
#include <utility>

#include "platform/LoginItems.h"

namespace velkor {

class SimLoginItems final : public LoginItems {
 public:
  LoginItemStatus status() const override { return status_; }
  Result<void, LoginItemError> registerItem() override {
    // The exchange empties failNext_, so one set failure hits one call, whichever comes first, and
    // leaves status_ as it was.
    if (failNext_) return fail(*std::exchange(failNext_, std::nullopt));
    status_ = approvalNeeded_ ? LoginItemStatus::requiresApproval : LoginItemStatus::enabled;
    return {};
  }
  Result<void, LoginItemError> unregisterItem() override {
    if (failNext_) return fail(*std::exchange(failNext_, std::nullopt));
    status_ = LoginItemStatus::notRegistered;
    return {};
  }

  // Takes effect at the next registerItem; status_ is not changed here.
  void setApprovalNeeded(bool needed) { approvalNeeded_ = needed; }
  void failNext(LoginItemError error) { failNext_ = error; }

 private:
  LoginItemStatus status_ = LoginItemStatus::notRegistered;
  bool approvalNeeded_ = false;
  std::optional<LoginItemError> failNext_;
};

}  // namespace velkor
