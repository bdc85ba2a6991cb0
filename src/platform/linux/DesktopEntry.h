#pragma once
// Desktop entry files: the [Desktop Entry] group, and its Exec line turned into
// argument vectors (never a shell command line).
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {

enum class DesktopEntryError {
  noMainGroup,    // no [Desktop Entry] group
  malformedLine,  // a line that is neither a group, a key=value, a comment nor blank
};

struct DesktopEntry {
  // Keys of the [Desktop Entry] group, values unescaped (\s \n \t \r \\).
  std::map<std::string, std::string> values;

  std::optional<std::string> value(const std::string& key) const;
  bool boolean(const std::string& key) const;  // "true" only
};

Result<DesktopEntry, DesktopEntryError> parseDesktopEntry(std::string_view text);

// Where installed applications' entries live, the user's folder first:
// <dataHome>/applications, then <dir>/applications for each of dataDirs.
std::vector<std::string> applicationFolders(const XdgPaths& paths);

enum class DesktopEntryFileError {
  notFound,
  unreadable,  // not a regular file, too large, or a read error
  malformed,
};

// One entry file, read and parsed. Links are followed: packaged applications
// install their entries as links into their own folders.
Result<DesktopEntry, DesktopEntryFileError> readDesktopEntryFile(const std::string& path);

enum class ExecError {
  empty,
  unterminatedQuote,
  unquotedReserved,   // a shell character outside quotes
  fieldCodeInQuotes,  // %f/%u/... inside a quoted argument
  fieldCodeNotAlone,  // %F, %U or %i not as an argument of its own
  unknownFieldCode,
  nonFileTarget,  // a URL given to an application that takes files only
};

// Splits an Exec value (already unescaped as a string) by the quoting rules of
// the desktop entry format and expands the field codes with `targets` (URLs or
// absolute paths). Several argument vectors come back when the application
// takes one file or URL per start (%f, %u) and several are given. Targets
// never pass through a shell and never split or join other arguments.
Result<std::vector<std::vector<std::string>>, ExecError> expandExec(std::string_view exec,
                                                                    const std::vector<std::string>& targets,
                                                                    const DesktopEntry& entry,
                                                                    const std::string& entryPath);

// An argument quoted for an Exec line (the inverse of the splitting above), then
// escaped as a desktop entry string value.
std::string quoteExecArgument(std::string_view argument);

}  // namespace velkor
