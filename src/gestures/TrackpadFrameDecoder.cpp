#include "gestures/TrackpadFrameDecoder.h"

#include <cmath>
#include <cstdint>
#include <set>

#include "foundation/Json.h"

namespace velkor::TrackpadFrameDecoder {

namespace {

bool onlyKey(const Json& object, const char* key) { return object.size() == 1 && object.contains(key); }

bool isTrue(const Json& value) { return value.is_boolean() && value.get<bool>(); }

std::optional<int64_t> identifier(const Json& value) {
  auto number = json::asDouble(value);
  if (!number || !std::isfinite(*number)) return std::nullopt;
  // Range first: converting a double outside int32 is undefined.
  if (*number < static_cast<double>(INT32_MIN) || *number > static_cast<double>(INT32_MAX)) return std::nullopt;
  const auto whole = static_cast<int32_t>(*number);
  if (static_cast<double>(whole) != *number) return std::nullopt;
  return whole;
}

std::optional<double> coordinate(const Json& value) {
  auto number = json::asDouble(value);
  if (!number || !std::isfinite(*number) || *number < 0 || *number > 1) return std::nullopt;
  return number;
}

}  // namespace

std::optional<TrackpadInputMessage> decode(std::string_view line) {
  if (line.empty() || line.size() > maxLineBytes) return std::nullopt;
  auto parsed = json::parseStrict(line);
  if (!parsed || !parsed.value().is_object()) return std::nullopt;
  const Json& object = parsed.value();
  if (onlyKey(object, "ready")) {
    if (!isTrue(object.at("ready"))) return std::nullopt;
    return trackpad_message::Ready{};
  }
  if (onlyKey(object, "invalid")) {
    if (!isTrue(object.at("invalid"))) return std::nullopt;
    return trackpad_message::Invalid{};
  }
  if (!onlyKey(object, "contacts")) return std::nullopt;
  const Json& list = object.at("contacts");
  if (!list.is_array() || list.size() > maxContacts) return std::nullopt;
  trackpad_message::Frame frame;
  std::set<int64_t> seen;
  for (const Json& entry : list) {
    if (!entry.is_object() || entry.size() != 3 || !entry.contains("id") || !entry.contains("x") ||
        !entry.contains("y"))
      return std::nullopt;
    auto id = identifier(entry.at("id"));
    auto x = coordinate(entry.at("x"));
    auto y = coordinate(entry.at("y"));
    if (!id || !x || !y || !seen.insert(*id).second) return std::nullopt;
    frame.contacts.push_back(TrackpadContact{*id, *x, *y, false});
  }
  return frame;
}

}  // namespace velkor::TrackpadFrameDecoder
