#pragma once
// Typed reads of user defaults. A value of another type counts as absent, so
// the caller's next source (a plugin's value, then a built-in default) applies.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"

namespace velkor {

// A Boolean only; a number or a string is not one.
std::optional<bool> readBool(const std::optional<PreferenceValue>& value);
// A Boolean, or a number read as one (nonzero is true, NaN is true). Strings are
// not read as Booleans.
std::optional<bool> readNumberAsBool(const std::optional<PreferenceValue>& value);
// An integer, or a floating-point number with an exact integer value in range.
// Booleans are not numbers here.
std::optional<int64_t> readInt(const std::optional<PreferenceValue>& value);
// An integer or a floating-point number (not a Boolean).
std::optional<double> readDouble(const std::optional<PreferenceValue>& value);
std::optional<std::string> readString(const std::optional<PreferenceValue>& value);
// A list whose every element is a string; one element of another type makes
// the whole list absent.
std::optional<std::vector<std::string>> readStringArray(const std::optional<PreferenceValue>& value);
std::optional<PreferenceValue::Array> readArray(const std::optional<PreferenceValue>& value);
std::optional<PreferenceValue::Dictionary> readDictionary(const std::optional<PreferenceValue>& value);
std::optional<PreferenceValue::Data> readData(const std::optional<PreferenceValue>& value);

}  // namespace velkor
