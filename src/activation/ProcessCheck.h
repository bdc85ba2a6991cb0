#pragma once
// Whether the process a row (or a resolved process) was read from is still the
// application's live process. Activation, zoom, early selection, window actions
// and the persistent close, minimize and quit all ask this before and between
// their steps; the variant says which of the two shapes is meant. Safe on any
// thread (it only reads the kernel and the workspace).
#include <cstdint>
#include <optional>

#include "model/ProcessIdentity.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/Workspace.h"

namespace velkor {

enum class ProcessCheckVariant {
  // A row's process: with an identity, the identity still belongs to the
  // application; without one, the application has a number of at least 1 and
  // has not terminated.
  row,
  // A process resolved for the application (number + optional identity): as
  // `row`, and the number must be the one resolved (the identity's number, or
  // the application's own number when there is no identity).
  resolvedProcess,
};

class ProcessCheck {
 public:
  // Both must outlive the check and every copy of it.
  ProcessCheck(const KernelProcessInfo& kernel, const Workspace& workspace)
      : kernel_(&kernel), workspace_(&workspace) {}

  // The one test. `resolvedPID` is read only by the resolvedProcess variant.
  bool passes(ProcessCheckVariant variant, const RunningApplication& app,
              const std::optional<ProcessIdentity>& identity, std::optional<int32_t> resolvedPID = std::nullopt) const;

  // The row variant for a row; false for a row without an application.
  bool rowIsCurrent(const WindowItem& row) const;
  // The resolvedProcess variant.
  bool resolvedIsCurrent(const ResolvedApplicationProcess& process, const RunningApplication& app) const;
  // The row variant, and, when the row carries a window-server number, its
  // window element still reports that number (an unreadable number fails).
  // Used by the display move, which must not move another window.
  bool windowIsCurrent(const WindowItem& row, const Accessibility& accessibility) const;

 private:
  const KernelProcessInfo* kernel_;
  const Workspace* workspace_;
};

}  // namespace velkor
