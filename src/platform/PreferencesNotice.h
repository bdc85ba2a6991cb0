#pragma once
// What the program says, on standard error and in a status toast, about a
// settings file it can't use: once at start, and again whenever a change made
// while it runs (a hand edit) leaves a file it can't read.
#include <optional>
#include <string>

#include "platform/Preferences.h"

namespace velkor {

std::optional<std::string> preferencesNotice(const PreferencesStatus& status);

}  // namespace velkor
