#pragma once
// The trackpad's raw contacts.
#include <cstdint>
#include <functional>
#include <vector>

namespace velkor {

struct TouchContact {
  int32_t identifier = 0;
  int32_t state = 0;    // 1 starting .. 7 gone, as the device reports
  double x = 0, y = 0;  // normalized 0..1, origin bottom left
  double velocityX = 0, velocityY = 0;
  double size = 0;
};

struct ContactFrame {
  double timestamp = 0;  // seconds
  int32_t frame = 0;
  std::vector<TouchContact> contacts;
};

class MultitouchDevice {
 public:
  virtual ~MultitouchDevice() = default;
  // False when there is no device or it cannot be opened.
  virtual bool start(std::function<void(const ContactFrame&)> onFrame) = 0;
  virtual void stop() = 0;
  virtual bool isRunning() const = 0;
};

}  // namespace velkor
