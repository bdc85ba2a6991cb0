#pragma once
// A trackpad whose contact frames the test feeds in.
#include "platform/MultitouchDevice.h"

namespace velkor {

class SimMultitouchDevice final : public MultitouchDevice {
 public:
  explicit SimMultitouchDevice(bool present = true) : present_(present) {}
  bool start(std::function<void(const ContactFrame&)> onFrame) override {
    if (!present_ || !onFrame) return false;
    onFrame_ = std::move(onFrame);
    return true;
  }
  void stop() override { onFrame_ = nullptr; }
  bool isRunning() const override { return static_cast<bool>(onFrame_); }
  // Delivered only while running; false when dropped.
  bool feed(const ContactFrame& frame) {
    if (!onFrame_) return false;
    onFrame_(frame);
    return true;
  }

 private:
  bool present_;
  std::function<void(const ContactFrame&)> onFrame_;
};

}  // namespace velkor
