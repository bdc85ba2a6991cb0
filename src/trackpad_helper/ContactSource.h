#pragma once
// Where the helper's contact frames come from: the touchpad, or a recording.
// Frames arrive on a thread of the source, one call per frame.
#include <cstdint>
#include <functional>

#include "trackpad_helper/ContactRecord.h"

namespace velkor {

using FrameCallback = std::function<void(const ContactRecord* records, int32_t count)>;

class ContactSource {
 public:
  virtual ~ContactSource() = default;
  // False when it cannot start; nothing is called then.
  virtual bool start(FrameCallback onFrame) = 0;
  // Returns once no further frame will be delivered.
  virtual void stop() = 0;
};

}  // namespace velkor
