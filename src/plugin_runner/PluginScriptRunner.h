#pragma once
// One request of the plugin runner from start to answer: the request is
// checked, the script evaluated in a fresh JavaScript context, and the reply
// encoded. The program writes `reply` (when present) and exits with `status`.
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct PluginRunnerOutcome {
  int status = 0;                    // 0 reply, 1 rejected request, 2 no reply
  std::optional<std::string> reply;  // compact JSON, no newline
};

PluginRunnerOutcome runPluginRequest(std::string_view input);

}  // namespace velkor
