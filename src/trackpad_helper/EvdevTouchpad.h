#pragma once
// The touchpad as the kernel's evdev interface shows it, read through
// libevdev: the first device (or the one named) that speaks the multitouch
// slot protocol with positions and is not a touchscreen. A reader thread
// waits on the device and feeds its events to the decoder; after a buffer
// overrun libevdev's resynchronisation events bring the slots up to date.
#include <unistd.h>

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
  // What the search for a touchpad met, to tell the true reason there is none.
  struct OpenFindings {
    bool named = false;  // one device was named
    std::string where;   // that device, or the folder scanned
    bool folderExists = true;
    int candidates = 0;      // devices tried
    int missing = 0;         // named and not there
    int denied = 0;          // the kernel refused the reading
    int notInput = 0;        // opened, but no event device
    int notTouchpad = 0;     // an event device of another kind
    std::string otherError;  // the last other failure to open, as the system words it
  };
  // `path` names one device; none scans /dev/input/event* in number order.
  // `root`: the user is the superuser, whom group membership does not help.
  static OpenResult open(const std::optional<std::string>& path, const std::string& folder = "/dev/input",
                         bool root = ::geteuid() == 0);
  // The one line that says why no touchpad was found; it names the "input"
  // group only when permission was denied to a user who is not root.
  static std::string problemText(const OpenFindings& findings, bool root);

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
