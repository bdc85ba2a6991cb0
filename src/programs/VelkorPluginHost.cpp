// The plugin runner: reads one request from standard input, runs the plugin's
// script in a fresh JavaScript context, writes one JSON reply and exits.
// Standard input is read only up to one byte past its limit, so an endless
// or oversized writer cannot make it hold more.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "foundation/Files.h"
#include "foundation/ProgramCommandLine.h"
#include "plugin_runner/PluginRequest.h"
#include "plugin_runner/PluginScriptRunner.h"

namespace {

const velkor::ProgramCommandLine commandLine{
    "VelkorPluginHost",
    "Usage: VelkorPluginHost < request.json\n"
    "Runs one Velkor plugin for Swivane, which starts it: reads one JSON request on\n"
    "standard input and writes one JSON reply on standard output.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n",
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velkor;
  if (auto answered = commandLine.answer({argv + (argc > 0 ? 1 : 0), argv + argc})) return *answered;
  std::string input;
  const std::size_t cap = PluginRunnerLimits::requestBytes + 1;
  // Grown as bytes arrive: a small request touches no more memory than it
  // needs, which is most of what a start costs.
  char chunk[16384];
  while (input.size() < cap) {
    ssize_t n = ::read(STDIN_FILENO, chunk, std::min(sizeof chunk, cap - input.size()));
    if (n > 0) {
      input.append(chunk, static_cast<std::size_t>(n));
    } else if (n == 0) {
      break;
    } else if (errno != EINTR) {
      input.assign(cap, ' ');  // an unreadable request is as good as an oversized one
      break;
    }
  }
  PluginRunnerOutcome outcome = runPluginRequest(input);
  if (outcome.reply) (void)FileSystem::writeAll(STDOUT_FILENO, *outcome.reply);
  return outcome.status;
}
