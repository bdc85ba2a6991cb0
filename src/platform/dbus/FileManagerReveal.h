#pragma once
// Showing a file in the user's file manager: through the freedesktop
// FileManager1 interface when a file manager offers it on the session bus
// (running or startable by the bus), else by opening the containing folder
// with the default handler. Main thread.
#include <optional>
#include <string>

#include "platform/Launcher.h"

namespace velkor {

class FileManagerReveal {
 public:
  // `launcher` opens the folder when no file manager is on the bus; it
  // outlives this object. The session bus, or the bus at `busAddress`.
  explicit FileManagerReveal(Launcher& launcher, std::optional<std::string> busAddress = std::nullopt)
      : launcher_(launcher), busAddress_(std::move(busAddress)) {}

  // `path` is absolute; false when nothing could show it.
  bool reveal(const std::string& path);

  // The bus part alone: true once a file manager accepted the request.
  static bool showItems(const std::string& fileUrl, const std::optional<std::string>& busAddress = std::nullopt);

 private:
  Launcher& launcher_;
  std::optional<std::string> busAddress_;
};

}  // namespace velkor
