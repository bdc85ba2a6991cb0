#pragma once
// One Safari request in, one response out: checks the request, asks for the
// automation permission, runs the list or activation script and answers.
// Every failure is an "error" response.
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/Automation.h"

namespace velkor::SafariHelper {

inline constexpr size_t limit = 4'194'304;
inline constexpr size_t maxTextTotal = 2'097'152;

// `input` is none when standard input could not be read.
std::string respond(Automation& automation, const std::optional<std::string>& input);

// The program's automation: the scripted Safari named by
// VELKOR_SIM_AUTOMATION (a JSON model file) in tests; otherwise the
// unavailable service, as every Linux desktop has no script automation.
std::unique_ptr<Automation> automationFromEnvironment();

// Standard input to its end, at most `maxBytes` + 1 bytes; none on error.
std::optional<std::string> readStandardInput(size_t maxBytes);

}  // namespace velkor::SafariHelper
