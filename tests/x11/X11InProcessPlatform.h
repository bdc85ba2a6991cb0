#pragma once
// The X11 backend run inside a test process over a connection to the test's
// display: its main loop and pools, process facts, Accessibility, workspace,
// window server and desktops, built in the order the program builds them.
#include <memory>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "foundation/EventMainLoop.h"
#include "foundation/GlobalPools.h"
#include "platform/PostToMain.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/x11/X11Accessibility.h"
#include "platform/x11/X11SpacesSource.h"
#include "platform/x11/X11WindowServer.h"
#include "platform/x11/X11Workspace.h"
#include "x11/X11TestSupport.h"

namespace velkor::x11test {

struct X11InProcessPlatform {
  explicit X11InProcessPlatform(const std::shared_ptr<XConnection>& x)
      : accessibility(x, post),
        workspace(x, post, kernel, std::make_shared<DesktopEntryIndex>(std::vector<std::string>{})),
        windowServer(x),
        spaces(std::make_shared<X11SpacesSource>(x)) {}

  // The workspace's application of `pid` once it lists it, or null after the wait.
  RunningApplicationRef waitForApplication(pid_t pid) {
    RunningApplicationRef found;
    waitUntil([&] {
      for (const auto& a : workspace.runningApplications())
        if (a->processIdentifier() == pid) found = a;
      return found != nullptr;
    });
    return found;
  }

  EventMainLoop loop;
  GlobalPools pools{2, 1};
  PostToMain post = [this](std::function<void()> work) { loop.post(std::move(work)); };
  std::shared_ptr<ProcKernelProcessInfo> kernel = std::make_shared<ProcKernelProcessInfo>();
  X11Accessibility accessibility;
  X11Workspace workspace;
  X11WindowServer windowServer;
  std::shared_ptr<X11SpacesSource> spaces;
};

}  // namespace velkor::x11test
