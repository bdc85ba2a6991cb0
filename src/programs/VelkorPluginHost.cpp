// The plugin runner: reads one request from standard input, runs the plugin's
// script in a fresh JavaScript context, writes one JSON reply and exits.
// Standard input is read only up to one byte past its limit, so an endless
// or oversized writer cannot make it hold more.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "foundation/Files.h"
#include "foundation/ProgramCommandLine.h"
#include "plugin_runner/PluginRequest.h"
#include "plugin_runner/PluginScriptRunner.h"
#include "plugin_runner/RunnerMemoryCap.h"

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
  // The runner says nothing on standard error, and neither does the engine.
  if (int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC); null >= 0) {
    ::dup2(null, STDERR_FILENO);
    ::close(null);
  }
  RunnerMemoryCap::prepareEngine();
  // Read once the engine is ready: its start needs nothing of the request.
  auto readInput = [] {
    std::string input;
    const std::size_t cap = PluginRunnerLimits::requestBytes + 1;
    // Grown as bytes arrive: a small request touches no more memory than it
    // needs.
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
    return input;
  };
  auto answer = [](const PluginRunnerOutcome& outcome) {
    if (outcome.reply) (void)FileSystem::writeAll(STDOUT_FILENO, *outcome.reply);
    // Nothing is left to flush or release: tearing the engine down would
    // only cost time the application waits for.
    ::_exit(outcome.status);
  };
  PluginRunnerHooks hooks;
  hooks.contextReady = [] { (void)RunnerMemoryCap::capAt(); };
  hooks.readInput = readInput;
  hooks.answer = answer;
  answer(runPluginRequest({}, hooks));
}
