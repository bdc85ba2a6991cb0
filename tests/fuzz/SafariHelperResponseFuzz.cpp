// The Safari helper's answer as the application reads it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser_tabs/SafariAutomation.h"
#include "browser_tabs/SafariTabChooser.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(SafariHelperResponse) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto response = SafariAutomationResponse::decode(text)) {
    (void)response->isValid({SafariAutomationRequest::Action::list, std::nullopt, false});
    (void)response->isValid({SafariAutomationRequest::Action::activate, SafariTabCandidate{1, "t", "u"}, false});
    (void)SafariAutomationText::clampError(response->error.value_or(""));
  }
  // The list script's result, as the automation service hands it over.
  if (auto parsed = json::parseStrict(text); parsed) {
    if (auto tabs = SafariTabSelection::parse(*parsed)) {
      for (const auto& tab : *tabs) (void)SafariTabSelection::unique(tab, *tabs);
    }
  }
  return 0;
}
