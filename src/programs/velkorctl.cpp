// velkorctl: lists and focuses windows of the running Swivane from a shell.
#include <string>
#include <vector>

#include "cli/Velkorctl.h"

int main(int argc, char** argv) {
  std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
  return velkor::Velkorctl::run(arguments);
}
