#pragma once
// The trackpad gesture's user-visible texts.
#include <string>

namespace velkor::TrackpadTexts {

// The helper stopped without saying why (no ready line in time, bad output).
inline constexpr const char* unavailable = "Trackpad swipe is unavailable on this computer.";
// The helper said why it cannot stream (its line, without the program's name).
inline std::string unavailableBecause(const std::string& reason) {
  return "Trackpad swipe is unavailable because " + reason + ".";
}
inline constexpr const char* couldNotStart = "Trackpad swipe could not start.";

}  // namespace velkor::TrackpadTexts
