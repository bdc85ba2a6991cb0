#pragma once
// Window images of the simulated desktop: a flat colour derived from the window
// number, at the window's size scaled down to fit.
#include <memory>

#include "platform/WindowCapture.h"
#include "platform/sim/SimDesktop.h"

namespace velkor {

class SimWindowCapture final : public WindowCapture {
 public:
  explicit SimWindowCapture(std::shared_ptr<SimDesktop> desktop) : desktop_(std::move(desktop)) {}
  bool preflight() const override { return permitted_; }
  bool requestAccess() override { return permitted_; }
  Result<CapturedImage, CaptureError> capture(uint32_t windowNumber, Size maxSize) override;

  void setPermitted(bool permitted) { permitted_ = permitted; }

 private:
  std::shared_ptr<SimDesktop> desktop_;
  bool permitted_ = true;
};

}  // namespace velkor
