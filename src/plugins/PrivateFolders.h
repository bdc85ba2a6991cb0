#pragma once
// Folders only their user may enter, made so whatever the umask: a permissive
// umask (002 where every user has a private group) must not leave a plugin
// folder that others could write into.
#include <string>

namespace velkor::PrivateFolders {

// Creates each missing folder of `path` with mode exactly 0700. Folders that
// already exist are left as they are; a link where a folder belongs is
// followed as the path resolves. 0 on success, else the errno.
int create(const std::string& path);

}  // namespace velkor::PrivateFolders
