// The switcher application: builds the one application object from the command
// line and runs its main loop for good.
#include <string>
#include <vector>

#include "app/SwivaneApplication.h"
#include "foundation/ProgramCommandLine.h"
#include "platform/linux/HelperGroups.h"
#include "platform/linux/TerminationSignals.h"

namespace {

const velkor::ProgramCommandLine commandLine{
    "Swivane",
    "Usage: Swivane [--settings] [--show-switcher] [--diagnostics [--probe-pid=<pid>]]\n"
    "Velkor's keyboard switcher of applications and windows, for X11 desktops.\n"
    "Hold Alt and press Tab to switch (the default shortcut); Swivane --settings opens the settings.\n"
    "\n"
    "  --settings             open the settings window (in the running Swivane, if there is one)\n"
    "  --show-switcher        open the switcher once with the first profile\n"
    "  --diagnostics          write what the switcher finds to standard error\n"
    "  --probe-pid=<pid>      with --diagnostics: one line about that process's windows\n"
    "  --sim-scenario <file>  run on a simulated desktop described by a JSON file\n"
    "  --help                 show this text\n"
    "  --version              show the version\n",
    {"--settings", "--show-switcher", "--diagnostics"},
    {"--probe-pid="},
    {"--sim-scenario"},
};

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  if (auto answered = commandLine.answer({args.begin() + (argc > 0 ? 1 : 0), args.end()})) return *answered;
  // The helpers' groups end with the program, also when the X server goes and
  // the toolkit ends it with exit().
  velkor::HelperGroups::endAllAtExit();
  // Caught from the first moment: a logout during start-up ends the program as
  // Quit does once its loop runs, not midway with its sockets left behind.
  auto caught = velkor::TerminationSignals::install();
  auto started = velkor::SwivaneApplication::start(args);
  if (!started.app) return started.exitStatus;
  started.app->quitOnTerminationSignals(caught ? std::move(caught.value()) : nullptr);
  started.app->run();
  return 0;
}
