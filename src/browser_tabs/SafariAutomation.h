#pragma once
// What passes between the application and the Safari helper: one JSON request
// on the helper's standard input and one JSON response on its standard output.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

struct SafariTabCandidate {
  int64_t windowID = 0;
  std::string title;
  std::string url;
  friend bool operator==(const SafariTabCandidate&, const SafariTabCandidate&) = default;
};

struct SafariAutomationRequest {
  enum class Action { list, activate };
  static constexpr size_t maxBytes = 131'072;
  Action action = Action::list;
  std::optional<SafariTabCandidate> tab;
  bool allowPrompt = false;

  bool isValid() const;
  std::string encode() const;
  static std::optional<SafariAutomationRequest> decode(std::string_view bytes);
};

struct SafariAutomationResponse {
  static constexpr size_t maxBytes = 4'194'304;
  static constexpr size_t maxTabs = 10'000;
  static constexpr size_t maxText = 32'768;
  static constexpr size_t maxError = 4'096;
  std::optional<std::vector<SafariTabCandidate>> tabs;
  bool activated = false;
  std::optional<std::string> error;

  bool isValid(const SafariAutomationRequest& request) const;
  std::string encode() const;
  static std::optional<SafariAutomationResponse> decode(std::string_view bytes);
  // An error response whose text is 1 to 4,096 bytes of valid UTF-8, whatever
  // text it was given, so that the client never mistakes it for garbage.
  static SafariAutomationResponse failure(std::string_view text);
};

namespace SafariAutomationText {
// Cut at a character boundary to at most `maxBytes`, invalid sequences
// replaced; never empty.
std::string clampError(std::string_view text, size_t maxBytes = SafariAutomationResponse::maxError);
}  // namespace SafariAutomationText

}  // namespace velkor
