#pragma once
// One saved window of a window group: string keys to string values, exactly as
// they are stored. The keys are fixed; a record may hold others, which are kept.
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velkor {

using WindowGroupRecord = std::map<std::string, std::string>;
using WindowGroupRecords = std::vector<WindowGroupRecord>;
using WindowGroupsMap = std::map<std::string, WindowGroupRecords>;

namespace groupkey {
inline constexpr const char* bundle = "bundle";
inline constexpr const char* title = "title";
inline constexpr const char* x = "x";
inline constexpr const char* y = "y";
inline constexpr const char* width = "width";
inline constexpr const char* height = "height";
inline constexpr const char* document = "document";
inline constexpr const char* spaceUUID = "spaceUUID";
}  // namespace groupkey

// The shortest decimal text that reads back as the same double; whole numbers
// keep one decimal place ("120.0", "-1440.0"), others as many digits as needed.
std::string windowGroupNumber(double value);

}  // namespace velkor
