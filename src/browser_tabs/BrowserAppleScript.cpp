#include "browser_tabs/BrowserAppleScript.h"

namespace velkor::BrowserAppleScript {

Result<Json, BrowserAutomationError> run(Automation& automation, const std::string& source,
                                         const std::vector<std::string>& arguments) {
  auto result = automation.runHandler(source, arguments);
  if (!result) {
    const AutomationError& error = result.error();
    if (error.kind == AutomationError::Kind::compile && error.message.empty())
      return fail(BrowserAutomationError{prepareFailed});
    return fail(BrowserAutomationError{error.message.empty() ? std::string(checkPermission) : error.message});
  }
  auto parsed = json::parseStrict(*result);
  if (parsed && (parsed->is_array() || parsed->is_string())) return std::move(*parsed);
  return Json(*result);
}

}  // namespace velkor::BrowserAppleScript
