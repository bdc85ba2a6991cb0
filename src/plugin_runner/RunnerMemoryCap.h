#pragma once
// The runner's own memory limit: whatever a script allocates beyond what the
// engine holds once its context exists fails past `headroom` bytes (the
// script sees "Out of memory", or the runner ends by a signal), so a plugin
// that allocates without end stops there instead of taking the machine's
// memory. The engine's large reserved areas (its "gigacage") must be off for
// the cap to cover typed arrays: `prepareEngine` does that before the engine
// starts.
#include <cstddef>

namespace velkor::RunnerMemoryCap {

// Far above the 20-odd MiB the bundled plugins need.
inline constexpr std::size_t headroom = 512u * 1024 * 1024;

// Before the engine's first use: its options for one short run.
void prepareEngine();
// Caps the address space at its size now plus `extra`, and leaves no core
// file when a run ends over it. False when the limit could not be set.
bool capAt(std::size_t extra = headroom);

}  // namespace velkor::RunnerMemoryCap
