#pragma once
// What a typed query led to, remembered per normalized query for the rest of
// the run; the oldest key goes first once more than `limit` keys are kept.
#include <algorithm>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "search/SearchChoiceQuery.h"

namespace velkor {

template <typename Target>
class SearchChoiceHistory {
 public:
  explicit SearchChoiceHistory(int limit) : limit_(limit) {}

  // Remembers `target` as the newest choice for the text; nothing for a text
  // without a key or a history with a limit below 1.
  void remember(Target target, std::string_view text, const std::string& locale) {
    if (limit_ < 1) return;
    auto key = SearchChoiceQuery::normalized(text, locale);
    if (!key) return;
    order_.erase(std::remove(order_.begin(), order_.end(), *key), order_.end());
    order_.push_back(*key);
    choices_.insert_or_assign(*key, std::move(target));
    while (order_.size() > static_cast<std::size_t>(limit_)) {
      choices_.erase(order_.front());
      order_.erase(order_.begin());
    }
  }

  std::optional<Target> choice(std::string_view text, const std::string& locale) const {
    auto key = SearchChoiceQuery::normalized(text, locale);
    if (!key) return std::nullopt;
    auto found = choices_.find(*key);
    if (found == choices_.end()) return std::nullopt;
    return found->second;
  }

  // Forgets every choice; the limit stays.
  void clear() {
    choices_.clear();
    order_.clear();
  }

  const std::map<std::string, Target>& choices() const { return choices_; }
  const std::vector<std::string>& order() const { return order_; }  // oldest first
  int limit() const { return limit_; }

 private:
  std::map<std::string, Target> choices_;
  std::vector<std::string> order_;
  int limit_;
};

}  // namespace velkor
