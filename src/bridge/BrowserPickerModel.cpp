#include "bridge/BrowserPickerModel.h"

#include <cmath>
#include <set>

#include "foundation/Text.h"

namespace velkor {

namespace BrowserPickerModel {

std::optional<int64_t> integer(const Json* value) {
  if (!value || !value->is_number()) return std::nullopt;
  constexpr int64_t maxSafe = 9007199254740991;
  if (value->is_number_unsigned()) {
    const auto v = value->get<uint64_t>();
    if (v > static_cast<uint64_t>(maxSafe)) return std::nullopt;
    return static_cast<int64_t>(v);
  }
  if (value->is_number_integer()) {
    const auto v = value->get<int64_t>();
    if (v < 0 || v > maxSafe) return std::nullopt;
    return v;
  }
  const double d = value->get<double>();
  if (!std::isfinite(d) || d < 0 || d > static_cast<double>(maxSafe) || std::floor(d) != d) return std::nullopt;
  return static_cast<int64_t>(d);
}

std::string cut(std::string_view text, size_t characters, size_t bytes) {
  if (text.size() <= characters && text.size() <= bytes) return std::string(text);
  std::string out;
  size_t count = 0;
  for (auto& grapheme : Text::graphemes(text)) {
    if (count == characters || out.size() + grapheme.size() > bytes) break;
    out += grapheme;
    ++count;
  }
  return out;
}

namespace {

std::optional<std::array<double, 4>> readBounds(const Json& tab) {
  auto it = tab.find("bounds");
  if (it == tab.end() || !it->is_array() || it->size() != 4) return std::nullopt;
  std::array<double, 4> bounds{};
  for (size_t i = 0; i < 4; ++i) {
    const Json& v = (*it)[i];
    if (!v.is_number()) return std::nullopt;
    const double d = v.get<double>();
    if (!std::isfinite(d) || std::fabs(d) > 1'000'000) return std::nullopt;
    bounds[i] = d;
  }
  if (!(bounds[2] > 0 && bounds[3] > 0)) return std::nullopt;
  return bounds;
}

}  // namespace

std::optional<std::vector<BrowserBridgeTab>> parse(const Json& tabs) {
  if (!tabs.is_array() || tabs.size() > maxTabs) return std::nullopt;
  std::vector<BrowserBridgeTab> out;
  out.reserve(tabs.size());
  std::set<int64_t> seen;
  for (const auto& tab : tabs) {
    if (!tab.is_object()) return std::nullopt;
    auto id = integer(tab.contains("id") ? &tab["id"] : nullptr);
    auto window = integer(tab.contains("windowId") ? &tab["windowId"] : nullptr);
    auto title = json::readString(tab, "title");
    auto url = json::readString(tab, "url");
    if (!id || !window || !title || !url || !seen.insert(*id).second) return std::nullopt;
    BrowserBridgeTab choice;
    choice.id = *id;
    choice.windowID = *window;
    choice.title = cut(*title, titleCharacters, titleBytes);
    choice.url = cut(*url, urlCharacters, urlBytes);
    choice.active = json::readBool(tab, "active").value_or(false);
    choice.bounds = readBounds(tab);
    out.push_back(std::move(choice));
  }
  return out;
}

Json tabObject(const BrowserBridgeTab& tab) {
  Json object = {
      {"id", tab.id}, {"windowId", tab.windowID}, {"title", tab.title}, {"url", tab.url}, {"active", tab.active}};
  if (tab.bounds)
    object["bounds"] = Json::array({(*tab.bounds)[0], (*tab.bounds)[1], (*tab.bounds)[2], (*tab.bounds)[3]});
  return object;
}

SearchMatcher::Index searchIndex(const std::vector<BrowserBridgeTab>& tabs) {
  std::vector<SearchMatcher::Candidate> candidates;
  candidates.reserve(tabs.size());
  for (const auto& tab : tabs) candidates.push_back({"", tab.title + " " + tab.url});
  return SearchMatcher::Index(candidates, "");
}

std::map<int64_t, int> windowNumbers(const std::vector<BrowserBridgeTab>& tabs) {
  std::map<int64_t, int> numbers;
  for (const auto& tab : tabs) {
    if (!numbers.count(tab.windowID)) numbers.emplace(tab.windowID, static_cast<int>(numbers.size()) + 1);
  }
  return numbers;
}

std::vector<BrowserBridgeTab> search(std::string_view query, const std::vector<BrowserBridgeTab>& tabs,
                                     const SearchMatcher::Index& index) {
  std::vector<BrowserBridgeTab> rows;
  for (auto i : index.rankedIndices(query)) {
    if (i < tabs.size()) rows.push_back(tabs[i]);
  }
  return rows;
}

}  // namespace BrowserPickerModel

bool validToken(std::string_view token) {
  if (token.size() != 64) return false;
  for (char c : token) {
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  }
  return true;
}

}  // namespace velkor
