#include "safari_helper/SafariHelper.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>

#include "browser_tabs/BrowserAppleScript.h"
#include "browser_tabs/SafariAutomation.h"
#include "browser_tabs/SafariScriptedAutomation.h"
#include "browser_tabs/SafariTabChooser.h"
#include "foundation/Files.h"
#include "foundation/Text.h"

namespace velkor::SafariHelper {
namespace {

constexpr const char* invalidRequest = "Invalid request.";
constexpr const char* noPermission = "Safari Automation permission is unavailable. Load Safari tabs again in Settings.";
constexpr const char* noTab = "The selected tab is unavailable.";
constexpr const char* unreadable = "Safari returned an unreadable tab list.";
constexpr const char* tooMany = "Too many tabs to load.";

std::string encoded(const SafariAutomationResponse& response) {
  std::string out = response.encode();
  if (out.size() > limit) return SafariAutomationResponse::failure(tooMany).encode();
  return out;
}

// The first 1000 characters of the script's message, then held to the
// response's own limits.
SafariAutomationResponse scriptFailure(const BrowserAutomationError& error) {
  return SafariAutomationResponse::failure(
      Text::graphemePrefix(Text::isValidUtf8(error.message) ? error.message : Text::repairUtf8(error.message), 1000));
}

}  // namespace

std::string respond(Automation& automation, const std::optional<std::string>& input) {
  if (!input || input->empty() || input->size() > SafariAutomationRequest::maxBytes)
    return encoded(SafariAutomationResponse::failure(invalidRequest));
  auto request = SafariAutomationRequest::decode(*input);
  if (!request || !request->isValid()) return encoded(SafariAutomationResponse::failure(invalidRequest));
  if (!automation.mayAutomate("com.apple.Safari", request->allowPrompt))
    return encoded(SafariAutomationResponse::failure(noPermission));

  if (request->action == SafariAutomationRequest::Action::activate) {
    if (!request->tab) return encoded(SafariAutomationResponse::failure(noTab));
    auto ran = BrowserAppleScript::run(automation, SafariAppleScript::activate,
                                       SafariTabChooser::activationArguments(*request->tab));
    if (!ran) return encoded(scriptFailure(ran.error()));
    SafariAutomationResponse done;
    done.activated = true;
    return encoded(done);
  }
  auto ran = BrowserAppleScript::run(automation, SafariAppleScript::list);
  if (!ran) return encoded(scriptFailure(ran.error()));
  auto tabs = SafariTabSelection::parse(*ran);
  if (!tabs) return encoded(SafariAutomationResponse::failure(unreadable));
  size_t total = 0;
  for (const auto& tab : *tabs) total += tab.title.size() + tab.url.size();
  if (total > maxTextTotal) return encoded(SafariAutomationResponse::failure(tooMany));
  SafariAutomationResponse listed;
  listed.tabs = std::move(*tabs);
  return encoded(listed);
}

std::unique_ptr<Automation> automationFromEnvironment() {
  const char* path = std::getenv("VELKOR_SIM_AUTOMATION");
  if (path && *path) {
    if (auto text = FileSystem::readFile(path, 16 * 1024 * 1024)) {
      auto parsed = json::parseStrict(*text, JsonLimits{16 * 1024 * 1024, 16});
      if (parsed) {
        if (auto model = SafariModel::fromJson(*parsed)) return std::make_unique<SafariScriptedAutomation>(*model);
      }
    }
  }
  return std::make_unique<UnavailableAutomation>();
}

std::optional<std::string> readStandardInput(size_t maxBytes) {
  std::string data;
  char buffer[65536];
  while (data.size() <= maxBytes) {
    ssize_t n = ::read(STDIN_FILENO, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

}  // namespace velkor::SafariHelper
