// The X test harness for scripts:
//   velkor-x-harness run [--screen WxHxD] -- <command> [args…]
//     starts a private Xvfb and the window manager, runs the command with
//     DISPLAY naming them (standard streams passed through), stops both after
//     it and exits with its status.
//   velkor-x-harness sync [--pid N] [--timeout MS]
//     sends the sync request to the program on $DISPLAY (the one with pid N)
//     and exits 0 once it answered, 1 when it did not.
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

#include "harness/ProgramSync.h"
#include "harness/XTestDisplay.h"

using namespace velkor::xharness;

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: velkor-x-harness run [--screen WxHxD] -- <command> [args…]\n"
               "       velkor-x-harness sync [--pid N] [--timeout MS]\n");
  return 2;
}

int run(const std::vector<std::string>& args) {
  XDisplayOptions options;
  size_t i = 0;
  for (; i < args.size() && args[i] != "--"; ++i) {
    if (args[i] == "--screen" && i + 1 < args.size())
      options.screen = args[++i];
    else
      return usage();
  }
  if (i + 1 >= args.size()) return usage();
  std::vector<std::string> command(args.begin() + long(i) + 1, args.end());

  auto display = XTestDisplay::start(options);
  if (!display) {
    std::fprintf(stderr, "velkor-x-harness: %s\n", display.error().c_str());
    return 1;
  }
  std::fprintf(stderr, "velkor-x-harness: Xvfb on %s (%s) with openbox\n", (*display)->name().c_str(),
               options.screen.c_str());
  // The command keeps our terminal and streams; an interrupt reaches it
  // directly, and we stay to stop the display after it.
  ::signal(SIGINT, SIG_IGN);
  ::signal(SIGTERM, SIG_IGN);
  std::vector<std::string> environment = (*display)->environment();
  std::vector<char*> argv, envp;
  for (auto& a : command) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : environment) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGINT);
  sigaddset(&defaults, SIGTERM);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  pid_t pid = -1;
  const int rc = posix_spawnp(&pid, argv[0], nullptr, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    std::fprintf(stderr, "velkor-x-harness: %s could not be started\n", command.front().c_str());
    return 127;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  (*display)->stop();
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0);
}

int sync(const std::vector<std::string>& args) {
  pid_t pid = 0;
  long timeout = 5000;
  for (size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--pid" && i + 1 < args.size())
      pid = pid_t(std::stol(args[++i]));
    else if (args[i] == "--timeout" && i + 1 < args.size())
      timeout = std::stol(args[++i]);
    else
      return usage();
  }
  auto answered = syncWithProgram("", pid, std::chrono::milliseconds(timeout));
  if (answered) return 0;
  std::fprintf(stderr, "velkor-x-harness: %s\n", answered.error().c_str());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::string verb = argv[1];
  std::vector<std::string> args(argv + 2, argv + argc);
  try {
    if (verb == "run") return run(args);
    if (verb == "sync") return sync(args);
  } catch (const std::exception&) {  // a number that does not parse
    return usage();
  }
  return usage();
}
