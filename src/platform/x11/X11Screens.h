#pragma once
// Displays from RandR monitors (the whole root window when RandR gives none).
// The first screen is the primary monitor; frames are converted from X's
// top-left, y-down root coordinates to bottom-left, y-up with the primary's
// height. The visible frame is the monitor cut by _NET_WORKAREA of the current
// desktop. Display identifiers are UUIDs made from the monitor's name, so the
// Spaces layout and the screens agree on them.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/Screens.h"
#include "platform/x11/XConnection.h"

namespace velkor {

struct XMonitor {
  uint32_t id = 0;                // first RandR output, else position + 1
  std::string name;
  std::string displayIdentifier;  // UUID text
  Rect bounds;                    // root coordinates
  bool primary = false;
};

// Primary first, then RandR's order.
Result<std::vector<XMonitor>, XError> readMonitors(XConnection& x, XConnection::Deadline deadline);

class X11Screens final : public Screens {
 public:
  explicit X11Screens(std::shared_ptr<XConnection> connection);
  // Empty when the server does not answer in time.
  std::vector<Screen> screens() const override;
  Point pointerLocation() const override;

 private:
  std::shared_ptr<XConnection> x_;
};

}  // namespace velkor
