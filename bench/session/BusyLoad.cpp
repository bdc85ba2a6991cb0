#include "session/BusyLoad.h"

#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <vector>

namespace velkor::bench {

namespace {

constexpr const char* childFlag = "--busy-children";
// Larger than a core's own caches, about what a compiler's working set
// touches between two files.
constexpr size_t walkedBytes = size_t(6) << 20;

[[noreturn]] void spin() {
  std::vector<uint64_t> memory(walkedBytes / sizeof(uint64_t), 1);
  volatile uint64_t sink = 0;
  uint64_t state = 0x9e3779b97f4a7c15ull;
  for (;;) {
    // A cache line at a time, in an order the prefetcher cannot follow
    // for long, then some plain arithmetic.
    for (size_t step = 0; step < memory.size(); step += 8) {
      state ^= state << 13, state ^= state >> 7, state ^= state << 17;
      const size_t at = (step + (state & 0x3f8)) % memory.size();
      memory[at] += state;
      sink = sink + memory[at];
    }
    for (int i = 0; i < 200000; ++i) state = state * 6364136223846793005ull + 1442695040888963407ull;
    sink = sink + state;
  }
}

}  // namespace

void BusyLoad::runIfAsked(int argc, char** argv) {
  if (argc != 3 || std::strcmp(argv[1], childFlag) != 0) return;
  const int processes = std::atoi(argv[2]);
  // Gone with the bench, however it ends; the others go with this one.
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (::getppid() == 1) ::_exit(0);
  ::setsid();
  const pid_t leader = ::getpid();
  for (int i = 1; i < processes; ++i) {
    if (::fork() != 0) continue;
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != leader) ::_exit(0);
    spin();
  }
  spin();
}

Result<BusyLoad, std::string> BusyLoad::start(int processes) {
  BusyLoad load;
  if (processes <= 0) return load;
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return fail(std::string("this program's file is unknown, so no load was started"));
  SpawnOptions spawn;
  spawn.argv = {self.string(), childFlag, std::to_string(processes)};
  // It makes a session of its own, which a group leader cannot.
  spawn.ownProcessGroup = false;
  auto child = ChildProcess::spawn(spawn);
  if (!child) return fail(std::string("the busy processes did not start"));
  load.leader_.emplace(std::move(*child));
  load.processes_ = processes;
  return load;
}

void BusyLoad::stop() {
  if (leader_) (void)leader_->kill();
  leader_.reset();
}

}  // namespace velkor::bench
