/*
 * Answers script runs from a table keyed by the exact source text. Both run methods record the
 * call before the shared lookup, so a run that fails is recorded too.
 */
#include "platform/sim/SimAutomation.h"

namespace velkor {

Result<std::string, AutomationError> SimAutomation::answer(const std::string& source) {
  // Availability is tested first, so an unavailable service gives its reason even for a source
  // that has an answer.
  if (!available_) return fail(AutomationError{AutomationError::Kind::unavailable, reason_, 0});
  auto it = answers_.find(source);
  if (it == answers_.end())
    return fail(AutomationError{AutomationError::Kind::execution, "No answer is scripted for this source.", -2700});
  return it->second;
}

Result<std::string, AutomationError> SimAutomation::run(const std::string& source) {
  runs_.push_back({source, {}});
  return answer(source);
}

Result<std::string, AutomationError> SimAutomation::runHandler(const std::string& source,
                                                               const std::vector<std::string>& arguments) {
  runs_.push_back({source, arguments});
  return answer(source);
}

bool SimAutomation::mayAutomate(const std::string& bundleIdentifier, bool) {
  return available_ && permitted_.count(bundleIdentifier) > 0;
}

void SimAutomation::setAnswer(const std::string& source, Result<std::string, AutomationError> answer) {
  // Setting a source again replaces its earlier answer; a plain insert would keep the old one.
  answers_.insert_or_assign(source, std::move(answer));
}

}  // namespace velkor
