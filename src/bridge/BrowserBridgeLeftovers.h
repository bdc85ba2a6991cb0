#pragma once
// What a program that ended without cleaning up (killed, or a crash) left of
// the local sockets: socket folders ("vkb-<uuid>") of this user that no one
// listens in any more, and locator records whose publisher is gone. Removed at
// the next start; folders and records of instances that still run stay.
#include <cstddef>
#include <string>

#include "foundation/UniqueFd.h"
#include "platform/KernelProcessInfo.h"

namespace velkor::BrowserBridgeLeftovers {

// An empty socket folder made less than this long ago may be a starting
// server's, before it takes the folder's lock.
inline constexpr double youngFolderSeconds = 10.0;

// A server holds its socket folder (a shared lock on it) for as long as it
// runs, so that a sweep never takes a live one's folder. Invalid when the
// folder cannot be opened or locked (the server runs without).
UniqueFd holdSocketFolder(const std::string& folder);

// Removes this user's socket folders under `socketRoot` that no running
// server holds and that hold only sockets nobody listens on (or nothing at
// all, made a while ago); returns how many went. Anything else found in a
// folder keeps it.
size_t removeDeadSocketFolders(const std::string& socketRoot);

// Removes the record in the locator folder `folder` when its publisher is
// gone, and the folder too when `removeEmptyFolder` and nothing else is left.
// True when something was removed.
bool removeDeadRecord(const std::string& folder, const std::string& socketRoot, const std::string& ownExecutable,
                      const KernelProcessInfo& kernel, bool removeEmptyFolder);

}  // namespace velkor::BrowserBridgeLeftovers
