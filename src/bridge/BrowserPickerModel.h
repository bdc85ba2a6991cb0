#pragma once
// The tabs a browser extension offers: the checked list the browser host
// relays and shows, the window numbers the picker labels them with, and the
// picker's search over titles and addresses.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Json.h"
#include "search/BrowserBridgeSelection.h"
#include "search/SearchMatcher.h"

namespace velkor {

namespace BrowserPickerModel {

inline constexpr size_t maxTabs = 10000;
inline constexpr size_t titleCharacters = 500;
inline constexpr size_t titleBytes = 2000;
inline constexpr size_t urlCharacters = 2048;
inline constexpr size_t urlBytes = 8192;

// A non-boolean number that is exactly an integer in 0...2^53 - 1.
std::optional<int64_t> integer(const Json* value);
// The whole list or none; titles and addresses cut to whole characters within
// both the character and the byte limits.
std::optional<std::vector<BrowserBridgeTab>> parse(const Json& tabs);
// First `characters` user-perceived characters, fewer while over `bytes`.
std::string cut(std::string_view text, size_t characters, size_t bytes);
Json tabObject(const BrowserBridgeTab& tab);

SearchMatcher::Index searchIndex(const std::vector<BrowserBridgeTab>& tabs);
std::map<int64_t, int> windowNumbers(const std::vector<BrowserBridgeTab>& tabs);
std::vector<BrowserBridgeTab> search(std::string_view query, const std::vector<BrowserBridgeTab>& tabs,
                                     const SearchMatcher::Index& index);

}  // namespace BrowserPickerModel

// A snapshot token: exactly 64 lower-case hexadecimal digits.
bool validToken(std::string_view token);

}  // namespace velkor
