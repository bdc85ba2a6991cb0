#pragma once
// The trackpad gesture's user-visible texts.

namespace velkor::TrackpadTexts {

inline constexpr const char* unavailable = "Trackpad swipe is unavailable on this Mac.";
inline constexpr const char* couldNotStart = "Trackpad swipe could not start.";

}  // namespace velkor::TrackpadTexts
