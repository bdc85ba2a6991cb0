#pragma once
// The application's side of the trackpad helper's line format: accepts every
// line the helper writes and rejects everything else.
#include <optional>
#include <string_view>

#include "gestures/TrackpadContact.h"

namespace velkor::TrackpadFrameDecoder {

inline constexpr std::size_t maxLineBytes = 2048;
inline constexpr std::size_t maxContacts = 20;

// One line without its line feed; none when it is not acceptable.
std::optional<TrackpadInputMessage> decode(std::string_view line);

}  // namespace velkor::TrackpadFrameDecoder
