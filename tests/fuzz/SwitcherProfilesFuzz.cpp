// Switcher profiles as the user-defaults file stores them: the value under
// "switcherProfiles" read by the profile store, and each accepted profile
// turned back into a definition that parses again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/linux/PreferencesFileText.h"
#include "platform/sim/MemoryPreferences.h"
#include "settings/SwitcherProfileStore.h"
#include "settings/SwitcherProfiles.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(SwitcherProfiles) {
  std::string text = "{\"switcherProfiles\": ";
  text.append(reinterpret_cast<const char*>(data), size);
  text += "}";
  auto values = velkor::PreferencesFileText::decode(text);
  if (!values) return 0;
  velkor::MemoryPreferences preferences;
  for (auto& [key, value] : *values) preferences.set(key, value);
  auto stored = velkor::SwitcherProfileStore(preferences).load();
  if (!stored) return 0;
  std::vector<velkor::SwitcherProfileDefinition> definitions;
  for (const auto& profile : stored->result.profiles)
    definitions.push_back(velkor::SwitcherProfiles::definition(profile));
  auto again = velkor::SwitcherProfiles::parse(definitions);
  if (again.profiles.size() != stored->result.profiles.size()) std::abort();
  return 0;
}
