#pragma once
// What the program says, on standard error and in a status toast, about a
// settings file it can't use: once at start, and again whenever a change made
// while it runs (a hand edit) leaves a file it can't read, saying where it
// goes wrong; and on standard error once such a file is mended.
#include <optional>
#include <string>

#include "platform/Preferences.h"

namespace velkor {

struct PreferencesNoticeText {
  // The whole account, with the file's path, for standard error.
  std::string line;
  // One short sentence: a toast shows two lines for three seconds.
  std::string toast;
};

std::optional<PreferencesNoticeText> preferencesNotice(const PreferencesStatus& status);

// For standard error: the file at `path`, unreadable since a change, was
// mended and is read again.
std::string preferencesMendedNotice(const std::string& path);

}  // namespace velkor
