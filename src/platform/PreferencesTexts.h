#pragma once
// What the user is told about a settings file that could not be written.
#include <string>
#include <vector>

#include "platform/Preferences.h"

namespace velkor::PreferencesTexts {

// Why a change was not stored, as a clause ("the settings file … could not be
// written (No space left on device)").
std::string writeFailureReason(const PreferencesStatus& status);
// True when the change was refused outright rather than kept in memory.
bool refused(const PreferencesStatus& status);
// The whole sentence for a change made anywhere in the program.
std::string writeFailure(const PreferencesStatus& status);
// Why, in a few words without the path ("No space left on device"), for a
// toast: it shows two lines for three seconds.
std::string shortWriteFailureReason(const PreferencesStatus& status);
// The toast's sentence for a change made anywhere in the program; standard
// error has the whole one.
std::string writeFailureToast(const PreferencesStatus& status);
// Said once as the program ends when the last try to write kept changes
// failed too: which settings are lost (`names`, as the user knows them), and
// why.
std::string lostAtEnd(const std::vector<std::string>& names, const PreferencesStatus& status);

}  // namespace velkor::PreferencesTexts
