#pragma once
// Opening URLs and starting applications through desktop entries. Programs
// are started from argument vectors, detached (own session, reparented to
// init through an intermediate process), so none is left as a zombie and none
// dies with us.
#include <optional>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "platform/Launcher.h"
#include "platform/linux/DesktopEntry.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {

class LinuxLauncher final : public Launcher {
 public:
  explicit LinuxLauncher(XdgPaths paths);

  // Without an application the URL goes to xdg-open (or gio open). A URL must
  // carry a scheme, so it can never be read as an option.
  Result<void, LaunchError> openUrl(const std::string& url, const std::optional<std::string>& applicationPath) override;
  // bundleIdentifier = desktop entry id (without ".desktop"); applicationPath =
  // a .desktop file or an absolute executable. `arguments` follow the Exec line.
  // A running instance is not looked for: the application decides.
  Result<int32_t, LaunchError> launchApplication(const LaunchRequest& request) override;
  Result<void, LaunchError> revealInFileBrowser(const std::string& path) override;

  // The entry file for an id, searched in the user's folder first.
  std::optional<std::string> findEntry(const std::string& identifier) const;

  // Starts argv[0] (looked up on PATH when it has no '/') detached; the result
  // is the new process's number once it has started the program.
  static Result<int32_t, LaunchError> spawnDetached(const std::vector<std::string>& argv);

 private:
  Result<std::vector<std::vector<std::string>>, LaunchError> commandsFor(
      const std::string& application, const std::vector<std::string>& targets,
      const std::vector<std::string>& arguments) const;

  XdgPaths paths_;
};

}  // namespace velkor
