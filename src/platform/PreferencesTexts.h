#pragma once
// What the user is told about a settings file that could not be written.
#include <string>

#include "platform/Preferences.h"

namespace velkor::PreferencesTexts {

// Why a change was not stored, as a clause ("the settings file … could not be
// written (No space left on device)").
std::string writeFailureReason(const PreferencesStatus& status);
// True when the change was refused outright rather than kept in memory.
bool refused(const PreferencesStatus& status);
// The whole sentence for a change made anywhere in the program.
std::string writeFailure(const PreferencesStatus& status);

}  // namespace velkor::PreferencesTexts
