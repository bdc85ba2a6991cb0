/*
 * Rewrites a document URL from the path it names, so that two spellings of one local file become
 * equal strings.
 */
#include "model/LocalDocumentURL.h"

#include "foundation/WebAddress.h"
#include "model/AccessibleWindowReaders.h"
#include "model/StandardizedPath.h"

namespace velkor {

std::optional<std::string> localDocumentURL(const std::string& url) {
  auto address = WebAddress::parse(url);
  auto path = address ? address->localFilePath() : std::nullopt;
  if (!path) return std::nullopt;
  return WebAddress::forLocalFile(standardizedPath(*path)).text();
}

std::optional<std::string> comparableDocumentURL(const std::string& url) {
  if (auto local = localDocumentURL(url)) return local;
  // Reached only when the strict reading gives nothing, so a looser spelling still compares.
  return standardizedFileUrl(url);
}

}  // namespace velkor
