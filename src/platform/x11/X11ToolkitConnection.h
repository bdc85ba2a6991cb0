#pragma once
// The toolkit's xcb connection, borrowed: the toolkit opened it and closes it.
#include "platform/ToolkitConnection.h"

struct xcb_connection_t;

namespace velkor {

class X11ToolkitConnection final : public ToolkitConnection {
 public:
  explicit X11ToolkitConnection(xcb_connection_t* connection) : connection_(connection) {}
  void setMapped(uintptr_t nativeWindow, bool mapped) override;
  void flush() override;
  void roundTrip() override;

 private:
  xcb_connection_t* connection_;
};

}  // namespace velkor
