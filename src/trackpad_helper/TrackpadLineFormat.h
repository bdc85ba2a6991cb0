#pragma once
// The trackpad helper's line format: one JSON object per line, no spaces,
// ASCII only, each line at most 512 bytes with its line feed so that a pipe
// write moves it whole or not at all.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trackpad_helper/ContactRecord.h"

namespace velkor::TrackpadLineFormat {

inline constexpr std::string_view readyLine = "{\"ready\":true}\n";
inline constexpr std::string_view emptyLine = "{\"contacts\":[]}\n";
inline constexpr std::string_view invalidLine = "{\"invalid\":true}\n";
inline constexpr std::size_t bufferBytes = 2048;
inline constexpr std::size_t maxLineBytes = 512;
inline constexpr uint32_t maxRecords = 20;

bool touching(const ContactRecord& record);
// Whether a frame seen before the stream was ready shows a touch (or is malformed).
bool showsTouch(const ContactRecord* records, int32_t count);
// The line for one frame; it points into `buffer` or at one of the fixed lines.
// Allocates nothing.
std::string_view frameLine(const ContactRecord* records, int32_t count, char (&buffer)[bufferBytes]);

}  // namespace velkor::TrackpadLineFormat
