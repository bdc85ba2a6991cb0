#pragma once
// What reading a window's document gave: a file URL, no document, or a read
// that failed (so callers never mistake a failure for "no document").
#include <string>
#include <variant>

namespace velkor::WorkspaceDocumentCapture {

struct Found {
  std::string url;  // standardized file URL, "file://..." with an absolute path
  friend bool operator==(const Found&, const Found&) = default;
};
struct NoDocument {
  friend bool operator==(const NoDocument&, const NoDocument&) = default;
};
struct Unverified {
  friend bool operator==(const Unverified&, const Unverified&) = default;
};

using Result = std::variant<Found, NoDocument, Unverified>;

}  // namespace velkor::WorkspaceDocumentCapture
