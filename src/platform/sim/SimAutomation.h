#pragma once
// Scripted automation: answers are set up by the test per script source; every
// run is recorded. Unavailable by default, as on a desktop without the service.
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/Automation.h"

namespace velkor {

class SimAutomation final : public Automation {
 public:
  explicit SimAutomation(bool available = false, std::string unavailableReason = "Automation is not available here.")
      : available_(available), reason_(std::move(unavailableReason)) {}

  bool available() const override { return available_; }
  std::string unavailableReason() const override { return available_ ? std::string() : reason_; }
  Result<std::string, AutomationError> run(const std::string& source) override;
  Result<std::string, AutomationError> runHandler(const std::string& source,
                                                  const std::vector<std::string>& arguments) override;
  bool mayAutomate(const std::string& bundleIdentifier, bool prompt) override;

  void setAnswer(const std::string& source, Result<std::string, AutomationError> answer);
  struct Run {
    std::string source;
    std::vector<std::string> arguments;
  };
  const std::vector<Run>& runs() const { return runs_; }

 private:
  Result<std::string, AutomationError> answer(const std::string& source);
  bool available_;
  std::string reason_;
  std::map<std::string, Result<std::string, AutomationError>> answers_;
  std::set<std::string> permitted_;
  std::vector<Run> runs_;
};

}  // namespace velkor
