#pragma once
// One finger on the trackpad and one decoded line of the trackpad helper.
#include <cstdint>
#include <variant>
#include <vector>

namespace velkor {

struct TrackpadContact {
  int64_t id = 0;
  double x = 0;  // 0 ... 1
  double y = 0;  // 0 ... 1
  // Ignored by the recognizer; the decoder never sets it.
  bool resting = false;
  friend bool operator==(const TrackpadContact&, const TrackpadContact&) = default;
};

namespace trackpad_message {
struct Frame {
  std::vector<TrackpadContact> contacts;
  friend bool operator==(const Frame&, const Frame&) = default;
};
struct Ready {
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Invalid {
  friend bool operator==(const Invalid&, const Invalid&) = default;
};
}  // namespace trackpad_message

using TrackpadInputMessage = std::variant<trackpad_message::Frame, trackpad_message::Ready, trackpad_message::Invalid>;

}  // namespace velkor
