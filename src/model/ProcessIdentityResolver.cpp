/*
 * Ties process numbers to identities that can be checked again later. An identity is built from
 * the kernel's task record and executable path; checking it means building a new one for the same
 * number and comparing all fields. Where an application reports no number, the process list is
 * searched for a single match on user and executable, and that match is then tested against the
 * numbers other applications report. Nothing is cached, so an answer holds only for the moment of
 * the read.
 */
#include "model/ProcessIdentityResolver.h"

#include <algorithm>
#include <vector>

#include "foundation/Text.h"
#include "model/StandardizedPath.h"

namespace velkor {
namespace ProcessIdentityResolver {
namespace {

// The kernel hands back raw bytes; the record keeps the text before the first
// zero byte.
std::string pathText(const std::string& raw) {
  // Without a zero byte, find gives npos and substr keeps the whole text.
  return Text::repairUtf8(std::string_view(raw).substr(0, raw.find('\0')));
}

std::optional<ProcessIdentity> makeIdentity(const KernelProcessInfo& kernel, int32_t pid, const TaskInfo& task) {
  auto path = kernel.executablePath(pid);
  // An identity without a path could not be matched by executable, so an unreadable or empty path
  // gives no identity at all.
  if (!path || path->empty()) return std::nullopt;
  return ProcessIdentity{pid, task.effectiveUid, pathText(*path), task.startSeconds, task.startMicroseconds};
}

// One fetch of the process list into a zeroed list of `capacity` numbers.
int fetch(const KernelProcessInfo& kernel, std::vector<int32_t>& list, size_t capacity) {
  list.assign(capacity, 0);
  return kernel.listAllPids(std::span<int32_t>(list));
}

}  // namespace

std::optional<ProcessIdentity> identity(const KernelProcessInfo& kernel, int32_t pid,
                                        std::optional<uint32_t> requiredUID) {
  if (pid < 1) return std::nullopt;
  auto task = kernel.taskIdentity(pid);
  if (!task) return std::nullopt;
  // The owner is compared before the path is read, so a process of another user costs one kernel
  // read instead of two.
  if (requiredUID && *requiredUID != task->effectiveUid) return std::nullopt;
  return makeIdentity(kernel, pid, *task);
}

bool isCurrent(const KernelProcessInfo& kernel, const ProcessIdentity& stored) {
  // No user is required here because the comparison below covers the uid. A reused number yields
  // an identity with another start time and so compares unequal.
  auto now = identity(kernel, stored.pid, std::nullopt);
  return now && *now == stored;
}

std::optional<std::string> canonicalExecutable(const KernelProcessInfo& kernel, const std::string& path) {
  // Rejected before the kernel is asked: a relative path would depend on the working directory,
  // and a zero byte would cut the path short in a C call.
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return kernel.realPath(path);
}

std::optional<ProcessIdentity> choose(const std::string& executable, uint32_t uid,
                                      std::span<const ProcessIdentity> candidates) {
  if (executable.empty()) return std::nullopt;
  const ProcessIdentity* found = nullptr;
  for (const auto& candidate : candidates) {
    // The text must match exactly; no links or dot segments are resolved here, so the caller
    // passes the path in the form the kernel reports.
    if (candidate.pid < 1 || candidate.uid != uid || candidate.executable != executable) continue;
    if (found) return std::nullopt;  // ambiguous: never guess
    found = &candidate;
  }
  if (!found) return std::nullopt;
  return *found;
}

std::optional<ProcessIdentity> resolve(const KernelProcessInfo& kernel, const std::string& executable) {
  int count = kernel.listAllPids({});
  if (count <= 0) return std::nullopt;
  // The spare 128 entries leave room for processes started between the count and the fetch: a
  // count of 500 gives a list of 628.
  const size_t first = static_cast<size_t>(count) + 128;
  std::vector<int32_t> list;
  int answer = fetch(kernel, list, first);
  if (answer < 0) return std::nullopt;
  // Only an answer below the capacity shows that the list was complete. With 628 entries, an
  // answer of 628 leads to a fetch of 1256 and, if that fills too, a last one of 2512; a full list
  // even then gives none, since a second match could be missing from it.
  if (static_cast<size_t>(answer) >= first) {
    // The list may have been cut: the system gained processes meanwhile.
    answer = fetch(kernel, list, first * 2);
    if (answer < 0) return std::nullopt;
    if (static_cast<size_t>(answer) >= first * 2) {
      answer = fetch(kernel, list, first * 4);
      if (answer < 0 || static_cast<size_t>(answer) >= first * 4) return std::nullopt;
    }
  }
  const uint32_t uid = kernel.currentUid();
  std::vector<ProcessIdentity> candidates;
  for (size_t i = 0; i < static_cast<size_t>(answer); ++i) {
    int32_t pid = list[i];
    // The list was zeroed before the fetch, so an entry that was not filled in is skipped here.
    if (pid < 1) continue;
    auto task = kernel.taskInfo(pid);
    // A process that ended since the fetch has no task record and drops out, as do those of other
    // users.
    if (!task || task->effectiveUid != uid) continue;
    if (auto candidate = makeIdentity(kernel, pid, *task)) candidates.push_back(std::move(*candidate));
  }
  return choose(executable, uid, candidates);
}

bool isUnclaimed(int32_t pid, std::span<const int32_t> recordedPIDs) {
  return pid >= 1 && std::find(recordedPIDs.begin(), recordedPIDs.end(), pid) == recordedPIDs.end();
}

}  // namespace ProcessIdentityResolver

bool applicationIdentityIsCurrent(const KernelProcessInfo& kernel, const ProcessIdentity& identity,
                                  const RunningApplication& app, const Workspace& workspace) {
  if (app.isTerminated()) return false;
  if (!ProcessIdentityResolver::isCurrent(kernel, identity)) return false;
  int32_t pid = app.processIdentifier();
  // A reported number settles the question, so the other applications are not consulted.
  if (pid >= 1) return pid == identity.pid;
  // The workspace reports no number for this application: accept the process
  // only when no other visible application owns it.
  std::vector<int32_t> recorded;
  for (const auto& other : workspace.runningApplications()) {
    if (!other || other->isTerminated()) continue;
    int32_t otherPID = other->processIdentifier();
    if (otherPID >= 1) recorded.push_back(otherPID);
  }
  return ProcessIdentityResolver::isUnclaimed(identity.pid, recorded);
}

std::optional<ResolvedApplicationProcess> resolveApplicationProcess(const KernelProcessInfo& kernel,
                                                                    const RunningApplication& app,
                                                                    const Workspace& workspace) {
  if (app.isTerminated()) return std::nullopt;
  int32_t pid = app.processIdentifier();
  // The number is returned even when its identity can't be read; callers must expect an empty
  // identity.
  if (pid >= 1) return ResolvedApplicationProcess{pid, ProcessIdentityResolver::identity(kernel, pid, std::nullopt)};
  auto executable = app.executablePath();
  if (!executable) return std::nullopt;
  // Links resolved where the path exists; otherwise the path made standard.
  std::string path = kernel.realPath(*executable).value_or(standardizedPath(*executable));
  auto found = ProcessIdentityResolver::resolve(kernel, path);
  // The match rests on the executable alone, so it is checked again: the process must still be the
  // same one, and no other running application may report its number.
  if (!found || !applicationIdentityIsCurrent(kernel, *found, app, workspace)) return std::nullopt;
  return ResolvedApplicationProcess{found->pid, std::move(*found)};
}

}  // namespace velkor
