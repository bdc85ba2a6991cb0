#include "platform/LooseValue.h"

#include <cmath>

#include "platform/Accessibility.h"

namespace velkor {

bool operator==(const LooseElement& a, const LooseElement& b) {
  if (!a.element || !b.element) return a.element == b.element;
  return a.element->isEqual(*b.element);
}

bool LooseValue::isNumber() const {
  return std::holds_alternative<int64_t>(v_) || std::holds_alternative<double>(v_) || std::holds_alternative<bool>(v_);
}

std::optional<bool> LooseValue::boolean() const {
  if (auto b = std::get_if<bool>(&v_)) return *b;
  return std::nullopt;
}

std::optional<int64_t> LooseValue::int64() const {
  if (auto i = std::get_if<int64_t>(&v_)) return *i;
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1 : 0;
  if (auto d = std::get_if<double>(&v_)) {
    // The range check is on the truncated value; 2^63 itself does not fit.
    if (!std::isfinite(*d)) return std::nullopt;
    double t = std::trunc(*d);
    if (t < -9223372036854775808.0 || t >= 9223372036854775808.0) return std::nullopt;
    return static_cast<int64_t>(t);
  }
  return std::nullopt;
}

std::optional<uint64_t> LooseValue::uint64() const {
  if (auto d = std::get_if<double>(&v_)) {
    if (!std::isfinite(*d)) return std::nullopt;
    double t = std::trunc(*d);
    if (t >= 0 && t < 18446744073709551616.0) return static_cast<uint64_t>(t);
  }
  if (auto i = int64()) return static_cast<uint64_t>(*i);
  return std::nullopt;
}

std::optional<int32_t> LooseValue::int32() const {
  if (auto u = uint64()) return static_cast<int32_t>(static_cast<uint32_t>(*u));
  return std::nullopt;
}

std::optional<uint32_t> LooseValue::uint32() const {
  if (auto u = uint64()) return static_cast<uint32_t>(*u);
  return std::nullopt;
}

std::optional<double> LooseValue::number() const {
  if (auto d = std::get_if<double>(&v_)) return *d;
  if (auto i = std::get_if<int64_t>(&v_)) return static_cast<double>(*i);
  if (auto b = std::get_if<bool>(&v_)) return *b ? 1.0 : 0.0;
  return std::nullopt;
}

std::shared_ptr<AXElement> LooseValue::element() const {
  if (auto e = std::get_if<LooseElement>(&v_)) return e->element;
  return nullptr;
}

const LooseValue* LooseValue::find(const std::string& key) const {
  auto d = dictionary();
  if (!d) return nullptr;
  auto it = d->find(key);
  return it == d->end() ? nullptr : &it->second;
}

const char* LooseValue::typeName() const {
  static constexpr const char* names[] = {"null",       "boolean", "integer", "real", "string",  "data", "array",
                                          "dictionary", "rect",    "point",   "size", "element", "url"};
  return names[v_.index()];
}

}  // namespace velkor
