#pragma once
// Starting the application at login.
#include "foundation/Result.h"

namespace velkor {

enum class LoginItemStatus { notRegistered, enabled, requiresApproval, notFound };
enum class LoginItemError { failed, notPermitted };

class LoginItems {
 public:
  virtual ~LoginItems() = default;
  virtual LoginItemStatus status() const = 0;
  virtual Result<void, LoginItemError> registerItem() = 0;
  virtual Result<void, LoginItemError> unregisterItem() = 0;
};

}  // namespace velkor
