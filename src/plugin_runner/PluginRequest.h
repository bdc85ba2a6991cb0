#pragma once
// The request the plugin runner reads from standard input: its limits and the
// checks of the selected window's description, before any script runs.
#include <cstddef>
#include <string>
#include <string_view>

#include "foundation/Json.h"
#include "foundation/Result.h"

namespace velkor {

namespace PluginRunnerText {
inline constexpr const char* invalidRequest = "Invalid plugin request.";
inline constexpr const char* invalidSelection = "Invalid selected window context.";
inline constexpr const char* tooManyActions = "Plugin requested too many or oversized actions.";
inline constexpr const char* noRunFunction = "Plugin has no run() function.";
inline constexpr const char* featureNotJSON = "Feature definition must contain JSON-compatible values.";
inline constexpr const char* javascriptError = "JavaScript error";
}  // namespace PluginRunnerText

namespace PluginRunnerLimits {
inline constexpr std::size_t requestBytes = 1'048'576;
inline constexpr std::size_t replyBytes = 1'048'576;
inline constexpr std::size_t scriptBytes = 524'288;
inline constexpr std::size_t selectionTextBytes = 8'192;
inline constexpr std::size_t actionCount = 64;
inline constexpr std::size_t actionValueBytes = 4'096;
}  // namespace PluginRunnerLimits

struct PluginRequest {
  enum class Mode { inspect, run };
  Mode mode = Mode::inspect;
  std::string script;
  // Mode run: null, or the checked selection object with all eight members.
  Json selection;
};

enum class PluginRequestRejection {
  invalidRequest,    // status 1
  invalidSelection,  // status 0, before the script is evaluated
};

// Checks one request as read from standard input (at most requestBytes).
Result<PluginRequest, PluginRequestRejection> parsePluginRequest(std::string_view input);

// A checked selection, or none when it breaks a rule; missing identifiers
// are added as null.
std::optional<Json> checkedPluginSelection(const Json& selection);

}  // namespace velkor
