/*
 * Holds the latest state of each slot and turns it into contacts on request. event() changes the
 * slot that the last ABS_MT_SLOT selected and returns true only on SYN_REPORT; the caller then
 * takes frame(), which rebuilds one shared buffer from the occupied slots.
 */
#include "trackpad_helper/TouchpadDecoder.h"

#include <linux/input.h>

#include <algorithm>

namespace velkor {

// A count outside 1 to 64 is clamped, so at least one slot exists.
TouchpadDecoder::TouchpadDecoder(int slots, AxisRange x, AxisRange y)
    : slots_(static_cast<std::size_t>(std::clamp(slots, 1, 64))), x_(x), y_(y) {
  frame_.reserve(slots_.size());
}

void TouchpadDecoder::setSlot(int slot, const SlotState& state) {
  if (slot >= 0 && static_cast<std::size_t>(slot) < slots_.size()) slots_[static_cast<std::size_t>(slot)] = state;
}

// With a range of 0 to 1000, 250 gives 0.25, or 0.75 when flipped. The span is computed in double
// because the difference of two int32 values can overflow.
float TouchpadDecoder::normalise(int32_t value, const AxisRange& range, bool flip) const {
  const double span = static_cast<double>(range.maximum) - range.minimum;
  if (span <= 0) return 0;
  double unit = std::clamp((static_cast<double>(value) - range.minimum) / span, 0.0, 1.0);
  if (flip) unit = 1.0 - unit;
  return static_cast<float>(unit);
}

bool TouchpadDecoder::event(uint16_t type, uint16_t code, int32_t value) {
  if (type == EV_SYN) {
    if (code == SYN_DROPPED) {
      // The kernel lost events: nothing until the next report is trustworthy.
      dropped_ = true;
      return false;
    }
    if (code != SYN_REPORT) return false;
    dropped_ = false;
    return true;
  }
  if (type != EV_ABS || dropped_) return false;
  if (code == ABS_MT_SLOT) {
    current_ = value;
    return false;
  }
  // A slot number outside the table leaves its events ignored until a valid slot is selected.
  if (current_ < 0 || static_cast<std::size_t>(current_) >= slots_.size()) return false;
  SlotState& slot = slots_[static_cast<std::size_t>(current_)];
  switch (code) {
    case ABS_MT_TRACKING_ID:
      slot.trackingID = value;
      if (value < 0) slot = SlotState{};
      break;
    case ABS_MT_POSITION_X: slot.x = value; break;
    case ABS_MT_POSITION_Y: slot.y = value; break;
    case ABS_MT_DISTANCE: slot.distance = value; break;
    case ABS_MT_TOOL_TYPE: slot.toolType = value; break;
    default: break;
  }
  return false;
}

// The next call clears and refills the returned vector, so a caller that keeps contacts must copy
// them.
const std::vector<ContactRecord>& TouchpadDecoder::frame() {
  frame_.clear();
  for (const auto& slot : slots_) {
    if (slot.trackingID < 0) continue;
    const bool resting = slot.distance > 0 || slot.toolType == MT_TOOL_PALM;
    frame_.push_back(ContactRecord{slot.trackingID, resting ? contactHovering : contactTouching,
                                   normalise(slot.x, x_, false), normalise(slot.y, y_, true)});
  }
  return frame_;
}

}  // namespace velkor
