#pragma once
// Stateless operations on switcher profiles: validating loosely typed
// definitions, the built-in definitions, turning a profile back into a
// definition, and deciding which profile a key press or scroll triggers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/Preferences.h"
#include "settings/SwitcherProfile.h"

namespace velkor {

// A profile definition as stored in the user defaults or given by a plugin.
using SwitcherProfileDefinition = PreferenceValue::Dictionary;

// A parse that also tells which definitions ended up as profiles.
struct SwitcherProfileParseDetail {
  SwitcherProfileParseResult result;
  std::vector<bool> accepted;  // one per definition: it yields a profile of the result
};

namespace SwitcherProfiles {

SwitcherProfileParseResult parse(const std::vector<SwitcherProfileDefinition>& definitions);
SwitcherProfileParseDetail parseDetailed(const std::vector<SwitcherProfileDefinition>& definitions);

// The definitions that apply when the user stored none, from the "hotkeys"
// feature's settings (absent: that feature is not loaded).
SwitcherProfileParseResult definitions(const std::optional<PreferenceValue::Dictionary>& feature);

SwitcherProfileDefinition definition(const SwitcherProfile& profile);

std::optional<uint64_t> modifier(const std::string& name);

bool couldMatch(const std::vector<SwitcherProfile>& profiles, uint64_t flags, int64_t key);

std::optional<SwitcherProfileMatch> match(const std::vector<SwitcherProfile>& profiles, uint64_t flags, int64_t key,
                                          const std::optional<std::string>& app);

std::optional<SwitcherProfile> scrollGesture(const std::vector<SwitcherProfile>& profiles,
                                             const std::optional<std::string>& modifierName,
                                             const std::optional<std::string>& profileID, uint64_t flags, int64_t delta,
                                             const std::optional<std::string>& app);

}  // namespace SwitcherProfiles
}  // namespace velkor
