#pragma once
// Whose plugin files are trusted: files and folders of the user that nobody
// else can change. Write access for the group is harmless when the group is
// the user's private group (the user's primary group, with no other member),
// as distributions with a 002 umask give every user. Refusals carry the
// reason and the command that fixes it, for the Plugins list.
#include <sys/stat.h>
#include <sys/types.h>

#include <optional>
#include <string>

namespace velkor {

class PluginFileTrust {
 public:
  explicit PluginFileTrust(uid_t owner);

  uid_t owner() const { return owner_; }
  // Nobody but the owner can write it (group write only in a private group).
  bool closedToOthers(const struct stat& info) const;
  // For a file: owned by the user and closed to others; for the folder of a
  // linked file, root's folders count as well.
  bool trustedFile(const struct stat& info) const { return info.st_uid == owner_ && closedToOthers(info); }
  bool trustedFolder(const struct stat& info, bool rootAllowed) const {
    return (info.st_uid == owner_ || (rootAllowed && info.st_uid == 0)) && closedToOthers(info);
  }
  // The user's name for commands, or the number. Looked up when first asked:
  // a folder scan that finds nothing to complain about needs
  // no read of the account database.
  const std::string& userName() const;

  // The private group of `owner`, if it has one: its primary group, when no
  // other account has it as primary group and no one else is listed in it.
  static std::optional<gid_t> privateGroupOf(uid_t owner);

 private:
  uid_t owner_;
  mutable std::optional<std::string> userName_;
  // Looked up once, when a file or folder first needs it.
  mutable bool groupKnown_ = false;
  mutable std::optional<gid_t> privateGroup_;
};

namespace PluginFileText {
// A path as one word for a POSIX shell.
std::string quoted(const std::string& path);
std::string fileWritable(const std::string& path);
std::string notOwned(const std::string& path, const std::string& user);
std::string folderUnsafe(const std::string& folder);
std::string linkNotFile(const std::string& path);
std::string linkTargetNotOwned(const std::string& target, const std::string& user);
std::string linkTargetWritable(const std::string& target);
// A folder shared on purpose (sticky, as /tmp) or another user's is not the
// user's to close: the file moves, or the link goes.
std::string linkFolderShared(const std::string& linkPath);
std::string linkFolderUnsafe(const std::string& folder);
// The plugin folder is a link to a folder that is not the user's to close, or
// that others can change.
std::string folderLinkNotOwned(const std::string& target, const std::string& linkPath);
std::string folderLinkUnsafe(const std::string& target);
}  // namespace PluginFileText

}  // namespace velkor
