/*
 * Splits a path at slashes, keeps the segments that count on a stack, and joins them again. For
 * example, "/a/./b//../c" becomes "/a/c".
 */
#include "model/StandardizedPath.h"

#include <vector>

namespace velkor {

std::string standardizedPath(std::string_view path) {
  if (path.empty()) return {};
  const bool absolute = path.front() == '/';
  std::vector<std::string_view> segments;
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    std::string_view segment = path.substr(at, end - at);
    at = end + 1;
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A relative path keeps leading ".." segments, so "../../x" stays whole.
      if (!segments.empty() && segments.back() != "..") {
        segments.pop_back();
        continue;
      }
      if (absolute) continue;  // "/.." is "/"
    }
    segments.push_back(segment);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) out += '/';
    out += segments[i];
  }
  // A relative path that cancels out, such as "a/..", becomes ".".
  if (out.empty()) out = ".";
  return out;
}

}  // namespace velkor
