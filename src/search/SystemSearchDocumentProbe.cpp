/*
 * Tells whether a search row still belongs to the same live process and reads the document of its
 * window; a row without a window gives Unverified, and a row without a live application is
 * refused.
 */
#include "search/SystemSearchDocumentProbe.h"

#include "model/AccessibleWindowReaders.h"
#include "model/ProcessIdentityResolver.h"

namespace velkor {

bool SystemSearchDocumentProbe::isSameProcess(const WindowItem& row) {
  if (!row.app || row.app->isTerminated()) return false;
  if (row.processIdentity) return applicationIdentityIsCurrent(kernel_, *row.processIdentity, *row.app, workspace_);
  return row.app->processIdentifier() >= 1;
}

WorkspaceDocumentCapture::Result SystemSearchDocumentProbe::readDocument(const WindowItem& row) {
  if (!row.window) return WorkspaceDocumentCapture::Unverified{};
  return inspectAccessibleDocument(*row.window);
}

}  // namespace velkor
