// The Safari helper's standard input: the request reader and the whole
// answer, run against a scripted Safari.
#include <cstddef>
#include <cstdint>
#include <string>

#include "browser_tabs/SafariAutomation.h"
#include "browser_tabs/SafariScriptedAutomation.h"
#include "safari_helper/SafariHelper.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(SafariHelperRequest) {
  using namespace velkor;
  std::string input(reinterpret_cast<const char*>(data), size);
  SafariModel model;
  model.windows.push_back({3, false, false, 0, {{"Mail", "https://mail.test/"}, {"Docs", "https://docs.test/"}}});
  SafariScriptedAutomation automation(model);
  const std::string answer = SafariHelper::respond(automation, input);
  auto response = SafariAutomationResponse::decode(answer);
  if (!response) __builtin_trap();  // the helper always answers a readable response
  if (auto request = SafariAutomationRequest::decode(input);
      request && request->isValid() && !response->isValid(*request))
    __builtin_trap();
  return 0;
}
