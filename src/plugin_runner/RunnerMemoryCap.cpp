#include "plugin_runner/RunnerMemoryCap.h"

#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace velkor::RunnerMemoryCap {

void prepareEngine() {
  // Typed arrays would otherwise live in areas reserved up front, which no
  // address-space limit sees.
  ::setenv("GIGACAGE_ENABLED", "0", 1);
  // One script, run once: compiling it costs more than interpreting it, and
  // the compiler's reservations and threads slow every start.
  ::setenv("JSC_useJIT", "0", 1);
}

bool capAt(std::size_t extra) {
  unsigned long long pages = 0;
  FILE* statm = std::fopen("/proc/self/statm", "re");
  if (!statm) return false;
  const bool read = std::fscanf(statm, "%llu", &pages) == 1;
  std::fclose(statm);
  if (!read) return false;
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  const rlim_t limit = static_cast<rlim_t>(pages) * static_cast<rlim_t>(pageSize > 0 ? pageSize : 4096) + extra;
  const rlimit noCore{0, 0};
  (void)::setrlimit(RLIMIT_CORE, &noCore);
  const rlimit cap{limit, limit};
  return ::setrlimit(RLIMIT_AS, &cap) == 0;
}

}  // namespace velkor::RunnerMemoryCap
