#pragma once
// The threads a key press passes through (the X reader, then the main thread)
// sleep for minutes and must run as soon as the press wakes them, also while
// every CPU is busy with the user's other work (a build). Under the normal
// policy a woken thread may wait for the running task's slice to end (about
// 3 ms). Linux 6.12 and later let any thread ask for a shorter slice of its
// own, still under the normal policy: it then preempts on wake-up but gets no
// larger share of the CPU and no higher priority, so nothing privileged or
// unfair is asked. Older kernels refuse, and the default slice stays.
#include <chrono>
#include <cstdint>
#include <string>

#include "foundation/Result.h"

namespace velkor {

// What the kernel answered instead of the short slice (errno).
struct WakeSliceRefusal {
  int error = 0;
  std::string describe() const;
};

// Short enough to preempt a busy CPU's running task at once, and the shortest
// the kernel accepts.
inline constexpr std::chrono::microseconds kShortWakeSlice{100};

// The kernel's number of the calling thread.
int32_t currentKernelThreadId();

// Asks the short slice for one thread of this process; threads it starts
// afterwards keep the default.
Result<void, WakeSliceRefusal> askShortWakeSlice(int32_t kernelThreadId);

}  // namespace velkor
