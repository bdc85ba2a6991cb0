#pragma once
// Turns the events of a multitouch touchpad (the kernel's slot protocol:
// ABS_MT_SLOT, ABS_MT_TRACKING_ID, ABS_MT_POSITION_X/Y, ABS_MT_DISTANCE,
// ABS_MT_TOOL_TYPE, then SYN_REPORT) into contact frames. Positions are
// normalised to 0 ... 1 from the axis ranges, clamped, with y turned so that
// the origin is bottom left. A contact that hovers or is a palm is reported
// as not touching. Both the live device and a replayed recording feed it.
#include <cstdint>
#include <optional>
#include <vector>

#include "trackpad_helper/ContactRecord.h"

namespace velkor {

struct AxisRange {
  int32_t minimum = 0;
  int32_t maximum = 0;
};

struct SlotState {
  int32_t trackingID = -1;  // -1: no contact in this slot
  int32_t x = 0;
  int32_t y = 0;
  int32_t distance = 0;
  int32_t toolType = 0;
};

class TouchpadDecoder {
 public:
  TouchpadDecoder(int slots, AxisRange x, AxisRange y);

  // The state a device reports when it is opened (fingers already down).
  void setSlot(int slot, const SlotState& state);
  void setCurrentSlot(int slot) { current_ = slot; }
  // True when this event completes a frame; frame() then holds it.
  bool event(uint16_t type, uint16_t code, int32_t value);
  // The contacts of every occupied slot, in slot order.
  const std::vector<ContactRecord>& frame();

 private:
  float normalise(int32_t value, const AxisRange& range, bool flip) const;

  std::vector<SlotState> slots_;
  AxisRange x_, y_;
  int current_ = 0;
  bool dropped_ = false;
  std::vector<ContactRecord> frame_;
};

}  // namespace velkor
