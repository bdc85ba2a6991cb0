#pragma once
// The touchpad as the kernel's evdev interface shows it, read through
// libevdev: the first device (or the one named) that speaks the multitouch
// slot protocol with positions and is not a touchscreen. A reader thread
// waits on the device and feeds its events to the decoder; after a buffer
// overrun libevdev's resynchronisation events bring the slots up to date.
#include <memory>
#include <optional>
#include <string>
#include <thread>

#include "foundation/UniqueFd.h"
#include "trackpad_helper/ContactSource.h"

struct libevdev;

namespace velkor {

class EvdevTouchpad final : public ContactSource {
 public:
  struct OpenResult {
    std::unique_ptr<EvdevTouchpad> touchpad;
    // Why there is none, in one line for the user.
    std::string problem;
  };
  // `path` names one device; none scans /dev/input/event* in number order.
  static OpenResult open(const std::optional<std::string>& path, const std::string& folder = "/dev/input");

  ~EvdevTouchpad() override;
  bool start(FrameCallback onFrame) override;
  void stop() override;
  const std::string& path() const { return path_; }

 private:
  EvdevTouchpad(UniqueFd fd, libevdev* device, std::string path);
  void run(FrameCallback onFrame);

  UniqueFd fd_;
  libevdev* device_;
  std::string path_;
  UniqueFd wake_;
  std::thread thread_;
};

}  // namespace velkor
