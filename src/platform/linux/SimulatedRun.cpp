#include "platform/linux/SimulatedRun.h"

#include <cstdlib>

namespace velkor::SimulatedRun {

namespace {
constexpr std::string_view prefix = "sim-";
}

std::string name(int32_t pid) { return std::string(prefix) + std::to_string(pid); }

bool validName(std::string_view name) {
  if (name.size() <= prefix.size() || name.size() > prefix.size() + 10 || name.substr(0, prefix.size()) != prefix)
    return false;
  const std::string_view number = name.substr(prefix.size());
  if (number.front() == '0') return false;
  for (char c : number)
    if (c < '0' || c > '9') return false;
  return true;
}

std::optional<std::string> fromEnvironment() {
  const char* value = std::getenv(variable);
  if (!value || !*value) return std::nullopt;
  return std::string(value);
}

}  // namespace velkor::SimulatedRun
