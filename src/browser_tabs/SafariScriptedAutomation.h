#pragma once
// The automation service with a scripted Safari in place of the real one: a
// browser model (read from JSON) on which the list and activation scripts run
// with the scripts' own rules and error texts. The service on a desktop that
// has no script automation at all is `UnavailableAutomation`.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Json.h"
#include "platform/Automation.h"

namespace velkor {

struct SafariModel {
  struct Tab {
    std::string title;
    std::string url;
  };
  struct Window {
    int64_t id = 0;
    bool miniaturized = false;
    bool staysMiniaturized = false;
    size_t current = 0;
    std::vector<Tab> tabs;
  };
  bool running = true;
  bool permitted = true;
  std::vector<Window> windows;
  bool frontmost = false;

  // {"running", "permitted", "windows": [{"id", "miniaturized",
  // "staysMiniaturized", "current", "tabs": [{"title", "url"}]}]}
  static std::optional<SafariModel> fromJson(const Json& value);
};

class SafariScriptedAutomation final : public Automation {
 public:
  explicit SafariScriptedAutomation(SafariModel model) : model_(std::move(model)) {}
  bool available() const override { return true; }
  std::string unavailableReason() const override { return {}; }
  Result<std::string, AutomationError> run(const std::string& source) override { return runHandler(source, {}); }
  Result<std::string, AutomationError> runHandler(const std::string& source,
                                                  const std::vector<std::string>& arguments) override;
  bool mayAutomate(const std::string& bundleIdentifier, bool prompt) override;

  const SafariModel& model() const { return model_; }
  std::vector<bool> prompts;  // the prompt flag of every permission check

 private:
  SafariModel model_;
};

class UnavailableAutomation final : public Automation {
 public:
  static constexpr const char* reason = "Script automation is not available on this desktop.";
  bool available() const override { return false; }
  std::string unavailableReason() const override { return reason; }
  Result<std::string, AutomationError> run(const std::string&) override { return refuse(); }
  Result<std::string, AutomationError> runHandler(const std::string&, const std::vector<std::string>&) override {
    return refuse();
  }
  bool mayAutomate(const std::string&, bool) override { return false; }

 private:
  static Result<std::string, AutomationError> refuse() {
    return fail(AutomationError{AutomationError::Kind::unavailable, reason, 0});
  }
};

}  // namespace velkor
