// Touchpad recordings as the helper's replay reads them, played through the
// decoder and the line format as the helper would.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "trackpad_helper/TouchpadDecoder.h"
#include "trackpad_helper/TouchpadRecording.h"
#include "trackpad_helper/TrackpadLineFormat.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(TouchpadRecording) {
  auto recording = velkor::parseTouchpadRecording(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!recording) return 0;
  const auto& r = recording.value();
  velkor::TouchpadDecoder decoder(r.slots(), r.axes.at(53), r.axes.at(54));
  char buffer[velkor::TrackpadLineFormat::bufferBytes];
  for (const auto& event : r.events) {
    if (!decoder.event(event.type, event.code, event.value)) continue;
    const auto& frame = decoder.frame();
    auto line = velkor::TrackpadLineFormat::frameLine(frame.data(), static_cast<int32_t>(frame.size()), buffer);
    if (line.empty() || line.size() > velkor::TrackpadLineFormat::maxLineBytes || line.back() != '\n') __builtin_trap();
  }
  return 0;
}
