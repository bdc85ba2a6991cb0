#pragma once
// What a plugin's "reveal" shows in the file manager: the window's document,
// read twice between two proofs of the window's number so that a window that
// changed meanwhile reveals nothing, or the application's executable for an
// application row.
#include <functional>
#include <optional>
#include <string>

#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/WindowServer.h"
#include "platform/Workspace.h"

namespace velkor {

struct FinderRevealResolution {
  enum class Kind { file, noDocument, unavailable, fileMissing };
  Kind kind = Kind::unavailable;
  std::string path;  // file: the standardized absolute path
  friend bool operator==(const FinderRevealResolution&, const FinderRevealResolution&) = default;
};

struct FinderRevealPlatform {
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  const Workspace& workspace;
};

namespace FinderReveal {

using Exists = std::function<bool(const std::string& path)>;
bool pathExists(const std::string& path);

// The local path of a file URL ("file:" with an absolute path, no query or
// fragment, host empty or "localhost"), with "." and ".." resolved, when the
// path exists; none otherwise.
std::optional<std::string> localFile(const std::optional<std::string>& url, const Exists& exists = pathExists);

// Off the main thread; may block on window reads. The gate is checked between
// the steps.
FinderRevealResolution target(const FinderRevealPlatform& platform, const WindowItem& row,
                              const WindowActivationGate& gate, const Exists& exists = pathExists);

}  // namespace FinderReveal
}  // namespace velkor
