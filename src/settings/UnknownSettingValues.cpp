#include "settings/UnknownSettingValues.h"

#include <algorithm>
#include <array>
#include <vector>

#include "settings/UserDefaultsKeys.h"

namespace velkor {
namespace {

// A value of another type is reported where the file is read (it cannot be
// read for its key); these are strings the key's list does not hold.
constexpr std::array kWatched{SettingsKey::switcherLayout};

std::string quotedList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
    out += "\"" + values[i] + "\"";
  }
  return out;
}

}  // namespace

bool UnknownSettingValues::watched(const std::string& key) {
  return std::find(kWatched.begin(), kWatched.end(), key) != kWatched.end();
}

std::optional<UnknownSettingValues::Notice> UnknownSettingValues::check(const Preferences& preferences) {
  std::optional<Notice> notice;
  for (const char* key : kWatched) {
    const UserDefaultsKey* known = findUserDefaultsKey(key);
    if (!known || known->values.empty()) continue;
    const auto stored = preferences.get(key);
    const std::string* value = stored ? stored->getIf<std::string>() : nullptr;
    if (!value || std::find(known->values.begin(), known->values.end(), *value) != known->values.end()) {
      said_.erase(key);
      continue;
    }
    if (auto it = said_.find(key); it != said_.end() && it->second == *value) continue;
    said_[key] = *value;
    const std::string* fallback = known->builtIn ? known->builtIn->getIf<std::string>() : nullptr;
    const std::string byDefault = fallback ? *fallback : std::string();
    std::string line = "The setting \"" + std::string(key) + "\" has the unknown value \"" + *value +
                       "\" and uses its default, \"" + byDefault + "\"; the known values are " +
                       quotedList(known->values) + ".";
    std::string toast = "The setting \u201C" + std::string(key) + "\u201D has the unknown value \u201C" + *value +
                        "\u201D and uses its default.";
    if (!notice) {
      notice = Notice{std::move(line), std::move(toast)};
    } else {
      notice->line += " " + line;
      notice->toast += " " + toast;
    }
  }
  return notice;
}

}  // namespace velkor
