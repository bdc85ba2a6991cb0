#pragma once

#include <string>
#include <vector>

#include "platform/x11/X11InputEventSource.h"
#include "settings/SwitcherProfile.h"

namespace velkor {

// Each profile's key with its modifiers, and again with shift, which opens the
// session backwards.
std::vector<GrabbedShortcut> profileShortcuts(const std::vector<SwitcherProfile>& profiles);

// "Alt+Tab": the modifiers as the X keyboard names them (command is Alt,
// option is Super), then the key's profile name.
std::string describeShortcut(const GrabbedShortcut& shortcut);

// Why the keyboard could not be set up, as the user reads it.
std::string describeInputError(const InputSourceError& error);

}  // namespace velkor
