#include "foundation/ProgramCommandLine.h"

#include <unistd.h>

#include <algorithm>

#include "foundation/Files.h"

namespace velkor {
namespace {

bool listed(const std::vector<std::string>& names, const std::string& word) {
  return std::find(names.begin(), names.end(), word) != names.end();
}

bool startsWithAny(const std::vector<std::string>& prefixes, const std::string& word) {
  return std::any_of(prefixes.begin(), prefixes.end(),
                     [&word](const std::string& prefix) { return word.rfind(prefix, 0) == 0; });
}

int say(int fd, const std::string& text, int status) {
  // A help text that cannot be written is a failure like any other.
  return FileSystem::writeAll(fd, text) ? status : 1;
}

}  // namespace

const char* velkorVersion() { return VELKOR_VERSION; }

std::string ProgramCommandLine::versionLine() const { return program + " (Velkor) " + velkorVersion() + "\n"; }

std::optional<int> ProgramCommandLine::answer(const std::vector<std::string>& words) const {
  for (const auto& word : words) {
    if (word == "--help" || word == "-h") return say(STDOUT_FILENO, help, 0);
    if (word == "--version") return say(STDOUT_FILENO, versionLine(), 0);
  }
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (listed(flags, word) || startsWithAny(prefixes, word)) continue;
    if (listed(withValue, word)) {
      if (i + 1 == words.size())
        return say(STDERR_FILENO, program + ": the option " + word + " needs a value; see " + program + " --help\n", 2);
      ++i;
      continue;
    }
    const bool option = word.size() > 1 && word[0] == '-';
    if (!option && takesOperands) continue;
    const std::string what = option ? "unknown option " : "unexpected argument ";
    return say(STDERR_FILENO, program + ": " + what + "\"" + word + "\"; see " + program + " --help\n", 2);
  }
  return std::nullopt;
}

}  // namespace velkor
