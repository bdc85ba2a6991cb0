// What the workspace, the kernel and the launcher answer about applications and processes.
#include <algorithm>
#include <filesystem>

#include "platform/sim/SimDesktop.h"
#include "platform/sim/SimRunningApplication.h"

namespace velkor {

// ---------------------------------------------------------------- workspace

std::vector<RunningApplicationRef> SimDesktop::runningApplications() const {
  // apps_ can still hold applications that have terminated, so these are left out; the rest keep
  // their order in apps_.
  std::lock_guard lock(mutex_);
  std::vector<RunningApplicationRef> out;
  for (auto& a : apps_)
    if (!a.spec.terminated) out.push_back(a.object);
  return out;
}

// Looks frontmost_ up as a serial and answers null both when no application has it and when the
// one that has it is terminated.
RunningApplicationRef SimDesktop::frontmostApplication() const {
  std::lock_guard lock(mutex_);
  auto app = appBySerial(frontmost_);
  return app && !app->spec.terminated ? app->object : nullptr;
}

// Installed applications are asked first, so their path wins over that of a running copy with the
// same identifier. A running application counts only if it has a bundle path.
std::optional<std::string> SimDesktop::applicationPath(const std::string& bundleIdentifier) const {
  std::lock_guard lock(mutex_);
  for (auto& i : config_.installed)
    if (i.bundleId == bundleIdentifier) return i.path;
  for (auto& a : apps_)
    if (!a.spec.terminated && a.spec.bundleId == bundleIdentifier && a.spec.bundlePath) return a.spec.bundlePath;
  return std::nullopt;
}

WorkspaceSubscription SimDesktop::subscribe(WorkspaceNotification kind, WorkspaceCallback callback) {
  std::lock_guard lock(mutex_);
  auto token = nextToken_++;
  subscriptions_[token] = {kind, std::move(callback)};
  return token;
}

void SimDesktop::unsubscribe(WorkspaceSubscription token) {
  std::lock_guard lock(mutex_);
  subscriptions_.erase(token);
}

// The handle names an application by serial, but activateLocked works by pid. The terminated check
// comes before that switch, since a dead application's pid may belong to another process by then.
// appSetHidden and appTerminate follow the same pattern.
bool SimDesktop::appActivate(uint64_t serial, const ActivationOptions& options) {
  return mutate([&](Pending& pending) {
    auto app = appBySerial(serial);
    return app && !app->spec.terminated && activateLocked(app->spec.pid, options, pending);
  });
}

bool SimDesktop::appSetHidden(uint64_t serial, bool hidden) {
  return mutate([&](Pending& pending) {
    auto app = appBySerial(serial);
    return app && !app->spec.terminated && setHiddenLocked(app->spec.pid, hidden, pending);
  });
}

bool SimDesktop::appTerminate(uint64_t serial) {
  return mutate([&](Pending& pending) {
    auto app = appBySerial(serial);
    return app && !app->spec.terminated && exitProcessLocked(app->spec.pid, pending);
  });
}

// ---------------------------------------------------------------- kernel

std::optional<TaskInfo> SimDesktop::taskInfo(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto p = liveProcess(pid);
  if (!p) return std::nullopt;
  return TaskInfo{p->spec.uid, p->spec.startSeconds, p->spec.startMicroseconds};
}

std::optional<std::string> SimDesktop::executablePath(int32_t pid) const {
  std::lock_guard lock(mutex_);
  auto p = liveProcess(pid);
  // A process without a recorded path gives the same empty answer as a pid that liveProcess does
  // not find.
  if (!p || p->spec.executable.empty()) return std::nullopt;
  return p->spec.executable;
}

// An empty span asks for the number of live processes. Otherwise at most into.size() pids are
// copied and the number copied is returned: with five live processes and room for three the result
// is 3, so a full buffer may mean that more exist.
int SimDesktop::listAllPids(std::span<int32_t> into) const {
  std::lock_guard lock(mutex_);
  std::vector<int32_t> pids;
  for (auto& p : processes_)
    if (!p.spec.exited) pids.push_back(p.spec.pid);
  if (into.empty()) return static_cast<int>(pids.size());
  size_t n = std::min(into.size(), pids.size());
  std::copy_n(pids.begin(), n, into.begin());
  return static_cast<int>(n);
}

uint32_t SimDesktop::currentUid() const {
  std::lock_guard lock(mutex_);
  return config_.currentUid;
}

// Works from config_.realPaths and the text of the path, never from the disk. The path is looked
// up as given, then in normal form: "/a/./b/../c/" becomes "/a/c/", loses its last slash and is
// looked up as "/a/c". If that is not listed, it is itself the answer. A relative path resolves
// only through an exact entry.
std::optional<std::string> SimDesktop::realPath(const std::string& path) const {
  std::lock_guard lock(mutex_);
  if (auto it = config_.realPaths.find(path); it != config_.realPaths.end()) return it->second;
  if (path.empty() || path[0] != '/') return std::nullopt;
  auto normal = std::filesystem::path(path).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (auto it = config_.realPaths.find(normal); it != config_.realPaths.end()) return it->second;
  return normal;
}

// ---------------------------------------------------------------- launcher

Result<void, LaunchError> SimDesktop::openUrl(const std::string& url, const std::optional<std::string>& appPath) {
  // Only records the request; no application is started or activated for it.
  std::lock_guard lock(mutex_);
  if (url.empty()) return fail(LaunchError::refused);
  launches_.push_back({SimLaunchRecord::Kind::openUrl, url, appPath, {}});
  return {};
}

Result<int32_t, LaunchError> SimDesktop::launchApplication(const LaunchRequest& request) {
  Pending pending;
  Result<int32_t, LaunchError> result = fail(LaunchError::notFound);
  {
    std::lock_guard lock(mutex_);
    // Exactly one of the two must be given; both or neither is refused before anything is
    // recorded.
    if (request.bundleIdentifier.has_value() == request.applicationPath.has_value()) return fail(LaunchError::refused);
    launches_.push_back({SimLaunchRecord::Kind::launchApplication,
                         request.bundleIdentifier.value_or(*request.applicationPath), request.applicationPath,
                         request.arguments});
    const SimInstalledApp* installed = nullptr;
    for (auto& i : config_.installed)
      if ((request.bundleIdentifier && i.bundleId == *request.bundleIdentifier) ||
          (request.applicationPath && i.path == *request.applicationPath))
        installed = &i;
    const App* running = nullptr;
    for (auto& a : apps_)
      if (!a.spec.terminated && ((request.bundleIdentifier && a.spec.bundleId == request.bundleIdentifier) ||
                                 (request.applicationPath && a.spec.bundlePath == request.applicationPath)))
        running = &a;
    // A running match is reused and its pid returned, so a repeated request starts no second
    // instance.
    if (running) {
      int32_t pid = running->spec.pid;
      if (request.activate) activateLocked(pid, {}, pending);
      result = pid;
    } else if (installed) {
      SimAppSpec spec;
      spec.pid = config_.nextPid++;
      spec.bundleId = installed->bundleId;
      spec.bundlePath = installed->path;
      spec.name = installed->name;
      spec.executable = installed->path;
      spec.launchDate = clock_.wallTime();
      auto& app = addAppLocked(spec, pending);
      // Queued ahead of activation, so anything activateLocked appends to this list comes after
      // the launch notice.
      pending.workspace.push_back({WorkspaceNotification::didLaunchApplication, appObject(app)});
      if (request.activate) activateLocked(spec.pid, {}, pending);
      result = spec.pid;
    }
  }
  // Delivery waits until the inner scope has released mutex_, so this function does not hold it
  // while others are called.
  deliver(std::move(pending));
  return result;
}

Result<void, LaunchError> SimDesktop::revealInFileBrowser(const std::string& path) {
  std::lock_guard lock(mutex_);
  if (path.empty() || path[0] != '/') return fail(LaunchError::refused);
  launches_.push_back({SimLaunchRecord::Kind::reveal, path, std::nullopt, {}});
  return {};
}

}  // namespace velkor
