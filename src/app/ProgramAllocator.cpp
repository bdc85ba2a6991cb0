#include "app/ProgramAllocator.h"

#include <malloc.h>

namespace velkor {
namespace {

// Allocator arenas of the whole process: the main thread's only. A trim
// gives back only the free pages inside another arena, never its free top,
// which kept well over a megabyte after sessions; sharing the one arena cost
// the sessions no measurable time.
constexpr int programArenas = 1;
// Images of a thumbnail pass (a few hundred kB each) come from the heap and
// their memory stays there while a session runs: handing every freed image
// back to the kernel and faulting the next one in again cost more than the
// captures themselves. The session's end trims explicitly.
constexpr int mmapThreshold = 1 << 20;
constexpr int trimThreshold = 4 << 20;

}  // namespace

void tuneProgramAllocator() {
  // The pools' threads would each get an allocator arena of their own, and
  // every arena keeps what a session freed in it.
  ::mallopt(M_ARENA_MAX, programArenas);
  ::mallopt(M_MMAP_THRESHOLD, mmapThreshold);
  ::mallopt(M_TRIM_THRESHOLD, trimThreshold);
}

}  // namespace velkor
