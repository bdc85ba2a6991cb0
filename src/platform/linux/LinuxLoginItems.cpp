/*
 * Keeps the login item as one small desktop file, which is the whole state: nothing is cached, so
 * status reads and parses it afresh on each call. registerItem checks the fields, makes the folder
 * and writes entryText; status expands the Exec line again and compares its program with
 * executablePath_; unregisterItem removes the file.
 */
#include "platform/linux/LinuxLoginItems.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "foundation/Files.h"

namespace velkor {
namespace {

// Limits what status will read; a larger file counts as not registered.
constexpr std::size_t kMaxLoginEntryBytes = 64 * 1024;

// A newline inside a name or path would begin a new line of the entry, so registerItem refuses
// such text.
bool entryHasControlCharacters(const std::string& text) {
  for (unsigned char c : text) {
    if (c < 0x20 || c == 0x7F) return true;
  }
  return false;
}

// Creates each missing folder of `path` (0700); an existing link is not a folder.
bool makeAutostartFolders(const std::string& path) {
  // For "/home/a/.config" this tries "/home", "/home/a", then the whole path, where find returns
  // npos and ends the loop.
  for (size_t slash = 1; slash != std::string::npos;) {
    slash = path.find('/', slash + 1);
    std::string prefix = path.substr(0, slash);
    if (mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) return false;
  }
  struct stat info {};
  // EEXIST is also what mkdir gives for a file or link, hence this last look. Only the final
  // component is held to it; links higher up are followed.
  return lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

}  // namespace

LinuxLoginItems::LinuxLoginItems(std::string identifier, std::string displayName, std::string executablePath,
                                 std::string autostartFolder)
    : identifier_(std::move(identifier)),
      displayName_(std::move(displayName)),
      executablePath_(std::move(executablePath)),
      folder_(std::move(autostartFolder)) {}

std::string LinuxLoginItems::entryPath() const { return folder_ + "/" + identifier_ + ".desktop"; }

// The path is quoted because Exec is split into words: "/opt/My App/run" has to come back as one
// word in status.
std::string LinuxLoginItems::entryText() const {
  return "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=" +
         displayName_ +
         "\n"
         "Exec=" +
         quoteExecArgument(executablePath_) +
         "\n"
         "Terminal=false\n"
         "NoDisplay=true\n"
         "X-GNOME-Autostart-enabled=true\n";
}

LoginItemStatus LinuxLoginItems::status() const {
  auto text = FileSystem::readFile(entryPath(), kMaxLoginEntryBytes);
  if (!text) return LoginItemStatus::notRegistered;
  auto entry = parseDesktopEntry(text.value());
  if (!entry) return LoginItemStatus::notRegistered;
  // A missing autostart key does not compare equal to "false", so only an explicit "false"
  // switches the entry off.
  if (entry->boolean("Hidden") || entry->value("X-GNOME-Autostart-enabled") == "false") {
    return LoginItemStatus::notRegistered;
  }
  auto exec = entry->value("Exec");
  if (!exec) return LoginItemStatus::notFound;
  auto argv = expandExec(*exec, {}, entry.value(), entryPath());
  // Compares the first word after unquoting, so differences in quoting or further arguments don't
  // matter.
  if (!argv || argv->front().front() != executablePath_) return LoginItemStatus::notFound;
  return LoginItemStatus::enabled;
}

Result<void, LoginItemError> LinuxLoginItems::registerItem() {
  if (executablePath_.empty() || executablePath_.front() != '/' || entryHasControlCharacters(executablePath_) ||
      entryHasControlCharacters(displayName_) || identifier_.empty() || identifier_.find('/') != std::string::npos ||
      entryHasControlCharacters(identifier_)) {
    return fail(LoginItemError::failed);
  }
  if (!makeAutostartFolders(folder_)) return fail(LoginItemError::failed);
  FileSystem::AtomicWriteOptions options;
  options.mode = 0644;
  auto written = FileSystem::writeAtomically(entryPath(), entryText(), options);
  if (!written) {
    auto kind = written.error().kind;
    bool notOurs =
        kind == FileErrorKind::isLink || kind == FileErrorKind::wrongType || kind == FileErrorKind::permissionDenied;
    return fail(notOurs ? LoginItemError::notPermitted : LoginItemError::failed);
  }
  return {};
}

Result<void, LoginItemError> LinuxLoginItems::unregisterItem() {
  std::string path = entryPath();
  struct stat info {};
  // lstat looks at a link itself, not its target. An absent entry is success, so unregistering
  // twice is fine.
  if (lstat(path.c_str(), &info) != 0) {
    return errno == ENOENT ? Result<void, LoginItemError>{} : fail(LoginItemError::failed);
  }
  // A link or folder at our name is not our entry: leave it alone.
  if (!S_ISREG(info.st_mode)) return fail(LoginItemError::notPermitted);
  // ENOENT here means the file went away after the lstat, which is the wanted result anyway.
  if (unlink(path.c_str()) != 0 && errno != ENOENT) {
    return fail(errno == EACCES || errno == EPERM ? LoginItemError::notPermitted : LoginItemError::failed);
  }
  return {};
}

}  // namespace velkor
