#pragma once
// What the main allocator arena's resident pages hold: a walk of its chunks
// (the [heap] mapping, glibc's chunk layout: a size word whose lowest bit in
// the next chunk says the chunk is in use) beside mincore's resident pages.
// A page whose few live blocks sit among freed ones stays resident through a
// trim; this tells those pages from full ones. Diagnostic only: it reads the
// allocator's own words and is run while the program is at rest.
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>
#include <string>

namespace velkor::bench {

struct HeapPageTable {
  bool walked = false;
  std::string error;  // why the walk gave up
  long heapKiB = 0;
  // Bytes in chunks by kind: live (in use), held by a thread's allocator
  // cache (in use to the chunk words, free to the program), free, and the
  // top chunk. The arena's fast bins count as live here: `fastKiB` is their
  // total as the allocator reports it.
  long liveKiB = 0, cachedKiB = 0, freeKiB = 0, topKiB = 0, fastKiB = 0;
  long chunks = 0;
  // Resident pages by their share of live bytes: none, under 10 %, 10-50 %,
  // over 50 %; and the live kB on each kind. Counted twice: with the caches'
  // blocks as free (what the program holds), and as used (what a trim sees).
  struct Bucket {
    long pages = 0;
    long liveKiB = 0;
  };
  static constexpr int kBuckets = 4;
  Bucket byLive[kBuckets], byHeld[kBuckets];
  // The same for the resident pages not in the earlier walk's table.
  Bucket newByLive[kBuckets], newByHeld[kBuckets];
  // Each thread's allocator cache (found by its bookkeeping block's shape:
  // 64 counts of at most 7, then 64 list heads): its offset in the heap (the
  // main thread's is the first block) and the kB of blocks it holds.
  std::vector<std::pair<std::size_t, long>> threadCaches;
  // Resident page addresses, sorted, to compare a later walk with.
  std::vector<std::uintptr_t> residentPages;
  // Live blocks on resident pages under 50 % live (only the pages new since
  // the earlier walk when there was one): counts per chunk size (bytes,
  // header included), and bytes per the type whose virtual table the
  // block's first word points at (a file and offset where the dynamic linker
  // has no name for it).
  std::map<std::size_t, long> sparseChunkSizes;
  std::map<std::string, long> sparseTypes;
  // Per type: the pages whose only live blocks are of it.
  std::map<std::string, long> sparseTypeSolePages;
  long sparseUntyped = 0;  // bytes of those blocks whose first word points into no file
};

// Walks the heap; `before` is an earlier walk's table (or empty).
HeapPageTable heapPageTable(const HeapPageTable* before = nullptr);

// Prints `table` under `label`.
void printHeapPageTable(const char* label, const HeapPageTable& table);

}  // namespace velkor::bench
