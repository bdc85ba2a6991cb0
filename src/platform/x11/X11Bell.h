#pragma once
// The desktop's audible bell, for a refused key or action.
#include "foundation/Result.h"
#include "platform/x11/XConnection.h"

namespace velkor {

// Rings the bell at the server's base volume and flushes, without waiting
// for the server (the caller is the main thread). Fails only when the
// connection is gone.
Result<void, XError> x11Bell(XConnection& connection);

}  // namespace velkor
