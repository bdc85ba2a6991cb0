#pragma once
// A web address split into its parts by the generic syntax of RFC 3986. Only
// addresses written entirely in the characters that syntax allows parse: a
// space, a control character, a non-ASCII letter or a stray "%" makes the
// text no address at all, as it does for the system's own URL reader.
#include <optional>
#include <string>
#include <string_view>

namespace velkor {

struct WebAddress {
  std::string scheme;  // as written
  std::optional<std::string> userInfo;
  std::optional<std::string> host;  // present when the address has an authority; may be empty
  std::optional<std::string> port;
  std::string path;
  std::optional<std::string> query;     // without the "?"
  std::optional<std::string> fragment;  // without the "#"

  static std::optional<WebAddress> parse(std::string_view text);
  // The "file:///..." address of an absolute path: every byte but the
  // characters a path segment may hold as they are (unreserved,
  // sub-delimiters, ":" and "@") and "/" is escaped, as the desktop's own
  // libraries write it; localFilePath() reads the path back.
  static WebAddress forLocalFile(std::string_view absolutePath);
  // The address written out again; equal to the parsed text.
  std::string text() const;

  // Scheme http or https (any case) and a non-empty host.
  bool isWebAddress() const;

  // The path of a local file: scheme "file" (any case); no authority, or an
  // empty or "localhost" host (any case) with no user and no port; a path
  // that begins with "/"; no query and no fragment. Escapes are decoded; one
  // that stands for a NUL or a "/" refuses the address, as no file name holds
  // either. "." and ".." stay for the caller to resolve.
  std::optional<std::string> localFilePath() const;
};

}  // namespace velkor
