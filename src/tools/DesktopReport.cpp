// Prints what the window model sees of a desktop: the simulated one from a
// scenario file (window-server list, applications in switcher order) and real
// processes of this machine told apart by their identity.
#include <unistd.h>

#include <cstdio>
#include <string>

#include "foundation/Clock.h"
#include "model/ApplicationOrder.h"
#include "model/ProcessIdentityResolver.h"
#include "model/ScreenWindowSnapshotReader.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/sim/SimDesktop.h"

using namespace velkor;

namespace {

void printIdentity(const char* label, const std::optional<ProcessIdentity>& identity) {
  if (!identity) {
    std::printf("  %-8s none\n", label);
    return;
  }
  // The fraction is padded to six digits, so 5 seconds and 42 microseconds print as 5.000042.
  std::printf("  %-8s pid=%d uid=%u start=%llu.%06llu exe=%s\n", label, identity->pid, identity->uid,
              static_cast<unsigned long long>(identity->startSeconds),
              static_cast<unsigned long long>(identity->startMicroseconds), identity->executable.str().c_str());
}

// Returns the exit status: 1 when the scenario cannot be loaded, otherwise 0, even if the window
// list turns out unreadable.
int reportSimulatedDesktop(const std::string& path) {
  // Declared first, so that the clock outlives the desktop built with it.
  VirtualClock clock;
  auto loaded = SimDesktop::fromFile(path, clock);
  if (!loaded) {
    std::fprintf(stderr, "velkor-desktop-report: %s\n", loaded.error().describe().c_str());
    return 1;
  }
  auto desktop = *loaded;

  std::printf("Simulated desktop: %s\n\nWindow-server list, front to back:\n", path.c_str());
  auto snapshot = screenWindowSnapshot(*desktop);
  if (!snapshot) {
    std::printf("  (unreadable)\n");
  } else {
    // Absent fields still give a full row: no number prints as #0, and an unknown on-screen state
    // counts as hidden.
    for (const auto& w : *snapshot) {
      std::printf("  #%-5u pid %-6d %-9s %s\n", w.windowID.value_or(0), w.pid,
                  w.onScreen.value_or(false) ? "on-screen" : "hidden", w.title.value_or("(no title)").c_str());
    }
  }

  std::printf("\nApplications in switcher order (recently used first):\n");
  auto apps = desktop->runningApplications();
  auto ordered = orderedApplications(apps, desktop->frontmostApplication(), "recent", ApplicationOrderInputs{});
  for (const auto& app : ordered) {
    // Ended applications are skipped after the ordering, so the rest keep their relative places.
    if (app->isTerminated()) continue;
    std::printf("  pid %-6d %-24s %s\n", app->processIdentifier(), app->localizedName().value_or("Application").c_str(),
                app->bundleIdentifier().value_or("").c_str());
  }
  return 0;
}

void reportRealProcesses() {
  ProcKernelProcessInfo kernel;
  std::printf("\nReal processes (/proc):\n");
  printIdentity("self", ProcessIdentityResolver::identity(kernel, ::getpid(), std::nullopt));
  printIdentity("parent", ProcessIdentityResolver::identity(kernel, ::getppid(), std::nullopt));
  auto self = ProcessIdentityResolver::identity(kernel, ::getpid(), std::nullopt);
  // With no identity the && stops before the dereference, and the answer is no.
  std::printf("  self is current: %s\n", self && ProcessIdentityResolver::isCurrent(kernel, *self) ? "yes" : "no");
  // A record of a process that has since ended must not match anything.
  if (self) {
    auto stale = *self;
    // Only the start second changes; pid, user and executable stay as read, so a yes would mean
    // that the start time was not compared.
    stale.startSeconds -= 1;
    std::printf("  an identity with another start time is current: %s\n",
                ProcessIdentityResolver::isCurrent(kernel, stale) ? "yes" : "no");
  }
}

}  // namespace

int main(int argc, char** argv) {
  // A wrong argument count ends with 2, which keeps it apart from the 1 of a scenario that failed
  // to load.
  if (argc != 2) {
    std::fprintf(stderr, "usage: velkor-desktop-report <scenario.json>\n");
    return 2;
  }
  // The status is kept while the real processes are reported, so that part is printed even when
  // the scenario failed to load.
  int status = reportSimulatedDesktop(argv[1]);
  reportRealProcesses();
  return status;
}
