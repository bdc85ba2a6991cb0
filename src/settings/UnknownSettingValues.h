#pragma once
// Stored values a closed-choice setting does not know: "switcherLayout":
// "gird" typed into the settings file. The setting falls back to its default
// as it always does; this says so, naming the key and the value, once per
// value: at start, and again only when the stored value changes to another
// unknown one, never on every session.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"

namespace velkor {

class UnknownSettingValues {
 public:
  struct Notice {
    // The whole account for standard error, one line per key: key, value,
    // default, known values.
    std::vector<std::string> lines;
    // One short sentence for a status toast: the key's own when one is new,
    // else how many and which (as many as fit), pointing to standard error.
    std::string toast;
  };

  // What the status toast shows whole (two lines of its label) with room to
  // spare; a longer summary names fewer keys.
  static constexpr std::size_t toastCharacters = 120;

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
