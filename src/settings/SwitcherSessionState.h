#pragma once
// The parts of the open (or last) switcher session that settings queries look at.
#include <optional>
#include <string>
#include <vector>

#include "settings/SwitcherProfile.h"

namespace velkor {

class SwitcherSessionState {
 public:
  virtual ~SwitcherSessionState() = default;
  virtual bool active() const = 0;
  virtual std::optional<SwitcherProfile> sessionProfile() const = 0;
  // Absent for profile layout "default", "apps" for "appsOnly", else the profile's layout.
  virtual std::optional<std::string> sessionLayoutOverride() const = 0;
  virtual std::vector<std::string> sessionExcludedWindowTitles() const = 0;
};

}  // namespace velkor
