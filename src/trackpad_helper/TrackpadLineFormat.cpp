#include "trackpad_helper/TrackpadLineFormat.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace velkor::TrackpadLineFormat {

namespace {
bool malformed(const ContactRecord* records, int32_t count) {
  return static_cast<uint32_t>(count) > maxRecords || (count != 0 && records == nullptr);
}
bool inUnitRange(float value) { return std::isfinite(value) && value >= 0 && value <= 1; }
}  // namespace

bool touching(const ContactRecord& record) { return record.state == 3 || record.state == 4; }

bool showsTouch(const ContactRecord* records, int32_t count) {
  if (malformed(records, count)) return true;
  for (int32_t i = 0; i < count; ++i)
    if (touching(records[i])) return true;
  return false;
}

std::string_view frameLine(const ContactRecord* records, int32_t count, char (&buffer)[bufferBytes]) {
  if (malformed(records, count)) return invalidLine;
  if (count == 0) return emptyLine;
  for (int32_t i = 0; i < count; ++i)
    if (touching(records[i]) && (!inUnitRange(records[i].x) || !inUnitRange(records[i].y))) return invalidLine;
  static constexpr std::string_view head = "{\"contacts\":[";
  std::memcpy(buffer, head.data(), head.size());
  std::size_t length = head.size();
  bool first = true;
  for (int32_t i = 0; i < count; ++i) {
    const ContactRecord& record = records[i];
    if (!touching(record)) continue;
    const std::size_t room = bufferBytes - length;
    const int written = std::snprintf(buffer + length, room, "%s{\"id\":%d,\"x\":%.7g,\"y\":%.7g}", first ? "" : ",",
                                      record.identifier, static_cast<double>(record.x), static_cast<double>(record.y));
    if (written < 0 || static_cast<std::size_t>(written) >= room) return invalidLine;
    length += static_cast<std::size_t>(written);
    first = false;
  }
  if (length + 3 >= bufferBytes) return invalidLine;
  std::memcpy(buffer + length, "]}\n", 3);
  length += 3;
  if (length > maxLineBytes) return invalidLine;
  return std::string_view(buffer, length);
}

}  // namespace velkor::TrackpadLineFormat
