#include "window_commands/WindowCommandProtocol.h"

#include <algorithm>

namespace velkor::WindowCommandProtocol {
namespace {

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// A UUID in standard form, letters in any case.
std::optional<Uuid> uuidMember(const Json& object, const char* key) {
  auto text = json::readString(object, key);
  if (!text) return std::nullopt;
  auto uuid = Uuid::parse(*text);
  if (!uuid || lowered(*text) != lowered(uuid->text())) return std::nullopt;
  return uuid;
}

bool keysAre(const Json& object, std::initializer_list<const char*> keys) {
  if (object.size() != keys.size()) return false;
  return std::all_of(keys.begin(), keys.end(), [&](const char* key) { return object.contains(key); });
}

}  // namespace

std::optional<WindowCommandRequest> parse(const Json& object) {
  if (!object.is_object() || object.empty()) return std::nullopt;
  auto command = json::readString(object, "command");
  if (!command) return std::nullopt;
  if (*command == "list") {
    if (keysAre(object, {"command"})) return WindowCommandList{};
    if (keysAre(object, {"command", "cursor"})) {
      if (auto cursor = uuidMember(object, "cursor")) return WindowCommandListPage{*cursor};
    }
    return std::nullopt;
  }
  if (*command == "focus" && keysAre(object, {"command", "id"})) {
    if (auto token = uuidMember(object, "id")) return WindowCommandFocus{*token};
  }
  return std::nullopt;
}

std::string firstScalars(std::string_view text, size_t n) {
  size_t at = 0, count = 0;
  while (at < text.size() && count < n) {
    unsigned char lead = static_cast<unsigned char>(text[at]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    at = std::min(text.size(), at + length);
    ++count;
  }
  return std::string(text.substr(0, at));
}

Json encode(const WindowCommandWindowEntry& entry) {
  Json object = {{"id", entry.token.text()},
                 {"app", firstScalars(entry.app && !entry.app->empty() ? *entry.app : "Application", 128)},
                 {"bundleIdentifier", nullptr},
                 {"processIdentifier", entry.processIdentifier},
                 {"windowIdentifier", nullptr},
                 {"title", firstScalars(entry.title, 256)},
                 {"minimized", nullptr},
                 {"hidden", entry.hidden},
                 {"otherDesktop", entry.otherDesktop}};
  if (entry.bundleIdentifier) object["bundleIdentifier"] = firstScalars(*entry.bundleIdentifier, 200);
  if (entry.windowIdentifier) object["windowIdentifier"] = *entry.windowIdentifier;
  if (entry.minimized) object["minimized"] = *entry.minimized;
  return object;
}

Json encode(const WindowCommandListReply& reply) {
  Json windows = Json::array();
  for (const auto& entry : reply.windows) windows.push_back(encode(entry));
  return {{"windows", std::move(windows)},
          {"unavailable", reply.unavailable},
          {"truncated", reply.truncated},
          {"nextCursor", reply.nextCursor ? Json(reply.nextCursor->text()) : Json(nullptr)}};
}

Json focusedReply() { return {{"status", "focused"}}; }

Json errorReply(std::string_view text) { return {{"error", std::string(text)}}; }

}  // namespace velkor::WindowCommandProtocol
