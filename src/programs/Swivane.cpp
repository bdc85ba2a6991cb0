// The switcher application: builds the one application object from the command
// line and runs its main loop for good.
#include <string>
#include <vector>

#include "app/SwivaneApplication.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv, argv + argc);
  auto started = velkor::SwivaneApplication::start(args);
  if (!started.app) return started.exitStatus;
  started.app->quitOnTerminationSignals();
  started.app->run();
  return 0;
}
