#include "platform/x11/X11Bell.h"

namespace velkor {

Result<void, XError> x11Bell(XConnection& connection) {
  if (connection.connectionLost()) return fail(XError{XError::Kind::disconnected});
  // Percent 0: the base volume the user set for the keyboard.
  xcb_bell(connection.raw(), 0);
  connection.flush();
  return {};
}

}  // namespace velkor
