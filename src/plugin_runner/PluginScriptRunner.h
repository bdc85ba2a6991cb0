#pragma once
// One request of the plugin runner from start to answer: the request is
// checked, the script evaluated in a fresh JavaScript context, and the reply
// encoded. The program writes `reply` (when present) and exits with `status`.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct PluginRunnerOutcome {
  int status = 0;                    // 0 reply, 1 rejected request, 2 no reply
  std::optional<std::string> reply;  // compact JSON, no newline
};

struct PluginRunnerHooks {
  // Once the engine's context exists, before any script (the program caps
  // its memory there).
  std::function<void()> contextReady;
  // The request, read once the context exists (the program reads standard
  // input there); none: the `input` given.
  std::function<std::string()> readInput;
  // The outcome while the context still exists: the program answers and
  // exits there without tearing the engine down.
  std::function<void(const PluginRunnerOutcome&)> answer;
};

PluginRunnerOutcome runPluginRequest(std::string_view input, const PluginRunnerHooks& hooks = {});

}  // namespace velkor
