#include "platform/linux/WakeSlice.h"

#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace velkor {
namespace {

// The kernel's sched_attr as of its first version (48 bytes); the C library
// has no wrapper for the call.
struct SchedAttr {
  uint32_t size = sizeof(SchedAttr);
  uint32_t policy = 0;
  uint64_t flags = 0;
  int32_t nice = 0;
  uint32_t priority = 0;
  uint64_t runtime = 0;
  uint64_t deadline = 0;
  uint64_t period = 0;
};
static_assert(sizeof(SchedAttr) == 48);
constexpr uint64_t kResetOnFork = 0x01;  // SCHED_FLAG_RESET_ON_FORK

}  // namespace

std::string WakeSliceRefusal::describe() const {
  if (error == EINVAL || error == E2BIG || error == ENOSYS) return "this kernel has no per-thread slice";
  return std::strerror(error);
}

int32_t currentKernelThreadId() { return static_cast<int32_t>(::syscall(SYS_gettid)); }

Result<void, WakeSliceRefusal> askShortWakeSlice(int32_t kernelThreadId) {
  SchedAttr attr;
  attr.policy = SCHED_OTHER;
  // Threads it starts later (pools renewed at rest, the toolkit's workers)
  // are throughput work: they begin with the default slice.
  attr.flags = kResetOnFork;
  // The thread's own nice value stays: only the slice changes.
  errno = 0;
  const int nice = ::getpriority(PRIO_PROCESS, static_cast<id_t>(kernelThreadId));
  if (errno != 0) return fail(WakeSliceRefusal{errno});
  attr.nice = nice;
  attr.runtime = static_cast<uint64_t>(std::chrono::nanoseconds(kShortWakeSlice).count());
  if (::syscall(SYS_sched_setattr, kernelThreadId, &attr, 0) != 0) return fail(WakeSliceRefusal{errno});
  return {};
}

}  // namespace velkor
