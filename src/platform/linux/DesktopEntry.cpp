#include "platform/linux/DesktopEntry.h"

#include <cstring>
#include <filesystem>

#include "foundation/Files.h"
#include "foundation/WebAddress.h"

namespace velkor {
namespace {

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

std::string unescapeString(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\' || i + 1 == raw.size()) {
      out.push_back(raw[i]);
      continue;
    }
    char next = raw[++i];
    switch (next) {
      case 's': out.push_back(' '); break;
      case 'n': out.push_back('\n'); break;
      case 't': out.push_back('\t'); break;
      case 'r': out.push_back('\r'); break;
      case '\\': out.push_back('\\'); break;
      default:  // unknown escapes are kept for the Exec splitter (\" and friends)
        out.push_back('\\');
        out.push_back(next);
        break;
    }
  }
  return out;
}

// Far above any real entry; keeps a stray large file from being read whole.
constexpr std::size_t kMaxEntryBytes = 256 * 1024;

constexpr const char* kReservedUnquoted = "'\\><~|&;$*?#()`";

bool isOneOf(char c, const char* set) { return c != '\0' && std::strchr(set, c) != nullptr; }

struct Piece {
  bool placeholder = false;
  char code = 0;
  std::string text;
};
using Token = std::vector<Piece>;

void addText(Token& token, std::string_view text) {
  if (token.empty() || token.back().placeholder) token.push_back({});
  token.back().text += text;
}

Result<std::vector<Token>, ExecError> split(std::string_view exec, const DesktopEntry& entry,
                                            const std::string& entryPath) {
  std::vector<Token> tokens;
  Token current;
  bool inToken = false;
  bool quoted = false;
  bool sawQuote = false;
  auto finish = [&] {
    // A token of deprecated codes only vanishes; "" stays an empty argument.
    if (inToken && (!current.empty() || sawQuote)) tokens.push_back(std::move(current));
    sawQuote = false;
    current.clear();
    inToken = false;
  };
  for (size_t i = 0; i < exec.size(); ++i) {
    char c = exec[i];
    if (quoted) {
      if (c == '"') {
        quoted = false;
      } else if (c == '\\' && i + 1 < exec.size() && isOneOf(exec[i + 1], "\"`$\\")) {
        addText(current, std::string_view(&exec[++i], 1));
      } else if (c == '%') {
        if (i + 1 < exec.size() && exec[i + 1] == '%') {
          addText(current, "%");
          ++i;
        } else {
          // A file name or URL spliced into a quoted string could become shell
          // code (sh -c "… %u"): not allowed.
          return fail(ExecError::fieldCodeInQuotes);
        }
      } else {
        addText(current, std::string_view(&exec[i], 1));
      }
      continue;
    }
    if (c == ' ' || c == '\t' || c == '\n') {
      finish();
      continue;
    }
    inToken = true;
    if (c == '"') {
      quoted = true;
      sawQuote = true;
      continue;
    }
    if (isOneOf(c, kReservedUnquoted)) return fail(ExecError::unquotedReserved);
    if (c != '%') {
      addText(current, std::string_view(&exec[i], 1));
      continue;
    }
    if (i + 1 == exec.size()) return fail(ExecError::unknownFieldCode);
    char code = exec[++i];
    bool alone = current.empty() && (i + 1 == exec.size() || exec[i + 1] == ' ' || exec[i + 1] == '\t');
    switch (code) {
      case '%': addText(current, "%"); break;
      case 'f':
      case 'u': current.push_back({true, code, {}}); break;
      case 'F':
      case 'U':
      case 'i':
        if (!alone) return fail(ExecError::fieldCodeNotAlone);
        current.push_back({true, code, {}});
        break;
      case 'c': addText(current, entry.value("Name").value_or("")); break;
      case 'k': addText(current, entryPath); break;
      case 'd':
      case 'D':
      case 'n':
      case 'N':
      case 'v':
      case 'm': break;  // deprecated: dropped
      default: return fail(ExecError::unknownFieldCode);
    }
  }
  if (quoted) return fail(ExecError::unterminatedQuote);
  finish();
  if (tokens.empty()) return fail(ExecError::empty);
  return tokens;
}

// A local path for %f/%F: absolute paths as they are, local file URLs decoded.
std::optional<std::string> localPath(const std::string& target) {
  if (!target.empty() && target.front() == '/') return target;
  auto address = WebAddress::parse(target);
  return address ? address->localFilePath() : std::nullopt;
}

}  // namespace

std::optional<std::string> DesktopEntry::value(const std::string& key) const {
  auto it = values.find(key);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

bool DesktopEntry::boolean(const std::string& key) const { return value(key) == "true"; }

Result<DesktopEntry, DesktopEntryError> parseDesktopEntry(std::string_view text) {
  DesktopEntry entry;
  bool inMain = false;
  bool sawMain = false;
  while (!text.empty()) {
    size_t end = text.find('\n');
    std::string_view line = trim(text.substr(0, end));
    text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      if (line.back() != ']') return fail(DesktopEntryError::malformedLine);
      std::string_view group = line.substr(1, line.size() - 2);
      inMain = group == "Desktop Entry" && !sawMain;  // only the first such group counts
      sawMain = sawMain || inMain;
      continue;
    }
    size_t equals = line.find('=');
    if (equals == std::string_view::npos || equals == 0) return fail(DesktopEntryError::malformedLine);
    if (!inMain) continue;
    std::string key(trim(line.substr(0, equals)));
    // The first occurrence wins; a later duplicate cannot override Exec.
    entry.values.emplace(std::move(key), unescapeString(trim(line.substr(equals + 1))));
  }
  if (!sawMain) return fail(DesktopEntryError::noMainGroup);
  return entry;
}

std::vector<std::string> applicationFolders(const XdgPaths& paths) {
  std::vector<std::string> folders = {paths.dataHome + "/applications"};
  for (const auto& dir : paths.dataDirs) folders.push_back(dir + "/applications");
  return folders;
}

Result<DesktopEntry, DesktopEntryFileError> readDesktopEntryFile(const std::string& path) {
  std::error_code error;
  // The resolved path has no link left, so the checked open below accepts it.
  auto resolved = std::filesystem::canonical(path, error);
  if (error) {
    return fail(error == std::errc::no_such_file_or_directory ? DesktopEntryFileError::notFound
                                                              : DesktopEntryFileError::unreadable);
  }
  auto text = FileSystem::readFile(resolved.string(), kMaxEntryBytes);
  if (!text) {
    return fail(text.error().kind == FileErrorKind::notFound ? DesktopEntryFileError::notFound
                                                             : DesktopEntryFileError::unreadable);
  }
  auto entry = parseDesktopEntry(text.value());
  if (!entry) return fail(DesktopEntryFileError::malformed);
  return std::move(entry).value();
}

Result<std::vector<std::vector<std::string>>, ExecError> expandExec(std::string_view exec,
                                                                    const std::vector<std::string>& targets,
                                                                    const DesktopEntry& entry,
                                                                    const std::string& entryPath) {
  auto tokens = split(exec, entry, entryPath);
  if (!tokens) return fail(tokens.error());

  bool perTarget = false;
  bool takesFiles = false;
  for (const auto& token : tokens.value()) {
    for (const auto& piece : token) {
      if (!piece.placeholder) continue;
      perTarget = perTarget || piece.code == 'f' || piece.code == 'u';
      takesFiles = takesFiles || piece.code == 'f' || piece.code == 'F';
    }
  }
  std::vector<std::string> given = targets;
  if (takesFiles) {
    for (auto& target : given) {
      auto path = localPath(target);
      if (!path) return fail(ExecError::nonFileTarget);
      target = *path;
    }
  }

  auto build = [&](const std::vector<std::string>& chosen) {
    std::vector<std::string> argv;
    for (const auto& token : tokens.value()) {
      if (token.size() == 1 && token[0].placeholder && token[0].code != 'f' && token[0].code != 'u') {
        if (token[0].code == 'i') {
          if (auto icon = entry.value("Icon"); icon && !icon->empty()) {
            argv.push_back("--icon");
            argv.push_back(*icon);
          }
        } else {  // %F, %U: every target as its own argument
          argv.insert(argv.end(), chosen.begin(), chosen.end());
        }
        continue;
      }
      std::string argument;
      bool dropped = false;
      for (const auto& piece : token) {
        if (!piece.placeholder) {
          argument += piece.text;
        } else if (chosen.empty()) {
          dropped = true;  // no file: the argument that would carry it goes too
        } else {
          argument += chosen.front();
        }
      }
      if (!dropped) argv.push_back(std::move(argument));
    }
    return argv;
  };

  std::vector<std::vector<std::string>> launches;
  if (perTarget && given.size() > 1) {
    for (const auto& target : given) launches.push_back(build({target}));
  } else {
    launches.push_back(build(given));
  }
  for (const auto& argv : launches) {
    if (argv.empty() || argv.front().empty()) return fail(ExecError::empty);
  }
  return launches;
}

std::string quoteExecArgument(std::string_view argument) {
  bool needsQuotes = argument.empty();
  for (char c : argument) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '"' || isOneOf(c, kReservedUnquoted)) needsQuotes = true;
  }
  std::string exec;
  if (needsQuotes) exec.push_back('"');
  for (char c : argument) {
    if (needsQuotes && (c == '"' || c == '`' || c == '$' || c == '\\')) exec.push_back('\\');
    if (c == '%') exec.push_back('%');
    exec.push_back(c);
  }
  if (needsQuotes) exec.push_back('"');
  // Then the string-value escapes of the file format.
  std::string out;
  for (char c : exec) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      default: out.push_back(c);
    }
  }
  return out;
}

}  // namespace velkor
