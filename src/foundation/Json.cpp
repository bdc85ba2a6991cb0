#include "foundation/Json.h"

#include <vector>

namespace velkor::json {

namespace {

template <typename T>
std::optional<T> asInteger(const Json& value) {
  if (value.is_number_unsigned()) {
    auto v = value.get<std::uint64_t>();
    if (v > static_cast<std::uint64_t>(std::numeric_limits<T>::max())) return std::nullopt;
    return static_cast<T>(v);
  }
  if (value.is_number_integer()) {  // signed storage
    auto v = value.get<std::int64_t>();
    if constexpr (std::is_unsigned_v<T>) {
      if (v < 0 || static_cast<std::uint64_t>(v) > std::numeric_limits<T>::max()) return std::nullopt;
    } else {
      if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max()) return std::nullopt;
    }
    return static_cast<T>(v);
  }
  return std::nullopt;
}

const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

template <typename F>
auto readWith(const Json& object, std::string_view key, F reader) -> decltype(reader(object)) {
  const Json* value = member(object, key);
  if (value == nullptr) return std::nullopt;
  return reader(*value);
}

// Builds the document like nlohmann's own DOM parser, but checks keys and depth.
class StrictHandler {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  explicit StrictHandler(std::size_t maxDepth) : maxDepth_(maxDepth) {}

  bool null() { return put(nullptr) != nullptr; }
  bool boolean(bool v) { return put(v) != nullptr; }
  bool number_integer(number_integer_t v) { return put(v) != nullptr; }
  bool number_unsigned(number_unsigned_t v) { return put(v) != nullptr; }
  bool number_float(number_float_t v, const string_t&) { return put(v) != nullptr; }
  bool string(string_t& v) { return put(std::move(v)) != nullptr; }
  bool binary(binary_t&) { return fail(JsonErrorKind::syntax, "binary values are not JSON"); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool end_object() {
    stack_.pop_back();
    return true;
  }
  bool end_array() {
    stack_.pop_back();
    return true;
  }

  bool key(string_t& k) {
    Json& object = *stack_.back();
    if (object.contains(k)) return fail(JsonErrorKind::duplicateKey, k);
    slot_ = &object[k];
    return true;
  }

  bool parse_error(std::size_t position, const std::string&, const nlohmann::detail::exception& e) {
    error_ = JsonError{JsonErrorKind::syntax, position, e.what()};
    return false;
  }

  Json& root() { return root_; }
  const std::optional<JsonError>& error() const { return error_; }

 private:
  bool open(Json container) {
    if (stack_.size() >= maxDepth_) return fail(JsonErrorKind::tooDeep, {});
    Json* placed = put(std::move(container));
    stack_.push_back(placed);
    return true;
  }

  Json* put(Json value) {
    if (stack_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    Json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(value));
      return &parent.back();
    }
    *slot_ = std::move(value);
    return slot_;
  }

  bool fail(JsonErrorKind kind, std::string detail) {
    error_ = JsonError{kind, 0, std::move(detail)};
    return false;
  }

  std::size_t maxDepth_;
  Json root_;
  std::vector<Json*> stack_;
  Json* slot_ = nullptr;
  std::optional<JsonError> error_;
};

}  // namespace

std::optional<bool> asBool(const Json& value) {
  if (!value.is_boolean()) return std::nullopt;
  return value.get<bool>();
}
std::optional<std::int64_t> asInt(const Json& value) { return asInteger<std::int64_t>(value); }
std::optional<std::int32_t> asInt32(const Json& value) { return asInteger<std::int32_t>(value); }
std::optional<std::uint32_t> asUInt32(const Json& value) { return asInteger<std::uint32_t>(value); }
std::optional<std::uint64_t> asUInt64(const Json& value) { return asInteger<std::uint64_t>(value); }

std::optional<double> asDouble(const Json& value) {
  // is_number() is false for booleans in nlohmann::json.
  if (!value.is_number()) return std::nullopt;
  return value.get<double>();
}

std::optional<std::string> asString(const Json& value) {
  if (!value.is_string()) return std::nullopt;
  return value.get<std::string>();
}

std::optional<bool> readBool(const Json& o, std::string_view k) { return readWith(o, k, asBool); }
std::optional<std::int64_t> readInt(const Json& o, std::string_view k) { return readWith(o, k, asInt); }
std::optional<std::int32_t> readInt32(const Json& o, std::string_view k) { return readWith(o, k, asInt32); }
std::optional<std::uint32_t> readUInt32(const Json& o, std::string_view k) { return readWith(o, k, asUInt32); }
std::optional<std::uint64_t> readUInt64(const Json& o, std::string_view k) { return readWith(o, k, asUInt64); }
std::optional<double> readDouble(const Json& o, std::string_view k) { return readWith(o, k, asDouble); }
std::optional<std::string> readString(const Json& o, std::string_view k) { return readWith(o, k, asString); }

const Json* readArray(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_array() ? value : nullptr;
}

const Json* readObject(const Json& object, std::string_view key) {
  const Json* value = member(object, key);
  return value != nullptr && value->is_object() ? value : nullptr;
}

Result<Json, JsonError> parseStrict(std::string_view text, const JsonLimits& limits) {
  if (text.size() > limits.maxBytes) {
    return fail(JsonError{JsonErrorKind::tooLarge, limits.maxBytes, {}});
  }
  StrictHandler handler(limits.maxDepth);
  bool ok = Json::sax_parse(text.begin(), text.end(), &handler, nlohmann::json::input_format_t::json,
                            /*strict=*/true, /*ignore_comments=*/false);
  if (!ok) {
    if (handler.error()) return fail(*handler.error());
    return fail(JsonError{JsonErrorKind::syntax, 0, "parse stopped"});
  }
  return std::move(handler.root());
}

}  // namespace velkor::json
