/*
 * Narrows the data folder first, then the plugins folder, then two record folders and the run
 * folders directly inside them. Each folder is opened with checks on its kind and owner, and the
 * mode is read and changed through that open descriptor. The outcome of a parent decides whether
 * its children are visited, so the order from the top down matters.
 */
#include "app/OwnDataFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <vector>

#include "foundation/Files.h"
#include "platform/linux/SimulatedRun.h"

namespace velkor::OwnDataFolders {
namespace {

// What became of one folder: absent is silent, refused has been reported, and only ours lets the
// caller go on to the folders below.
enum class Outcome { ours, absent, refused };

// Works on the opened descriptor rather than the path, so the folder that was checked is the one
// whose mode changes, even if the path is replaced meanwhile.
Outcome narrowOne(const std::string& path, const std::function<void(const std::string&)>& errorLine) {
  auto opened = FileSystem::openChecked(path, FileSystem::OpenChecks{FileSystem::FileType::directory, ::geteuid(), 0});
  if (!opened) {
    const auto& error = opened.error();
    if (error.kind == FileErrorKind::notFound) return Outcome::absent;
    std::string why;
    if (error.kind == FileErrorKind::isLink)
      why = "is a link, not a folder of ours";
    else if (error.kind == FileErrorKind::wrongType)
      why = "is not a folder";
    else if (error.kind == FileErrorKind::wrongOwner)
      why = "belongs to another user";
    else
      why = std::string("can\u2019t be opened (") + std::strerror(error.errnoValue != 0 ? error.errnoValue : EIO) + ")";
    errorLine("Swivane: " + path + " " + why + "; its permissions are left as they are\n");
    return Outcome::refused;
  }
  struct stat info {};
  if (::fstat(opened->get(), &info) != 0) {
    errorLine("Swivane: " + path + " can\u2019t be examined (" + std::strerror(errno) +
              "); its permissions are left as they are\n");
    return Outcome::refused;
  }
  // Any group or other bit triggers the change: 0755 & 0077 is 0055, so the mode becomes 0700,
  // while 0500 gives 0 and stays as it is.
  if ((info.st_mode & 0077) != 0 && ::fchmod(opened->get(), 0700) != 0) {
    errorLine("Swivane: " + path + " is open to other users and can\u2019t be narrowed (" + std::strerror(errno) +
              ")\n");
  }
  return Outcome::ours;
}

// The folders of ours directly in `folder`, by the names the program gives them.
std::vector<std::string> runFolders(const std::string& folder) {
  std::vector<std::string> found;
  std::error_code error;
  // The error-code forms do not throw: a folder that cannot be read gives an empty list, and an
  // error midway ends the walk with what was found so far.
  for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    const std::string name = it->path().filename().string();
    if (name.rfind("display-", 0) == 0 || SimulatedRun::validName(name)) found.push_back(it->path().string());
  }
  return found;
}

}  // namespace

void narrow(const std::string& dataFolder, const std::function<void(const std::string&)>& errorLine) {
  // Nothing is narrowed through a folder that is not ours.
  if (narrowOne(dataFolder, errorLine) != Outcome::ours) return;
  narrowOne(dataFolder + "/Plugins", errorLine);
  for (const char* records : {"/WindowCommands", "/BrowserBridge"}) {
    const std::string folder = dataFolder + records;
    // A record folder that is absent or refused is skipped with its runs, and the other one still
    // gets its turn.
    if (narrowOne(folder, errorLine) != Outcome::ours) continue;
    for (const auto& run : runFolders(folder)) narrowOne(run, errorLine);
  }
}

}  // namespace velkor::OwnDataFolders
