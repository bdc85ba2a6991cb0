/*
 * Decides whether a stored process still belongs to its application. The row, resolved-process and
 * window questions all go through passes(), so they share one rule; the window question then
 * compares window numbers as well.
 */
#include "activation/ProcessCheck.h"

#include "model/ProcessIdentityResolver.h"
#include "spaces/SpaceWindowIdentity.h"

namespace velkor {

bool ProcessCheck::passes(ProcessCheckVariant variant, const RunningApplication& app,
                          const std::optional<ProcessIdentity>& identity, std::optional<int32_t> resolvedPID) const {
  // The number is compared before the liveness test. A resolved number of 70 fails against an
  // identity holding 71, even if that identity is itself still current.
  if (variant == ProcessCheckVariant::resolvedProcess) {
    if (!resolvedPID) return false;
    if (identity) {
      if (identity->pid != *resolvedPID) return false;
    } else if (*resolvedPID < 1 || app.processIdentifier() != *resolvedPID) {
      return false;
    }
  }
  // An identity is the stronger proof. Without one, only the application's own number and
  // terminated state can be tested.
  if (identity) return applicationIdentityIsCurrent(*kernel_, *identity, app, *workspace_);
  return app.processIdentifier() >= 1 && !app.isTerminated();
}

bool ProcessCheck::rowIsCurrent(const WindowItem& row) const {
  if (!row.app) return false;
  return passes(ProcessCheckVariant::row, *row.app, row.processIdentity);
}

bool ProcessCheck::resolvedIsCurrent(const ResolvedApplicationProcess& process, const RunningApplication& app) const {
  return passes(ProcessCheckVariant::resolvedProcess, app, process.identity, process.pid);
}

bool ProcessCheck::windowIsCurrent(const WindowItem& row, const Accessibility& accessibility) const {
  if (!rowIsCurrent(row)) return false;
  // A row without a window number passes on its process alone.
  if (!row.serverWindowID) return true;
  if (!row.window) return false;
  auto number = SpaceWindowIdentity::resolve(accessibility, row.window);
  return number && *number == *row.serverWindowID;
}

}  // namespace velkor
