#pragma once
// The options every program of the bundle answers before it does anything
// else: "--help" and "--version" (exit 0, no display needed), and a refusal
// of any option it does not know (one line, exit 2).
#include <optional>
#include <string>
#include <vector>

namespace velkor {

struct ProgramCommandLine {
  std::string program;                 // the name in messages: "Swivane"
  std::string help;                    // what "--help" prints, whole lines
  std::vector<std::string> flags;      // whole-word options: "--settings"
  std::vector<std::string> prefixes;   // options with their value in the word: "--probe-pid="
  std::vector<std::string> withValue;  // options whose value is the next word: "--replay"
  // Words that are not options (a browser's origin, a subcommand) are the
  // program's own business; otherwise they are refused like unknown options.
  bool takesOperands = false;

  // The exit status when the program must end now, having printed its help,
  // its version or the refusal; none when it should run. `words` excludes the
  // program path.
  std::optional<int> answer(const std::vector<std::string>& words) const;

  // "<program> (Velkor) <version>".
  std::string versionLine() const;
};

// The release of this build, e.g. "0.1.0".
const char* velkorVersion();

}  // namespace velkor
