#pragma once
// Copies the plugins shipped with the application into the user's plugin
// folder: on first use the whole folder comes into existence at once (a
// staging folder renamed into place), on request only the missing files are
// added. Files already there are never replaced. Blocking; off the main thread.
#include <optional>
#include <vector>
#include <string>

#include "foundation/Result.h"

namespace velkor {

namespace BundledPluginInstaller {

struct Counts {
  int installed = 0;
  int existing = 0;
  int failed = 0;
  int failedErrno = 0;  // why the first of the failed ones failed
  friend bool operator==(const Counts&, const Counts&) = default;
};

struct InstallError {
  enum class Kind { noBundledPlugins, incompleteFirstInstall, fileSystem };
  Kind kind = Kind::fileSystem;
  int errnoValue = 0;  // fileSystem
};

// Plain files ending exactly in ".js", not hidden, in byte order of their names.
Result<std::vector<std::string>, InstallError> bundledFiles(const std::string& bundled);

Result<Counts, InstallError> installMissing(const std::string& bundled, const std::string& target);
// None when the target already exists.
Result<std::optional<Counts>, InstallError> installOnFirstUse(const std::string& bundled, const std::string& target);

}  // namespace BundledPluginInstaller
}  // namespace velkor
