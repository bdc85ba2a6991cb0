#pragma once
// The toolkit's xcb connection, borrowed: the toolkit opened it and closes it.
#include <optional>

#include "platform/ToolkitConnection.h"

struct xcb_connection_t;

namespace velkor {

class X11ToolkitConnection final : public ToolkitConnection {
 public:
  explicit X11ToolkitConnection(xcb_connection_t* connection) : connection_(connection) {}
  void setMapped(uintptr_t nativeWindow, bool mapped) override;
  void flush() override;
  void roundTrip() override;
  bool windowExists(uintptr_t nativeWindow) override;

  // The window an event of the toolkit's connection says was destroyed, when
  // it is the toolkit's own (the toolkit hears of its windows' structure,
  // not of others'); none for every other event.
  static std::optional<uintptr_t> destroyedWindow(const void* toolkitEvent);

 private:
  xcb_connection_t* connection_;
};

}  // namespace velkor
