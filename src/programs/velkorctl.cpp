// velkorctl: lists and focuses windows of the running Swivane from a shell.
#include <csignal>
#include <string>
#include <vector>

#include "cli/Velkorctl.h"

int main(int argc, char** argv) {
  // A reader that went away (`velkorctl list | head -c0`) must not kill the
  // tool silently: the write fails with EPIPE and is told like a full disk.
  std::signal(SIGPIPE, SIG_IGN);
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velkor::Velkorctl::run(arguments);
}
