/*
 * Judges from stat data and the account database whether anyone but one user can write a file or
 * folder, and words the refusals. Mode bits are tried first; the account database is read only
 * when group write makes the answer depend on who shares the group. Const methods keep the results
 * in mutable members without a lock, so threads must not share one object unguarded.
 */
#include "plugins/PluginFileTrust.h"

#include <grp.h>
#include <pwd.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace velkor {

namespace {

std::vector<char> lookupBuffer() {
  // sysconf gives -1 when the system states no limit; 16384 bytes are used then.
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  return std::vector<char>(size > 0 ? static_cast<std::size_t>(size) : 16384);
}

std::string nameOf(uid_t uid) {
  passwd entry{};
  passwd* found = nullptr;
  auto buffer = lookupBuffer();
  // A missing account is a return of 0 with found left null, so both are tested; uid 1234 without
  // an account yields "1234".
  if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_name;
  return std::to_string(uid);
}

}  // namespace

PluginFileTrust::PluginFileTrust(uid_t owner) : owner_(owner) {}

const std::string& PluginFileTrust::userName() const {
  if (!userName_) userName_ = nameOf(owner_);
  return *userName_;
}

// Mode 0644 passes and 0666 fails without a lookup; 0664 passes only when the file's group is the
// owner's private one.
bool PluginFileTrust::closedToOthers(const struct stat& info) const {
  if (info.st_mode & S_IWOTH) return false;
  if (!(info.st_mode & S_IWGRP)) return true;
  // A separate flag, because an empty privateGroup_ is also an answer and must not trigger the
  // lookup again.
  if (!groupKnown_) {
    privateGroup_ = privateGroupOf(owner_);
    groupKnown_ = true;
  }
  return privateGroup_ && info.st_gid == *privateGroup_;
}

std::optional<gid_t> PluginFileTrust::privateGroupOf(uid_t owner) {
  passwd user{};
  passwd* foundUser = nullptr;
  auto userBuffer = lookupBuffer();
  if (::getpwuid_r(owner, &user, userBuffer.data(), userBuffer.size(), &foundUser) != 0 || !foundUser)
    return std::nullopt;
  const gid_t primary = user.pw_gid;
  const std::string name = user.pw_name;

  std::vector<char> groupBuffer(65536);
  group entry{};
  group* foundGroup = nullptr;
  int error = 0;
  // The buffer doubles from 65536 bytes up to 16 MiB, eight times at most; ERANGE at that size
  // counts as no private group.
  while ((error = ::getgrgid_r(primary, &entry, groupBuffer.data(), groupBuffer.size(), &foundGroup)) == ERANGE &&
         groupBuffer.size() < (1u << 24))
    groupBuffer.resize(groupBuffer.size() * 2);
  if (error != 0 || !foundGroup) return std::nullopt;
  // The owner may be listed in its own group; one other name rules the group out.
  for (char** member = entry.gr_mem; member && *member; ++member)
    if (name != *member) return std::nullopt;

  // Any other account whose primary group it is shares it. The account
  // enumeration keeps its place in the C library, hence the lock.
  static std::mutex enumeration;
  std::lock_guard lock(enumeration);
  bool shared = false;
  ::setpwent();
  while (passwd* other = ::getpwent()) {
    // Compared by uid, so a second account name with the owner's uid does not count as sharing.
    if (other->pw_gid == primary && other->pw_uid != owner) {
      shared = true;
      // Leaves the loop, not the function, so that endpwent still runs.
      break;
    }
  }
  ::endpwent();
  if (shared) return std::nullopt;
  return primary;
}

namespace PluginFileText {

// A quote cannot be escaped inside single quotes, so each one closes the word, adds an escaped
// quote and reopens it: it's.js becomes 'it'\''s.js'.
std::string quoted(const std::string& path) {
  std::string out = "'";
  for (char c : path) {
    if (c == '\'')
      out += "'\\''";
    else
      out += c;
  }
  return out + "'";
}

std::string fileWritable(const std::string& path) {
  return "plugin file can be changed by other users; to fix it, run: chmod go-w " + quoted(path);
}
std::string notOwned(const std::string& path, const std::string& user) {
  return "plugin file is not owned by you; to fix it, run: sudo chown " + user + " " + quoted(path);
}
std::string folderUnsafe(const std::string& folder) {
  return "plugin folder can be changed by other users; to fix it, run: chmod go-w " + quoted(folder);
}
std::string linkNotFile(const std::string& path) {
  return "plugin file is a symbolic link to something that is not a file; to fix it, run: rm " + quoted(path);
}
std::string linkTargetNotOwned(const std::string& target, const std::string& user) {
  return "plugin file is a symbolic link to a file that is not owned by you; to fix it, run: sudo chown " + user + " " +
         quoted(target);
}
std::string linkTargetWritable(const std::string& target) {
  return "plugin file is a symbolic link to a file other users can change; to fix it, run: chmod go-w " +
         quoted(target);
}
std::string linkFolderShared(const std::string& linkPath) {
  return "plugin file is a symbolic link into a folder other users share; to fix it, move the file into a folder of "
         "your own and link to it there, or run: rm " +
         quoted(linkPath);
}
std::string linkFolderUnsafe(const std::string& folder) {
  return "plugin file is a symbolic link into a folder other users can change; to fix it, run: chmod go-w " +
         quoted(folder);
}

// The reason names the target, but rm gets the link, so the folder behind it stays.
std::string folderLinkNotOwned(const std::string& target, const std::string& linkPath) {
  return "plugin folder is a link to " + quoted(target) +
         ", a folder that is not yours; to fix it, link to a folder of your own instead, or run: rm " +
         quoted(linkPath);
}
std::string folderLinkUnsafe(const std::string& target) {
  return "plugin folder is a link to a folder other users can change; to fix it, run: chmod go-w " + quoted(target);
}

}  // namespace PluginFileText
}  // namespace velkor
