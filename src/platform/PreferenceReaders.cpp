#include "platform/PreferenceReaders.h"

#include <cmath>

namespace velkor {

std::optional<bool> readBool(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* b = value->getIf<bool>()) return *b;
  return std::nullopt;
}

std::optional<bool> readNumberAsBool(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* b = value->getIf<bool>()) return *b;
  if (auto* i = value->getIf<int64_t>()) return *i != 0;
  if (auto* d = value->getIf<double>()) return *d != 0.0;
  return std::nullopt;
}

std::optional<int64_t> readInt(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* i = value->getIf<int64_t>()) return *i;
  if (auto* d = value->getIf<double>()) {
    // 2^63 is the first double past the range.
    if (!std::isfinite(*d) || *d != std::trunc(*d) || *d < -9223372036854775808.0 || *d >= 9223372036854775808.0)
      return std::nullopt;
    return static_cast<int64_t>(*d);
  }
  return std::nullopt;
}

std::optional<double> readDouble(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* i = value->getIf<int64_t>()) return static_cast<double>(*i);
  if (auto* d = value->getIf<double>()) return *d;
  return std::nullopt;
}

std::optional<std::string> readString(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* s = value->getIf<std::string>()) return *s;
  return std::nullopt;
}

std::optional<std::vector<std::string>> readStringArray(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  auto* array = value->getIf<PreferenceValue::Array>();
  if (!array) return std::nullopt;
  std::vector<std::string> out;
  out.reserve(array->size());
  for (const auto& element : *array) {
    auto* s = element.getIf<std::string>();
    if (!s) return std::nullopt;
    out.push_back(*s);
  }
  return out;
}

std::optional<PreferenceValue::Array> readArray(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* a = value->getIf<PreferenceValue::Array>()) return *a;
  return std::nullopt;
}

std::optional<PreferenceValue::Dictionary> readDictionary(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* d = value->getIf<PreferenceValue::Dictionary>()) return *d;
  return std::nullopt;
}

std::optional<PreferenceValue::Data> readData(const std::optional<PreferenceValue>& value) {
  if (!value) return std::nullopt;
  if (auto* d = value->getIf<PreferenceValue::Data>()) return *d;
  return std::nullopt;
}

}  // namespace velkor
