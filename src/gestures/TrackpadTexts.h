#pragma once
// The trackpad gesture's user-visible texts.

namespace velkor::TrackpadTexts {

inline constexpr const char* unavailable =
    "Trackpad swipe is unavailable: no touchpad can be read (reading one needs membership of the input group).";
inline constexpr const char* couldNotStart = "Trackpad swipe could not start.";

}  // namespace velkor::TrackpadTexts
