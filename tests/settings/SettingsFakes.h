/*
 * Gives tests a session whose answers are plain public fields: a test assigns a field, and the
 * next question to the session returns a copy of it.
 */
#pragma once
// Stand-ins for the plugin system and the switcher session.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "settings/PluginSettingsSource.h"
#include "settings/SwitcherSessionState.h"
#include "support/MapPluginSettings.h"

namespace velkor {

// Starts with no session open and no override, so a test sets only what it needs.
class FakeSession : public SwitcherSessionState {
 public:
  bool isActive = false;
  std::optional<SwitcherProfile> profile;
  std::optional<std::string> layoutOverride;
  std::vector<std::string> excludedTitles;

  bool active() const override { return isActive; }
  std::optional<SwitcherProfile> sessionProfile() const override { return profile; }
  std::optional<std::string> sessionLayoutOverride() const override { return layoutOverride; }
  std::vector<std::string> sessionExcludedWindowTitles() const override { return excludedTitles; }
};

}  // namespace velkor
