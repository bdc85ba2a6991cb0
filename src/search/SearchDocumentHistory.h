#pragma once
// The persistent memory of which document a query led to: per normalized
// query, the application's bundle identifier and the document's file URL, in
// the user default "search.documentChoices" (oldest first).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/WindowItem.h"
#include "platform/Preferences.h"
#include "search/DocumentUrl.h"

namespace velkor {

inline constexpr const char* kSearchDocumentChoicesKey = "search.documentChoices";

struct SearchDocumentChoice {
  std::string bundle;    // trimmed, lower case
  DocumentUrl document;  // standardized local file URL

  // None unless the bundle identifier is 1 to 256 bytes without NUL (after
  // trimming) and the URL is a local file URL with an absolute path, no query
  // or fragment, and an absolute string of at most 8192 bytes.
  static std::optional<SearchDocumentChoice> make(std::string_view bundle, const DocumentUrl& document);

  friend bool operator==(const SearchDocumentChoice&, const SearchDocumentChoice&) = default;
};

// One session row, as the document history sees it.
struct SearchDocumentCandidate {
  std::optional<std::string> bundle;
  std::optional<DocumentUrl> document;
  // A window element and a process identity, a readable window list and a
  // running application.
  bool inspectableWindow = false;

  static SearchDocumentCandidate fromRow(const WindowItem& row);
};

namespace SearchDocumentHistory {

inline constexpr std::size_t kRecordLimit = 64;
inline constexpr std::size_t kStoredElementLimit = 256;

using Record = std::pair<std::string, SearchDocumentChoice>;  // normalized query, choice

// The valid records, oldest first: for each query only its newest element
// counts (an invalid newest element hides older ones); an array of more than
// 256 elements reads as none.
std::vector<Record> records(const Preferences& preferences, const std::string& locale);

std::optional<SearchDocumentChoice> choice(std::string_view text, const Preferences& preferences,
                                           const std::string& locale);

// Replaces the record of the text's query with `choice`, or only removes it for
// none; writes the default back (removed when no record is left).
void remember(const std::optional<SearchDocumentChoice>& choice, std::string_view text, Preferences& preferences,
              const std::string& locale);

}  // namespace SearchDocumentHistory

namespace SearchDocumentMatcher {

// The index of the one candidate that shows the choice; none when the
// application has no candidate, when any of its candidates can't show a
// readable document, or when no or several candidates show it.
std::optional<std::size_t> unique(const SearchDocumentChoice& choice,
                                  const std::vector<SearchDocumentCandidate>& candidates);

}  // namespace SearchDocumentMatcher

}  // namespace velkor
