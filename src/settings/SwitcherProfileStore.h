#pragma once
// The profile list stored under "switcherProfiles". Saving keeps the stored
// entries that did not become profiles (a definition from a newer version, a
// typo made by hand, both members of a clash): the profile editor only sees the
// profiles that parsed, and writing back just those would erase the rest.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/Preferences.h"
#include "settings/SwitcherProfiles.h"

namespace velkor {

struct StoredSwitcherProfiles {
  SwitcherProfileParseResult result;
  // Stored entries that yielded no profile, unchanged and in stored order.
  std::vector<SwitcherProfileDefinition> unparsed;
};

class SwitcherProfileStore {
 public:
  explicit SwitcherProfileStore(Preferences& preferences) : preferences_(preferences) {}

  // The stored list parsed; absent when nothing usable is stored (no value, or
  // not a list whose every element is a dictionary).
  std::optional<StoredSwitcherProfiles> load() const;

  // Stores the given definitions followed by the stored entries that did not
  // parse. Refused, with the parser's messages, when one of the given
  // definitions would not come back as a profile next to the kept entries;
  // nothing is written then.
  Result<void, std::vector<std::string>> save(const std::vector<SwitcherProfileDefinition>& definitions);

  // Forgets the stored list, so the "hotkeys" feature's profiles apply again.
  void reset();

 private:
  Preferences& preferences_;
};

}  // namespace velkor
