#include "plugin_runner/PluginRequest.h"

#include <cmath>
#include <set>

namespace velkor {

namespace {

bool isJSONBoolean(const Json& object, const char* key) {
  auto it = object.find(key);
  return it != object.end() && it->is_boolean();
}

bool isOptionalIdentifier(const Json& object, const char* key, double maximum) {
  auto it = object.find(key);
  if (it == object.end() || it->is_null()) return true;
  if (!it->is_number()) return false;  // booleans are not numbers here
  const double value = it->get<double>();
  return std::isfinite(value) && value >= 1 && value <= maximum && std::floor(value) == value;
}

bool isText(const Json& object, const char* key, bool nullable) {
  auto it = object.find(key);
  if (it == object.end()) return false;
  if (it->is_null()) return nullable;
  return it->is_string() && it->get_ref<const std::string&>().size() <= PluginRunnerLimits::selectionTextBytes;
}

}  // namespace

std::optional<Json> checkedPluginSelection(const Json& selection) {
  if (!selection.is_object()) return std::nullopt;
  static const std::set<std::string> required = {"appName",     "bundleIdentifier", "windowTitle",
                                                 "isMinimized", "isHidden",         "hasWindow"};
  static const std::set<std::string> optional = {"processIdentifier", "windowIdentifier"};
  for (const auto& key : required)
    if (!selection.contains(key)) return std::nullopt;
  for (const auto& [key, value] : selection.items())
    if (!required.contains(key) && !optional.contains(key)) return std::nullopt;
  if (!isText(selection, "appName", false) || !isText(selection, "bundleIdentifier", true) ||
      !isText(selection, "windowTitle", true))
    return std::nullopt;
  if (!selection["isMinimized"].is_null() && !isJSONBoolean(selection, "isMinimized")) return std::nullopt;
  if (!isOptionalIdentifier(selection, "processIdentifier", 2'147'483'647.0) ||
      !isOptionalIdentifier(selection, "windowIdentifier", 4'294'967'295.0))
    return std::nullopt;
  if (!isJSONBoolean(selection, "isHidden") || !isJSONBoolean(selection, "hasWindow")) return std::nullopt;
  Json checked = selection;
  for (const auto& key : optional)
    if (!checked.contains(key)) checked[key] = nullptr;
  return checked;
}

Result<PluginRequest, PluginRequestRejection> parsePluginRequest(std::string_view input) {
  auto invalid = [] { return fail(PluginRequestRejection::invalidRequest); };
  if (input.size() > PluginRunnerLimits::requestBytes) return invalid();
  JsonLimits limits;
  limits.maxBytes = PluginRunnerLimits::requestBytes;
  auto parsed = json::parseStrict(input, limits);
  if (!parsed || !parsed->is_object() || parsed->empty()) return invalid();
  const Json& object = *parsed;
  auto mode = json::readString(object, "mode");
  auto script = json::readString(object, "script");
  if (!mode || (*mode != "inspect" && *mode != "run")) return invalid();
  if (!script || script->size() > PluginRunnerLimits::scriptBytes) return invalid();
  PluginRequest request;
  request.mode = *mode == "run" ? PluginRequest::Mode::run : PluginRequest::Mode::inspect;
  request.script = std::move(*script);
  request.selection = nullptr;
  if (request.mode == PluginRequest::Mode::run) {
    auto it = object.find("selection");
    if (it != object.end() && !it->is_null()) {
      auto checked = checkedPluginSelection(*it);
      if (!checked) return fail(PluginRequestRejection::invalidSelection);
      request.selection = std::move(*checked);
    }
  }
  return request;
}

}  // namespace velkor
