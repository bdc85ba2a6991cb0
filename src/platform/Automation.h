#pragma once
// Running scripts against other applications through the desktop's scripting
// service. Where there is none (X11), available() is false and every run fails
// with `unavailable` and the reason.
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkor {

struct AutomationError {
  enum class Kind { unavailable, notPermitted, compile, execution, timedOut } kind{};
  std::string message;
  int code = 0;  // the script error number where there is one
};

class Automation {
 public:
  virtual ~Automation() = default;
  virtual bool available() const = 0;
  // Why automation cannot run here; empty when available.
  virtual std::string unavailableReason() const = 0;
  // Runs the source; the result is the script's value as text.
  virtual Result<std::string, AutomationError> run(const std::string& source) = 0;
  // Calls the script's run handler with string arguments.
  virtual Result<std::string, AutomationError> runHandler(const std::string& source,
                                                          const std::vector<std::string>& arguments) = 0;
  // Whether this process may send events to the application (asking once when
  // `prompt`); false when automation is unavailable.
  virtual bool mayAutomate(const std::string& bundleIdentifier, bool prompt) = 0;
};

}  // namespace velkor
