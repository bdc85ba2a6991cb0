#pragma once
// Stored values a closed-choice setting does not know: "switcherLayout":
// "gird" typed into the settings file. The setting falls back to its default
// as it always does; this says so, naming the key and the value, once per
// value: at start, and again only when the stored value changes to another
// unknown one, never on every session.
#include <map>
#include <optional>
#include <string>

#include "platform/Preferences.h"

namespace velkor {

class UnknownSettingValues {
 public:
  struct Notice {
    // The whole account for standard error: key, value, default, known values.
    std::string line;
    // One short sentence for a status toast.
    std::string toast;
  };

  // The keys whose stored value must be one of a list.
  static bool watched(const std::string& key);

  // What to say about the stored values now that was not said before; none
  // when nothing is new. A value that becomes known again is forgotten, so
  // that a later unknown one is said again.
  std::optional<Notice> check(const Preferences& preferences);

 private:
  // Per key, the unknown value said last.
  std::map<std::string, std::string> said_;
};

}  // namespace velkor
