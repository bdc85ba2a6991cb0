#pragma once
// The allocator settings of the whole program, made once at start (the
// benchmarks that stand for the program make them too).
namespace velkor {

void tuneProgramAllocator();

}  // namespace velkor
