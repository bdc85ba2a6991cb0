#pragma once
// Tells when folders change (an entry added, removed, renamed, written, its
// mode or owner changed; the folder itself changed, removed or moved) through
// one inotify descriptor that the main loop watches, so that nothing has to
// look at the folders again and again. A folder that does not exist yet is
// watched through its nearest existing ancestor, so its creation is seen.
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace velkor {

struct WatchedFolder {
  std::string path;             // absolute
  std::set<std::string> names;  // the entries whose changes count; empty: all
  friend bool operator==(const WatchedFolder&, const WatchedFolder&) = default;
};

class FolderChangeWatch {
 public:
  // The error is a line for the user.
  static Result<std::unique_ptr<FolderChangeWatch>, std::string> create();
  FolderChangeWatch(const FolderChangeWatch&) = delete;
  FolderChangeWatch& operator=(const FolderChangeWatch&) = delete;

  // Readable once something happened in a watched folder.
  int descriptor() const { return fd_.get(); }
  // Watches exactly these folders from now on. Fails (a line for the user)
  // only when the system refuses a watch for another reason than a missing
  // folder (the watch limit reached).
  Result<void, std::string> watch(std::vector<WatchedFolder> folders);
  // Takes what the kernel reported; true when a change that counts came. A
  // folder that came or went is watched anew.
  Result<bool, std::string> take();

 private:
  FolderChangeWatch() = default;
  // The names that count in one kernel watch; `all` for every entry.
  struct Interest {
    bool all = false;
    std::set<std::string> names;
  };
  Result<void, std::string> renew();

  UniqueFd fd_;
  std::vector<WatchedFolder> wanted_;
  std::map<int, Interest> watches_;
};

}  // namespace velkor
