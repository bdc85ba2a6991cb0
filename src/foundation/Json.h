#pragma once
// Typed reads over nlohmann::json and a strict parser.
//
// Readers never convert between JSON types: a boolean is not a number, a number
// is not a boolean, a float is not an integer, and a string holding digits is
// still a string. Absent keys and wrong types both read as std::nullopt.
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "foundation/Result.h"

namespace velkor {

using Json = nlohmann::json;

enum class JsonErrorKind { syntax, duplicateKey, tooDeep, tooLarge };

struct JsonError {
  JsonErrorKind kind = JsonErrorKind::syntax;
  // Byte offset where the parser stopped (syntax errors); 0 when unknown.
  std::size_t position = 0;
  // The repeated key for duplicateKey; the parser's message for syntax.
  std::string detail;
};

struct JsonLimits {
  std::size_t maxBytes = 4 * 1024 * 1024;
  // Containers nested deeper than this are refused; the root container is depth 1.
  std::size_t maxDepth = 64;
};

namespace json {

// Whole values.
std::optional<bool> asBool(const Json& value);
// Integers only: 3.0 is a float, not an integer. Out-of-range values read as absent.
std::optional<std::int64_t> asInt(const Json& value);
std::optional<std::int32_t> asInt32(const Json& value);
std::optional<std::uint32_t> asUInt32(const Json& value);
std::optional<std::uint64_t> asUInt64(const Json& value);
// Any number (integer or float), never a boolean.
std::optional<double> asDouble(const Json& value);
std::optional<std::string> asString(const Json& value);

// Members of an object. `object` that is not an object reads every key as absent.
std::optional<bool> readBool(const Json& object, std::string_view key);
std::optional<std::int64_t> readInt(const Json& object, std::string_view key);
std::optional<std::int32_t> readInt32(const Json& object, std::string_view key);
std::optional<std::uint32_t> readUInt32(const Json& object, std::string_view key);
std::optional<std::uint64_t> readUInt64(const Json& object, std::string_view key);
std::optional<double> readDouble(const Json& object, std::string_view key);
std::optional<std::string> readString(const Json& object, std::string_view key);
// Borrowed views into `object` (nullptr when absent or of another type), so that
// large containers are not copied; valid while `object` is unchanged.
const Json* readArray(const Json& object, std::string_view key);
const Json* readObject(const Json& object, std::string_view key);

// Parses one JSON text. Refuses texts over limits.maxBytes before parsing,
// nesting over limits.maxDepth, and any object that repeats a key (where a
// lenient parser would silently keep one of the values). Invalid UTF-8 inside
// strings and trailing content are syntax errors.
Result<Json, JsonError> parseStrict(std::string_view text, const JsonLimits& limits = {});

}  // namespace json
}  // namespace velkor
