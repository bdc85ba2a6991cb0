// The trackpad helper's output as the application reads it: arbitrary bytes,
// cut into chunks where the input says, through the line reader and decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "gestures/TrackpadContact.h"
#include "gestures/TrackpadLineReader.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(TrackpadLines) {
  velkor::TrackpadLineReader reader;
  std::string_view input(reinterpret_cast<const char*>(data), size);
  // The first byte picks the chunk size, so splits inside lines are covered.
  const std::size_t chunk = size == 0 ? 1 : 1 + data[0] % 64;
  bool readySeen = false;
  while (!input.empty()) {
    auto outcome = reader.feed(input.substr(0, chunk));
    input.remove_prefix(std::min(chunk, input.size()));
    for (const auto& message : outcome.messages) {
      const bool ready = std::holds_alternative<velkor::trackpad_message::Ready>(message);
      // A ready line comes first and once; frames stay within their limits.
      if (ready == readySeen) __builtin_trap();
      readySeen = readySeen || ready;
      if (const auto* frame = std::get_if<velkor::trackpad_message::Frame>(&message)) {
        if (frame->contacts.size() > 20) __builtin_trap();
        for (const auto& contact : frame->contacts)
          if (!(contact.x >= 0 && contact.x <= 1 && contact.y >= 0 && contact.y <= 1) || contact.resting)
            __builtin_trap();
      }
    }
    if (outcome.failed) break;
  }
  return 0;
}
