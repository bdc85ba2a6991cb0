#pragma once
// Opening URLs, documents and applications. Arguments are passed as a list and
// never through a shell.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"

namespace velkor {

enum class LaunchError { notFound, refused, failed };

struct LaunchRequest {
  // Exactly one of the two names the application.
  std::optional<std::string> bundleIdentifier;
  std::optional<std::string> applicationPath;
  std::vector<std::string> arguments;
  bool activate = true;
};

class Launcher {
 public:
  virtual ~Launcher() = default;
  // Opens the URL (or file URL) with its default application, or with the
  // application at `applicationPath`.
  virtual Result<void, LaunchError> openUrl(const std::string& url,
                                            const std::optional<std::string>& applicationPath) = 0;
  // Starts (or activates) an application; the result is its process number.
  virtual Result<int32_t, LaunchError> launchApplication(const LaunchRequest& request) = 0;
  // Shows the file or folder in the file browser.
  virtual Result<void, LaunchError> revealInFileBrowser(const std::string& path) = 0;
};

}  // namespace velkor
