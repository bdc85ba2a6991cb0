#pragma once
// A recorded touchpad: the absolute axes and the timed input events, read
// from the "A:" and "E:" lines of an evemu recording (other lines are
// ignored). Codes are hexadecimal, values decimal, times in seconds.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "trackpad_helper/TouchpadDecoder.h"

namespace velkor {

struct RecordedEvent {
  double time = 0;
  uint16_t type = 0;
  uint16_t code = 0;
  int32_t value = 0;
};

struct TouchpadRecording {
  std::map<uint16_t, AxisRange> axes;
  std::vector<RecordedEvent> events;
  int slots() const;
};

struct RecordingError {
  std::size_t line = 0;  // 1-based; 0 for the whole file
  std::string reason;
};

inline constexpr std::size_t maxRecordedEvents = 1'000'000;

Result<TouchpadRecording, RecordingError> parseTouchpadRecording(std::string_view text);

}  // namespace velkor
