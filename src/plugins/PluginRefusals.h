#pragma once
// Plugin files the folder scan refused, said in one line on standard error: a
// user whose plugins are all refused otherwise sees nothing on the terminal,
// only the Plugins tab of the settings window says why. The line comes after
// a complete pass that refused some file, and again only when another set of
// files is refused; a pass that refuses nothing says nothing.
#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velkor {

class PluginRefusals {
 public:
  struct Refused {
    std::string file;
    std::string reason;
  };
  // Files named per reason, and reasons given, before the rest is counted.
  static constexpr std::size_t namedFiles = 3;
  static constexpr std::size_t givenReasons = 3;

  // After a complete pass that refused `refused` (in file order): the line to
  // say, without the program's prefix, or none.
  std::optional<std::string> afterPass(const std::vector<Refused>& refused);

  // The files grouped by reason, in the order they came.
  static std::string line(const std::vector<Refused>& refused);

 private:
  std::set<std::string> said_;
};

}  // namespace velkor
