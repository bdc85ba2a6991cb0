/*
 * Parses recording text line by line into axis ranges and timed events, stopping at the first bad
 * line with its number. The checks here give playback what it relies on: times that never go back,
 * a slot count that fits the decoder and both position axes.
 */
#include "trackpad_helper/TouchpadRecording.h"

#include <linux/input-event-codes.h>

#include <charconv>
#include <cmath>

namespace velkor {

namespace {

std::vector<std::string_view> fields(std::string_view line) {
  std::vector<std::string_view> out;
  std::size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
    std::size_t start = i;
    while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
    if (i > start) out.push_back(line.substr(start, i - start));
  }
  return out;
}

// The whole field must be a number that fits T: 12x fails, and so does 1ffff in base 16 for a
// uint16_t.
template <typename T>
bool number(std::string_view text, T& out, int base = 10) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out, base);
  return error == std::errc() && end == text.data() + text.size();
}

// from_chars also reads inf and nan, hence isfinite. Below 1e9 seconds a time stays under 1e18
// nanoseconds, which fits a 64-bit count.
bool seconds(std::string_view text, double& out) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
  return error == std::errc() && end == text.data() + text.size() && std::isfinite(out) && out >= 0 && out < 1e9;
}

}  // namespace

int TouchpadRecording::slots() const {
  // Slots count from 0, so a maximum of 4 means 5 slots. Without a slot axis there is one.
  auto found = axes.find(ABS_MT_SLOT);
  if (found == axes.end()) return 1;
  return found->second.maximum + 1;
}

Result<TouchpadRecording, RecordingError> parseTouchpadRecording(std::string_view text) {
  TouchpadRecording recording;
  std::size_t number_ = 0;
  while (!text.empty()) {
    ++number_;
    const auto end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    auto parts = fields(line);
    if (parts.empty() || (parts[0] != "A:" && parts[0] != "E:")) continue;
    if (parts[0] == "A:") {
      uint16_t code = 0;
      AxisRange range;
      if (parts.size() < 4 || !number(parts[1], code, 16) || code > ABS_MAX || !number(parts[2], range.minimum) ||
          !number(parts[3], range.maximum) || range.maximum < range.minimum)
        return fail(RecordingError{number_, "bad axis line"});
      // A maximum of 63 means 64 slots, the most TouchpadDecoder keeps.
      if (code == ABS_MT_SLOT && (range.minimum != 0 || range.maximum > 63))
        return fail(RecordingError{number_, "unsupported slot count"});
      // A second line for the same axis replaces the first.
      recording.axes[code] = range;
      continue;
    }
    RecordedEvent event;
    if (parts.size() != 5 || !seconds(parts[1], event.time) || !number(parts[2], event.type, 16) ||
        !number(parts[3], event.code, 16) || !number(parts[4], event.value))
      return fail(RecordingError{number_, "bad event line"});
    // Equal times pass; only a step back fails, as playback feeds events in list order.
    if (!recording.events.empty() && event.time < recording.events.back().time)
      return fail(RecordingError{number_, "event time goes back"});
    if (recording.events.size() >= maxRecordedEvents) return fail(RecordingError{number_, "too many events"});
    recording.events.push_back(event);
  }
  // Checked after the loop because axis lines may stand anywhere in the text.
  if (!recording.axes.count(ABS_MT_POSITION_X) || !recording.axes.count(ABS_MT_POSITION_Y))
    return fail(RecordingError{0, "no multitouch position axes"});
  return recording;
}

}  // namespace velkor
