#pragma once
// Reads the plugin folder into a snapshot of file contents. Only regular
// files owned by the user, that nobody else can change (PluginFileTrust), in a
// folder nobody else can write, are read; a symbolic link is followed to such
// a file in such a folder, and refused otherwise. The folder itself may be a
// link to a folder of the user's that nobody else can write. Every refused plugin file is
// kept with the reason and the command that fixes it, so that the Plugins
// list can say so. The number of files and the bytes read per file are
// bounded.
#include <sys/types.h>
#include <time.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>

namespace velkor {

struct PluginFileSnapshot {
  enum class Kind { contents, unreadable, refused };
  Kind kind = Kind::unreadable;
  std::string bytes;   // contents: at most maxFileBytes
  std::string reason;  // refused: the message shown after the file name
  // Refused for a fault of the folder, the same for every file in it: said once.
  bool folderWide = false;

  static PluginFileSnapshot contents(std::string bytes) { return {Kind::contents, std::move(bytes), {}}; }
  static PluginFileSnapshot unreadable() { return {Kind::unreadable, {}, {}}; }
  static PluginFileSnapshot refused(std::string reason) { return {Kind::refused, {}, std::move(reason)}; }
  static PluginFileSnapshot refusedWithFolder(std::string reason) {
    return {Kind::refused, {}, std::move(reason), true};
  }
  friend bool operator==(const PluginFileSnapshot&, const PluginFileSnapshot&) = default;
};

// File name (extension included) to its read state.
using PluginFolderSnapshot = std::map<std::string, PluginFileSnapshot>;

namespace PluginFolderText {
inline constexpr const char* tooMany = "too many plugin files; only the first 256 are read";
}  // namespace PluginFolderText

// What scans read, so that a scan reads a file again only
// when it changed: its contents are taken from here while it is the same file
// with the same size and times, and was already settled when it was read (a
// write within the file system's time granularity of that read would
// otherwise go unseen). Scans on several threads may share one.
struct PluginFolderReadCache {
  struct Entry {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{}, changed{};
    std::string bytes;
  };
  std::mutex mutex;
  std::map<std::string, Entry> files;
  uint64_t reads = 0;  // files read from disk
  // The wall clock a read is stamped with (tests move it).
  std::function<timespec()> now;
};

namespace PluginFolderScan {

inline constexpr std::size_t maxFiles = 256;
// One byte past the inspection limit, so an oversized file is recognised.
inline constexpr std::size_t maxFileBytes = 524'289;

// True for a name whose extension, lower-cased, is exactly "js".
bool isPluginFileName(const std::string& name);

// None when the folder cannot be opened or listed. `owner` is the user the
// files must belong to.
// With `cache`, unchanged files are not read again.
std::optional<PluginFolderSnapshot> scan(const std::string& folder, uid_t owner,
                                         PluginFolderReadCache* cache = nullptr);

// Where the plugin files that are symbolic links lead: every folder a link on
// the way lies in, and the folder of the file at the end, each with the names
// there that matter. A change there changes the plugin without a change in
// the plugin folder.
using LinkTargets = std::map<std::string, std::set<std::string>>;
LinkTargets linkTargets(const std::string& folder);

}  // namespace PluginFolderScan
}  // namespace velkor
