#pragma once
// The document probe over the real process table and Accessibility elements.
#include "platform/KernelProcessInfo.h"
#include "platform/Workspace.h"
#include "search/SearchDocumentRecorder.h"

namespace velkor {

class SystemSearchDocumentProbe final : public SearchDocumentProbe {
 public:
  // Both must outlive the probe.
  SystemSearchDocumentProbe(const KernelProcessInfo& kernel, const Workspace& workspace)
      : kernel_(kernel), workspace_(workspace) {}

  // With a process identity: that identity still belongs to the application's
  // process; without one: a process number of at least 1 and not terminated.
  bool isSameProcess(const WindowItem& row) override;
  WorkspaceDocumentCapture::Result readDocument(const WindowItem& row) override;

 private:
  const KernelProcessInfo& kernel_;
  const Workspace& workspace_;
};

}  // namespace velkor
