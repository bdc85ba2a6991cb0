/*
 * Resolves a row to one existing absolute path, or to a kind that says why there is none. A row
 * without a window takes the short way through its executable; a window row needs matching window
 * numbers and matching document reads before its path is returned. Both ways end in
 * standardizedExisting, which asks the exists callback, so a caller can replace the disk check.
 */
#include "plugins/FinderReveal.h"

#include <sys/stat.h>

#include "foundation/WebAddress.h"
#include "model/AccessibleWindowReaders.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "model/StandardizedPath.h"
#include "model/WorkspaceWindowID.h"

namespace velkor::FinderReveal {

namespace {

// Existence is tested on the standardized form, so the path returned is the very one that was
// checked. Relative and empty paths give none.
std::optional<std::string> standardizedExisting(const std::string& path, const Exists& exists) {
  if (path.empty() || path.front() != '/') return std::nullopt;
  std::string normal = standardizedPath(path);
  if (!exists(normal)) return std::nullopt;
  return normal;
}

bool running(const FinderRevealPlatform& platform, const WindowItem& row) {
  return rowProcessIsCurrent(WorkspaceProbe{platform.accessibility, platform.kernel, platform.workspace}, row);
}

}  // namespace

// stat follows links, so a link whose destination is gone counts as missing.
bool pathExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

std::optional<std::string> localFile(const std::optional<std::string>& url, const Exists& exists) {
  if (!url) return std::nullopt;
  auto address = WebAddress::parse(*url);
  auto path = address ? address->localFilePath() : std::nullopt;
  if (!path) return std::nullopt;
  return standardizedExisting(*path, exists);
}

FinderRevealResolution target(const FinderRevealPlatform& platform, const WindowItem& row,
                              const WindowActivationGate& gate, const Exists& exists) {
  using Kind = FinderRevealResolution::Kind;
  const FinderRevealResolution unavailable{Kind::unavailable, {}};
  if (gate.isCancelled() || !running(platform, row)) return unavailable;
  if (!row.window) {
    // An application row shows the application's program.
    auto executable = row.app->executablePath();
    auto path = executable ? standardizedExisting(*executable, exists) : std::nullopt;
    return path ? FinderRevealResolution{Kind::file, *path} : unavailable;
  }
  const WorkspaceProbe probe{platform.accessibility, platform.kernel, platform.workspace};
  auto number = workspaceWindowID(probe, row, screenWindowSnapshot(platform.windowServer));
  if (!number || gate.isCancelled()) return unavailable;

  // The document as one read gives it: a path, none, or a failed read.
  struct Read {
    Kind kind;
    std::optional<std::string> path;
  };
  // Each call reads the document afresh and tests the file again. A document whose address is
  // absent, not local or without an existing file counts as noDocument; an unverified read is
  // unavailable.
  auto read = [&]() -> Read {
    auto document = inspectAccessibleDocument(*row.window);
    if (std::holds_alternative<WorkspaceDocumentCapture::NoDocument>(document)) return {Kind::noDocument, {}};
    if (std::holds_alternative<WorkspaceDocumentCapture::Unverified>(document)) return {Kind::unavailable, {}};
    auto path = localFile(std::get<WorkspaceDocumentCapture::Found>(document).url, exists);
    if (!path) return {Kind::noDocument, {}};
    return {Kind::file, path};
  };
  const Read first = read();
  if (first.kind != Kind::file) return {first.kind, {}};
  if (gate.isCancelled()) return unavailable;
  auto again = workspaceWindowID(probe, row, screenWindowSnapshot(platform.windowServer));
  // A different number means the two reads could belong to different windows, so the first path is
  // dropped.
  if (!again || *again != *number) return unavailable;
  const Read second = read();
  // Once a first path was found, a second read without a document is a disagreement too and gives
  // unavailable, not noDocument.
  if (second.kind != Kind::file || second.path != first.path) return unavailable;
  if (!running(platform, row)) return unavailable;
  return {Kind::file, *first.path};
}

}  // namespace velkor::FinderReveal
