#pragma once
// The one form in which two texts naming a window's document compare: a local
// file's URL is written anew from its path, so the host's spelling, the
// escapes and dot segments do not matter.
#include <optional>
#include <string>

namespace velkor {

// The local file URL of a URL text: standardized, "file:///..." form; none for
// anything WebAddress::localFilePath refuses (another scheme or host, a
// relative path, a query or a fragment, an escaped NUL or "/").
std::optional<std::string> localDocumentURL(const std::string& url);

// localDocumentURL where there is one, else the URL as a window's document
// read standardizes it (a file elsewhere, or characters the strict reader
// refuses); none for text that is no file URL.
std::optional<std::string> comparableDocumentURL(const std::string& url);

}  // namespace velkor
