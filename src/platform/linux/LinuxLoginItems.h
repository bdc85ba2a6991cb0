#pragma once
// The login item as an XDG autostart entry: <config>/autostart/<id>.desktop,
// whose Exec starts this executable by its absolute path. The file is written
// atomically and never through a symbolic link.
#include <string>

#include "platform/LoginItems.h"
#include "platform/linux/DesktopEntry.h"

namespace velkor {

class LinuxLoginItems final : public LoginItems {
 public:
  // `executablePath` must be absolute; `autostartFolder` is normally
  // XdgPaths::configHome + "/autostart".
  LinuxLoginItems(std::string identifier, std::string displayName, std::string executablePath,
                  std::string autostartFolder);

  // enabled: our entry, switched on, starting this executable; notRegistered:
  // no entry, or one the user switched off (Hidden, X-GNOME-Autostart-enabled);
  // notFound: our entry starting another path (a moved installation).
  LoginItemStatus status() const override;
  // notPermitted when something that is not a regular file sits at the path.
  Result<void, LoginItemError> registerItem() override;
  Result<void, LoginItemError> unregisterItem() override;

  std::string entryPath() const;
  // The file's text, as registerItem writes it.
  std::string entryText() const;

 private:
  std::string identifier_;
  std::string displayName_;
  std::string executablePath_;
  std::string folder_;
};

}  // namespace velkor
