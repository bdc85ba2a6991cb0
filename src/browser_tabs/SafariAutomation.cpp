/*
 * Turns the Safari helper's requests and responses into JSON and back, and judges whether they
 * make sense. Decoding checks only the shape of the data, while the two isValid methods check the
 * meaning, so received bytes need both steps in that order. A response can be judged only against
 * the request it answers, because a tab list and an activation are told apart by the requested
 * action. Both directions share the same tab reader and writer, which keeps their field names in
 * step.
 */
#include "browser_tabs/SafariAutomation.h"

#include "foundation/Json.h"
#include "foundation/Text.h"

namespace velkor {
namespace {

// AppleScript's text for an absent value; a tab whose title or address reads like this cannot be
// told from others by it.
constexpr std::string_view missingValue = "missing value";

Json candidateJson(const SafariTabCandidate& tab) {
  return Json{{"windowID", tab.windowID}, {"title", tab.title}, {"url", tab.url}};
}

std::optional<SafariTabCandidate> candidate(const Json& value) {
  if (!value.is_object()) return std::nullopt;
  auto window = json::readInt(value, "windowID");
  auto title = json::readString(value, "title");
  auto url = json::readString(value, "url");
  if (!window || !title || !url) return std::nullopt;
  return SafariTabCandidate{*window, *title, *url};
}

std::optional<Json> parse(std::string_view bytes, size_t limit) {
  auto parsed = json::parseStrict(bytes, JsonLimits{limit, 8});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return std::move(*parsed);
}

}  // namespace

// A list request must carry no tab. An activation must carry one with a positive window id and a
// usable title and address, and must not ask for a permission prompt.
bool SafariAutomationRequest::isValid() const {
  if (action == Action::list) return !tab.has_value();
  if (allowPrompt || !tab || tab->windowID < 1) return false;
  auto named = [](const std::string& text) {
    return !text.empty() && text != missingValue && text.size() <= SafariAutomationResponse::maxText;
  };
  return named(tab->title) && named(tab->url);
}

// The strict handler makes dump throw on text that is not valid UTF-8 instead of quietly altering
// it, so callers need valid strings in the tab.
std::string SafariAutomationRequest::encode() const {
  Json out{{"action", action == Action::list ? "list" : "activate"}, {"allowPrompt", allowPrompt}};
  if (tab) out["tab"] = candidateJson(*tab);
  return out.dump(-1, ' ', false, Json::error_handler_t::strict);
}

std::optional<SafariAutomationRequest> SafariAutomationRequest::decode(std::string_view bytes) {
  auto object = parse(bytes, maxBytes);
  if (!object) return std::nullopt;
  auto action = json::readString(*object, "action");
  auto allowPrompt = json::readBool(*object, "allowPrompt");
  if (!action || !allowPrompt || (*action != "list" && *action != "activate")) return std::nullopt;
  SafariAutomationRequest request;
  request.action = *action == "list" ? Action::list : Action::activate;
  request.allowPrompt = *allowPrompt;
  // Leaving out "tab" is fine, but a present one that is malformed, even null, refuses the whole
  // request.
  if (auto it = object->find("tab"); it != object->end()) {
    auto tab = candidate(*it);
    if (!tab) return std::nullopt;
    request.tab = std::move(*tab);
  }
  return request;
}

bool SafariAutomationResponse::isValid(const SafariAutomationRequest& request) const {
  // An error excludes everything else: a response with error text plus a tab list, or with
  // activated true, is invalid for either action.
  if (error) return !error->empty() && error->size() <= maxError && !tabs && !activated;
  if (request.action == SafariAutomationRequest::Action::list) {
    if (!tabs || activated || tabs->size() > maxTabs) return false;
    for (const auto& tab : *tabs)
      if (tab.windowID < 1 || tab.title.size() > maxText || tab.url.size() > maxText) return false;
    return true;
  }
  return activated && !tabs;
}

// "activated" is written every time because decode requires it. "tabs" appears only when set, so
// an empty list stays distinct from no list.
std::string SafariAutomationResponse::encode() const {
  Json out{{"activated", activated}};
  if (tabs) {
    Json list = Json::array();
    for (const auto& tab : *tabs) list.push_back(candidateJson(tab));
    out["tabs"] = std::move(list);
  }
  if (error) out["error"] = *error;
  return out.dump(-1, ' ', false, Json::error_handler_t::strict);
}

std::optional<SafariAutomationResponse> SafariAutomationResponse::decode(std::string_view bytes) {
  auto object = parse(bytes, maxBytes);
  if (!object) return std::nullopt;
  auto activated = json::readBool(*object, "activated");
  if (!activated) return std::nullopt;
  SafariAutomationResponse response;
  response.activated = *activated;
  if (auto it = object->find("tabs"); it != object->end()) {
    if (!it->is_array()) return std::nullopt;
    std::vector<SafariTabCandidate> tabs;
    for (const auto& element : *it) {
      auto tab = candidate(element);
      if (!tab) return std::nullopt;
      tabs.push_back(std::move(*tab));
    }
    response.tabs = std::move(tabs);
  }
  if (auto it = object->find("error"); it != object->end()) {
    auto text = json::asString(*it);
    if (!text) return std::nullopt;
    response.error = std::move(*text);
  }
  return response;
}

SafariAutomationResponse SafariAutomationResponse::failure(std::string_view text) {
  SafariAutomationResponse response;
  response.error = SafariAutomationText::clampError(text);
  return response;
}

namespace SafariAutomationText {

std::string clampError(std::string_view text, size_t maxBytes) {
  std::string repaired = Text::isValidUtf8(text) ? std::string(text) : Text::repairUtf8(text);
  if (repaired.size() > maxBytes) {
    // The cut moves left while it stands on a continuation byte. With maxBytes 4 and "abcé" (5
    // bytes), byte 4 is the second half of "é", so the cut falls to 3 and "abc" remains.
    size_t cut = maxBytes;
    // Back up to the start of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(repaired[cut]) & 0xC0) == 0x80) --cut;
    repaired.resize(cut);
  }
  if (repaired.empty()) repaired = "Check Automation permission in System Settings.";
  return repaired;
}

}  // namespace SafariAutomationText
}  // namespace velkor
