#pragma once
// Runs one browser script's run handler with string arguments through the
// automation service. Every failure becomes one sentence for the user.
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "foundation/Result.h"
#include "platform/Automation.h"

namespace velkor {

struct BrowserAutomationError {
  std::string message;
  friend bool operator==(const BrowserAutomationError&, const BrowserAutomationError&) = default;
};

namespace BrowserAppleScript {
inline constexpr const char* prepareFailed = "Couldn\u2019t prepare the browser request.";
inline constexpr const char* checkPermission = "Check Automation permission in System Settings.";
// The handler's result: the service hands it over as JSON text (lists as
// arrays, texts as strings); anything else reads as one string.
Result<Json, BrowserAutomationError> run(Automation& automation, const std::string& source,
                                         const std::vector<std::string>& arguments = {});
}  // namespace BrowserAppleScript

}  // namespace velkor
