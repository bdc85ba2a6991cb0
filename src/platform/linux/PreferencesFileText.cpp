#include "platform/linux/PreferencesFileText.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

#include "foundation/Base64.h"
#include "foundation/Json.h"

namespace velkor {
namespace {

using Json = nlohmann::json;
using Values = std::map<std::string, PreferenceValue>;

constexpr int kMaxDepth = 64;
// A settings file is a few kilobytes; anything this large is not one, and
// reading it whole would hold its size in memory many times over. Writes keep
// to the same limit, so nothing is written that the next start would refuse.
constexpr std::size_t kMaxFileBytes = preferencesFileLimit;

// Editors on some systems begin UTF-8 files with a byte-order mark.
std::string_view withoutByteOrderMark(std::string_view text) {
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  return text;
}

// ---- Typed JSON ----

Json encodeValue(const PreferenceValue& value);

Json encodeObject(const PreferenceValue::Dictionary& dictionary) {
  Json object = Json::object();
  bool needsWrap = false;
  for (const auto& [key, element] : dictionary) {
    if (!key.empty() && key.front() == '$') needsWrap = true;
    object[key] = encodeValue(element);
  }
  if (!needsWrap) return object;
  return Json{{"$dict", std::move(object)}};
}

Json encodeValue(const PreferenceValue& value) {
  return std::visit(
      [](const auto& v) -> Json {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, int64_t> || std::is_same_v<T, std::string>) {
          return Json(v);
        } else if constexpr (std::is_same_v<T, double>) {
          if (std::isnan(v)) return Json{{"$double", "nan"}};
          if (std::isinf(v)) return Json{{"$double", v > 0 ? "inf" : "-inf"}};
          return Json(v);
        } else if constexpr (std::is_same_v<T, PreferenceValue::Data>) {
          return Json{{"$data", Base64::encode(std::string_view(reinterpret_cast<const char*>(v.data()), v.size()))}};
        } else if constexpr (std::is_same_v<T, PreferenceValue::Array>) {
          Json array = Json::array();
          for (const auto& element : v) array.push_back(encodeValue(element));
          return array;
        } else {
          return encodeObject(v);
        }
      },
      value.storage());
}

std::optional<PreferenceValue> decodeValue(const Json& json, int depth);

std::optional<PreferenceValue::Dictionary> decodeMembers(const Json& object, int depth) {
  PreferenceValue::Dictionary out;
  for (auto it = object.begin(); it != object.end(); ++it) {
    auto element = decodeValue(it.value(), depth + 1);
    if (!element) return std::nullopt;
    out.emplace(it.key(), std::move(*element));
  }
  return out;
}

std::optional<PreferenceValue> decodeValue(const Json& json, int depth) {
  if (depth > kMaxDepth) return std::nullopt;
  switch (json.type()) {
    case Json::value_t::boolean: return PreferenceValue(json.get<bool>());
    case Json::value_t::number_integer: return PreferenceValue(json.get<int64_t>());
    case Json::value_t::number_unsigned: {
      uint64_t u = json.get<uint64_t>();
      if (u > static_cast<uint64_t>(INT64_MAX)) return std::nullopt;
      return PreferenceValue(static_cast<int64_t>(u));
    }
    case Json::value_t::number_float: return PreferenceValue(json.get<double>());
    case Json::value_t::string: return PreferenceValue(json.get<std::string>());
    case Json::value_t::array: {
      PreferenceValue::Array out;
      out.reserve(json.size());
      for (const auto& element : json) {
        auto decoded = decodeValue(element, depth + 1);
        if (!decoded) return std::nullopt;
        out.push_back(std::move(*decoded));
      }
      return PreferenceValue(std::move(out));
    }
    case Json::value_t::object: {
      bool marked = false;
      for (auto it = json.begin(); it != json.end(); ++it)
        if (!it.key().empty() && it.key().front() == '$') marked = true;
      if (!marked) {
        auto members = decodeMembers(json, depth);
        if (!members) return std::nullopt;
        return PreferenceValue(std::move(*members));
      }
      // Markers stand alone; anything else was not written by this store.
      if (json.size() != 1) return std::nullopt;
      auto only = json.begin();
      const std::string& key = only.key();
      const Json& inner = only.value();
      if (key == "$data" && inner.is_string()) {
        auto data = Base64::decode(inner.get_ref<const std::string&>());
        if (!data) return std::nullopt;
        return PreferenceValue(PreferenceValue::Data(data->begin(), data->end()));
      }
      if (key == "$double" && inner.is_string()) {
        const auto& text = inner.get_ref<const std::string&>();
        if (text == "nan") return PreferenceValue(std::nan(""));
        if (text == "inf") return PreferenceValue(HUGE_VAL);
        if (text == "-inf") return PreferenceValue(-HUGE_VAL);
        return std::nullopt;
      }
      if (key == "$dict" && inner.is_object()) {
        auto members = decodeMembers(inner, depth);
        if (!members) return std::nullopt;
        return PreferenceValue(std::move(*members));
      }
      return std::nullopt;
    }
    default: return std::nullopt;  // null, binary
  }
}

// ---- Tolerant top level ----

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void skipSpace(std::string_view text, size_t& i) {
  while (i < text.size() && isSpace(text[i])) ++i;
}

// A string token from its opening quote; false when it never closes.
bool skipString(std::string_view text, size_t& i) {
  for (++i; i < text.size(); ++i) {
    if (text[i] == '\\')
      ++i;
    else if (text[i] == '"')
      return ++i, true;
  }
  return false;
}

// One value's text at depth 0: a string, a container (brackets balanced
// outside strings) or a scalar up to the next separator.
bool skipValue(std::string_view text, size_t& i) {
  if (i >= text.size()) return false;
  if (text[i] == '"') return skipString(text, i);
  if (text[i] == '{' || text[i] == '[') {
    int depth = 0;
    while (i < text.size()) {
      char c = text[i];
      if (c == '"') {
        if (!skipString(text, i)) return false;
        continue;
      }
      if (c == '{' || c == '[') ++depth;
      if (c == '}' || c == ']') --depth;
      ++i;
      if (depth == 0) return true;
      if (depth > kMaxDepth) return false;
    }
    return false;
  }
  size_t start = i;
  while (i < text.size() && text[i] != ',' && text[i] != '}' && !isSpace(text[i])) ++i;
  return i > start;
}

struct TextMember {
  std::string_view key;    // the string token, quotes included
  std::string_view value;  // the value's text
};

// The members of the top-level object as text; none when the text is not an
// object, so that nothing of it can be trusted.
std::optional<std::vector<TextMember>> splitMembers(std::string_view text) {
  std::vector<TextMember> out;
  size_t i = 0;
  skipSpace(text, i);
  if (i >= text.size() || text[i] != '{') return std::nullopt;
  ++i;
  skipSpace(text, i);
  if (i < text.size() && text[i] == '}') {
    ++i;
  } else {
    for (;;) {
      skipSpace(text, i);
      if (i >= text.size() || text[i] != '"') return std::nullopt;
      size_t keyStart = i;
      if (!skipString(text, i)) return std::nullopt;
      TextMember member{text.substr(keyStart, i - keyStart), {}};
      skipSpace(text, i);
      if (i >= text.size() || text[i] != ':') return std::nullopt;
      ++i;
      skipSpace(text, i);
      size_t valueStart = i;
      if (!skipValue(text, i)) return std::nullopt;
      member.value = text.substr(valueStart, i - valueStart);
      out.push_back(member);
      skipSpace(text, i);
      if (i < text.size() && text[i] == ',') {
        ++i;
        continue;
      }
      if (i < text.size() && text[i] == '}') {
        ++i;
        break;
      }
      return std::nullopt;
    }
  }
  skipSpace(text, i);
  if (i != text.size()) return std::nullopt;
  return out;
}

}  // namespace

std::string PreferencesFileText::encode(const Values& values) {
  Json object = Json::object();
  for (const auto& [key, value] : values) object[key] = encodeValue(value);
  // Text that is not UTF-8 can't be spelled in JSON; it is stored repaired.
  return object.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

std::optional<Values> PreferencesFileText::decode(std::string_view text) {
  auto decoded = decodeReadable(text);
  if (!decoded || !decoded->unreadableKeys.empty()) return std::nullopt;
  return std::move(decoded->values);
}

std::optional<PreferencesFileText::Decoded> PreferencesFileText::decodeReadable(std::string_view text,
                                                                                const ValueCheck& check) {
  auto members = splitMembers(withoutByteOrderMark(text));
  if (!members) return std::nullopt;
  Decoded out;
  for (const TextMember& member : *members) {
    Json key = Json::parse(member.key.begin(), member.key.end(), nullptr, false);
    std::optional<PreferenceValue> value;
    if (!key.is_discarded() && key.is_string()) {
      // Nesting is bounded while parsing, so a value of a million brackets
      // costs nothing before it is refused.
      auto parsed = velkor::json::parseStrict(member.value, JsonLimits{kMaxFileBytes, kMaxDepth + 1});
      if (parsed) value = decodeValue(*parsed, 1);
      if (value && check && !check(key.get<std::string>(), *value)) value.reset();
    }
    if (!value) {
      std::string_view raw = member.key.substr(1, member.key.size() >= 2 ? member.key.size() - 2 : 0);
      out.unreadableKeys.push_back(Json(std::string(raw)).dump(-1, ' ', false, Json::error_handler_t::replace));
      Member kept{std::string(member.key), std::string(member.value), std::nullopt};
      if (!key.is_discarded() && key.is_string()) kept.name = key.get<std::string>();
      out.unreadable.push_back(std::move(kept));
      continue;
    }
    out.values.insert_or_assign(key.get<std::string>(), std::move(*value));
  }
  // A key given twice counts as its readable value.
  std::erase_if(out.unreadable, [&](const Member& m) { return m.name && out.values.count(*m.name); });
  return out;
}

namespace {

// Line and column (in characters) of byte `offset` of `text`, both from 1.
PreferencesFaultPlace placeAt(std::string_view text, size_t offset, std::string key = {}) {
  offset = std::min(offset, text.size());
  PreferencesFaultPlace place{1, 1, std::move(key)};
  for (size_t i = 0; i < offset; ++i) {
    if (text[i] == '\n') {
      ++place.line;
      place.column = 1;
    } else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      ++place.column;
    }
  }
  return place;
}

// The parser's position is the count of bytes it read, the one it stopped
// at included.
size_t stoppedAt(const JsonError& error) { return error.position > 0 ? error.position - 1 : 0; }

bool isNumberCharacter(char c) {
  return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E';
}

bool isJsonNumber(std::string_view token) {
  size_t i = 0;
  auto digits = [&] {
    const size_t from = i;
    while (i < token.size() && token[i] >= '0' && token[i] <= '9') ++i;
    return i > from;
  };
  if (i < token.size() && token[i] == '-') ++i;
  if (i < token.size() && token[i] == '0')
    ++i;
  else if (!digits())
    return false;
  if (i < token.size() && token[i] == '.' && (++i, !digits())) return false;
  if (i < token.size() && (token[i] == 'e' || token[i] == 'E')) {
    ++i;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    if (!digits()) return false;
  }
  return i == token.size();
}

// Where a whole token that opens a value (a string, number, literal, '{' or
// '[') ends at `last` begins; none when no such token ends there.
std::optional<size_t> valueTokenStart(std::string_view text, size_t last) {
  const char c = text[last];
  if (c == '{' || c == '[') return last;
  if (c == '"') {
    for (size_t j = last; j-- > 0;) {
      if (text[j] != '"') continue;
      size_t slashes = 0;
      while (j > slashes && text[j - 1 - slashes] == '\\') ++slashes;
      if (slashes % 2 == 0) return j;
    }
    return std::nullopt;
  }
  size_t start = last + 1;
  if (c >= '0' && c <= '9') {
    while (start > 0 && isNumberCharacter(text[start - 1])) --start;
    if (isJsonNumber(text.substr(start, last + 1 - start))) return start;
    return std::nullopt;
  }
  while (start > 0 && text[start - 1] >= 'a' && text[start - 1] <= 'z') --start;
  const std::string_view word = text.substr(start, last + 1 - start);
  if (word == "true" || word == "false" || word == "null") return start;
  return std::nullopt;
}

// Where a text the parser refused goes wrong. The parser reads a token whole
// before it finds that a ',' or ':' should have come before it: when the
// token it stopped on opens a value and follows a value or a key, the
// separator is missing just after that one.
size_t brokenAt(std::string_view text, const JsonError& error) {
  const size_t stop = stoppedAt(error);
  if (stop >= text.size()) return stop;
  const auto start = valueTokenStart(text, stop);
  if (!start) return stop;
  size_t before = *start;
  while (before > 0 && isSpace(text[before - 1])) --before;
  if (before == 0) return stop;
  const char previous = text[before - 1];
  if (previous == '{' || previous == '[' || previous == ',' || previous == ':') return stop;
  return before;
}

}  // namespace

std::optional<PreferencesFaultPlace> PreferencesFileText::faultPlace(std::string_view text, const ValueCheck& check,
                                                                     const std::vector<Member>& known) {
  text = withoutByteOrderMark(text);
  const JsonLimits limits{kMaxFileBytes, kMaxDepth + 1};
  auto members = splitMembers(text);
  if (!members) {
    auto parsed = velkor::json::parseStrict(text, limits);
    if (!parsed && parsed.error().kind == JsonErrorKind::syntax) return placeAt(text, brokenAt(text, parsed.error()));
    // Well-formed but not an object of members (or nested too deep): its first character.
    size_t first = 0;
    skipSpace(text, first);
    return placeAt(text, first);
  }
  auto decoded = decodeReadable(text, check);
  if (!decoded) return std::nullopt;
  for (const Member& member : decoded->unreadable) {
    if (std::find(known.begin(), known.end(), member) != known.end()) continue;
    // The member's value is a view into `text`: its offset is where it starts.
    for (const TextMember& at : *members) {
      if (at.key != member.key || at.value != member.value) continue;
      const size_t start = static_cast<size_t>(at.value.data() - text.data());
      auto parsed = velkor::json::parseStrict(at.value, limits);
      const size_t offset =
          !parsed && parsed.error().kind == JsonErrorKind::syntax ? start + brokenAt(at.value, parsed.error()) : start;
      return placeAt(text, offset, member.name.value_or(std::string(member.key)));
    }
  }
  return std::nullopt;
}

std::string PreferencesFileText::encode(const Values& values, const std::vector<Member>& unreadable) {
  std::string text = encode(values);
  if (unreadable.empty()) return text;
  // The values that could not be read go back as they stood.
  text.resize(text.rfind('}'));
  while (!text.empty() && isSpace(text.back())) text.pop_back();
  text += values.empty() ? "\n" : ",\n";
  for (size_t i = 0; i < unreadable.size(); ++i)
    text += "  " + unreadable[i].key + ": " + unreadable[i].value + (i + 1 < unreadable.size() ? ",\n" : "\n");
  return text + "}\n";
}

}  // namespace velkor
