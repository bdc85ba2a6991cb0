#pragma once
// Reads and re-checks process identities from the kernel. Stateless; every
// failure of a kernel read answers none or false, without logging or retrying
// (beyond the list fetches of resolve). Safe on any thread.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "model/ProcessIdentity.h"
#include "platform/KernelProcessInfo.h"
#include "platform/RunningApplication.h"
#include "platform/Workspace.h"

namespace velkor {

namespace ProcessIdentityResolver {

// The identity of a live process; none for a number below 1 (without asking the
// kernel), an unreadable process, or an owner other than requiredUID.
std::optional<ProcessIdentity> identity(const KernelProcessInfo& kernel, int32_t pid,
                                        std::optional<uint32_t> requiredUID);

// True only while the process with the stored number is still that process.
bool isCurrent(const KernelProcessInfo& kernel, const ProcessIdentity& stored);

// Links, "." and ".." resolved; none for a relative path, an embedded zero byte
// or a path that can't be resolved.
std::optional<std::string> canonicalExecutable(const KernelProcessInfo& kernel, const std::string& path);

// The single candidate (number at least 1) of that user running exactly that
// executable; none when there is none or more than one.
std::optional<ProcessIdentity> choose(const std::string& executable, uint32_t uid,
                                      std::span<const ProcessIdentity> candidates);

// The one process of the current user running the executable, by a walk over
// all processes; none when there is none, several, or the list can't be read.
std::optional<ProcessIdentity> resolve(const KernelProcessInfo& kernel, const std::string& executable);

// True when the number is at least 1 and not among the recorded ones.
bool isUnclaimed(int32_t pid, std::span<const int32_t> recordedPIDs);

}  // namespace ProcessIdentityResolver

// True when the identity still belongs to the application's live process. For
// an application without a process number, the identity's process must not be
// claimed by any other running application of the workspace.
bool applicationIdentityIsCurrent(const KernelProcessInfo& kernel, const ProcessIdentity& identity,
                                  const RunningApplication& app, const Workspace& workspace);

// The process number to talk to for the application, with its identity when
// readable; for an application without a process number, the one process of
// the current user running its executable.
std::optional<ResolvedApplicationProcess> resolveApplicationProcess(const KernelProcessInfo& kernel,
                                                                    const RunningApplication& app,
                                                                    const Workspace& workspace);

}  // namespace velkor
