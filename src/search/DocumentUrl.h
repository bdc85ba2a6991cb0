#pragma once
// A URL reference as remembered document choices store it. Parsing is strict
// (RFC 3986 characters only, percent escapes well formed), so a stored text
// either reads back exactly or is refused.
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct DocumentUrl {
  std::optional<std::string> scheme;
  std::optional<std::string> authority;  // between "//" and the path, as written
  std::string path;                      // as written (percent escapes kept)
  std::optional<std::string> query;      // without "?"
  std::optional<std::string> fragment;   // without "#"

  static std::optional<DocumentUrl> parse(std::string_view text);

  // "." and ".." segments resolved (never above the root).
  DocumentUrl standardized() const;
  std::string absoluteString() const;

  friend bool operator==(const DocumentUrl&, const DocumentUrl&) = default;
};

}  // namespace velkor
