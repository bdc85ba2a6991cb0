#include "settings/UnknownSettingValues.h"

#include <algorithm>
#include <array>
#include <vector>

#include "foundation/Text.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor {
namespace {

// A value of another type is reported where the file is read (it cannot be
// read for its key); these are strings the key's list does not hold. Most
// readers take an unknown value as the key's default; where one does
// something else, the row says what, in the line and in the toast.
struct Watched {
  const char* key;
  // After the value in the line; none: "uses its default" and the default.
  const char* line = nullptr;
  // After the value in the toast; none: "uses its default".
  const char* toast = nullptr;
};

constexpr std::array kWatched{
    Watched{SettingsKey::switcherLayout},
    // Unlike the other appearance keys, the size falls back to the plugin's own.
    Watched{SettingsKey::trayPreviewSize,
            " and uses the size the \"appearance\" plugin's \"previewWidth\" and \"previewHeight\" give, else its "
            "default, \"standard\"",
            " and uses the appearance plugin\u2019s preview size or its default"},
    Watched{SettingsKey::theme},
    Watched{SettingsKey::panelPosition},
    // No modifier to hold: fast search cannot open.
    Watched{SettingsKey::fastSearchModifier, ", so fast search does not open", ", so fast search does not open"},
    Watched{SettingsKey::afterCloseSelection},
    Watched{SettingsKey::afterMinimizeSelection},
    Watched{SettingsKey::afterQuitSelection},
    Watched{SettingsKey::afterZoomSelection},
    Watched{SettingsKey::sidebarMode},
    Watched{SettingsKey::sidebarWindowFilter},
    Watched{SettingsKey::sidebarSortOrder},
    Watched{SettingsKey::sidebarWindowOrder},
    Watched{SettingsKey::sidebarEdge},
    Watched{SettingsKey::sidebarWidth},
    // Absent means no scroll gesture; an unknown modifier opens none either.
    Watched{SettingsKey::scrollModifier, ", so scrolling does not open the switcher, as with \"off\"",
            ", so scrolling does not open the switcher"},
    Watched{SettingsKey::trackpadMode},
};

std::string quotedList(const std::vector<std::string>& values) {
  std::string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += i + 1 == values.size() ? " and " : ", ";
    out += "\"" + values[i] + "\"";
  }
  return out;
}

bool fits(const std::string& toast) { return Text::graphemeCount(toast) <= UnknownSettingValues::toastCharacters; }

// Several values at once: the toast names how many and as many keys as it
// can hold, the rest counted; each key's whole account is its own line.
std::string summaryToast(const std::vector<std::string>& keys) {
  const std::string head = "Unknown values in " + std::to_string(keys.size()) + " settings: ";
  const std::string tail = "; see standard error.";
  std::string toast;
  for (size_t named = keys.size(); named > 0; --named) {
    std::string list;
    for (size_t i = 0; i < named; ++i) {
      if (i > 0) list += i + 1 == named && named == keys.size() ? " and " : ", ";
      list += "\u201C" + keys[i] + "\u201D";
    }
    if (named < keys.size()) list += " and " + std::to_string(keys.size() - named) + " more";
    toast = head + list + tail;
    if (fits(toast)) break;
  }
  return toast;
}

}  // namespace

bool UnknownSettingValues::watched(const std::string& key) {
  return std::any_of(kWatched.begin(), kWatched.end(), [&](const Watched& w) { return key == w.key; });
}

std::optional<UnknownSettingValues::Notice> UnknownSettingValues::check(const Preferences& preferences) {
  Notice notice;
  std::vector<std::string> keys;
  for (const Watched& watched : kWatched) {
    const char* key = watched.key;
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
    std::string line = "The setting \"" + std::string(key) + "\" has the unknown value \"" + *value + "\"";
    if (watched.line) {
      line += watched.line;
    } else {
      const std::string* fallback = known->builtIn ? known->builtIn->getIf<std::string>() : nullptr;
      line += " and uses its default, \"" + (fallback ? *fallback : std::string()) + "\"";
    }
    line += "; the known values are " + quotedList(known->values) + ".";
    const std::string toastEnd = std::string(watched.toast ? watched.toast : " and uses its default") + ".";
    std::string toast =
        "The setting \u201C" + std::string(key) + "\u201D has the unknown value \u201C" + *value + "\u201D" + toastEnd;
    // Too long for the toast (a long key, a long value typed in): the value
    // is left to the line.
    if (!fits(toast)) toast = "The setting \u201C" + std::string(key) + "\u201D has an unknown value" + toastEnd;
    notice.lines.push_back(std::move(line));
    notice.toast = std::move(toast);
    keys.push_back(key);
  }
  if (keys.empty()) return std::nullopt;
  if (keys.size() > 1) notice.toast = summaryToast(keys);
  return notice;
}

}  // namespace velkor
