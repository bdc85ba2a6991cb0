#include "session/HeapPages.h"

#include <cxxabi.h>
#include <dlfcn.h>
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace velkor::bench {
namespace {

constexpr std::size_t kSizeWord = sizeof(std::size_t);
constexpr std::size_t kFlags = 7;
constexpr std::size_t kPrevInUse = 1;
constexpr std::size_t kMinChunk = 4 * kSizeWord;
constexpr std::size_t kCacheBins = 64;
constexpr std::size_t kCacheBlock = 2 * kSizeWord + kCacheBins * (2 + kSizeWord);  // 0x290

struct Range {
  std::uintptr_t from = 0, to = 0;
};

Range heapMapping() {
  std::ifstream maps("/proc/self/maps");
  for (std::string line; std::getline(maps, line);) {
    if (line.size() < 6 || line.compare(line.size() - 6, 6, "[heap]") != 0) continue;
    const auto dash = line.find('-');
    return {std::stoul(line.substr(0, dash), nullptr, 16),
            std::stoul(line.substr(dash + 1, line.find(' ') - dash - 1), nullptr, 16)};
  }
  return {};
}

// The word a thread's allocator cache writes into the second word of every
// block it holds (and clears when it hands the block out again): read from a
// block this thread has just given to its cache. Zero when two block sizes
// disagree.
std::uintptr_t cacheKey() {
  std::uintptr_t keys[2] = {};
  const std::size_t sizes[2] = {1000, 936};
  for (int i = 0; i < 2; ++i) {
    void* block = std::malloc(sizes[i]);
    if (!block) return 0;
    std::free(block);
    std::memcpy(&keys[i], static_cast<char*>(block) + kSizeWord, sizeof keys[i]);
  }
  if (keys[0] != keys[1]) return 0;
  // With the caches turned off (GLIBC_TUNABLES) the freed blocks went to the
  // arena's bins instead, and that word is a bin's address in the C library.
  Dl_info info{};
  if (keys[0] == 0 || ::dladdr(reinterpret_cast<const void*>(keys[0]), &info)) return 0;
  return keys[0];
}

// The main arena's fast bins in kB, from the allocator's own report.
long fastBinKiB() {
  char* text = nullptr;
  std::size_t length = 0;
  FILE* out = open_memstream(&text, &length);
  if (!out) return -1;
  ::malloc_info(0, out);
  std::fclose(out);
  long kib = -1;
  if (const char* fast = std::strstr(text, "<total type=\"fast\""))
    if (const char* size = std::strstr(fast, "size=\"")) kib = std::atol(size + 6) / 1024;
  std::free(text);
  return kib;
}

std::string hex(std::uintptr_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%lx", static_cast<unsigned long>(value));
  return text;
}

// The type whose virtual table a block's first word points at: its table's
// symbol, or the file and offset where the dynamic linker has no name for it
// (the program's own types, for nm to name); empty when it points into no file.
std::string typeOfBlock(std::uintptr_t block) {
  std::uintptr_t word = 0;
  std::memcpy(&word, reinterpret_cast<const void*>(block), sizeof word);
  Dl_info info{};
  if (word == 0 || !::dladdr(reinterpret_cast<const void*>(word), &info) || !info.dli_fname) return {};
  if (info.dli_sname) return std::strncmp(info.dli_sname, "_ZTV", 4) == 0 ? info.dli_sname : std::string();
  const char* slash = std::strrchr(info.dli_fname, '/');
  return std::string(slash ? slash + 1 : info.dli_fname) + "+0x" + hex(word - std::uintptr_t(info.dli_fbase));
}

// Counts bytes into `liveKiB` until the table is done.
void add(HeapPageTable::Bucket& bucket, long bytes) {
  ++bucket.pages;
  bucket.liveKiB += bytes;
}

}  // namespace

HeapPageTable heapPageTable(const HeapPageTable* before) {
  HeapPageTable table;
  // What allocates is done before the walk: the walk must not move the
  // heap's end under it.
  const std::uintptr_t key = cacheKey();
  table.fastKiB = fastBinKiB();
  const std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
  Range heap;
  std::vector<unsigned char> resident;
  std::vector<long> live, held;  // bytes per page: live blocks; and with the caches' blocks
  for (int attempt = 0;; ++attempt) {
    heap = heapMapping();
    if (heap.from == 0) {
      table.error = "no [heap] mapping";
      return table;
    }
    resident.assign((heap.to - heap.from) / page, 0);
    live.assign(resident.size(), 0);
    held.assign(resident.size(), 0);
    if (heapMapping().to == heap.to) break;
    if (attempt == 3) {
      table.error = "the heap kept moving";
      return table;
    }
  }
  const std::size_t pages = resident.size();
  table.heapKiB = long((heap.to - heap.from) / 1024);
  if (::mincore(reinterpret_cast<void*>(heap.from), heap.to - heap.from, resident.data()) != 0) {
    table.error = std::string("mincore: ") + std::strerror(errno);
    return table;
  }
  struct LiveChunk {
    std::uintptr_t at;
    std::size_t size;
  };
  std::vector<LiveChunk> liveChunks;
  // Reserved beyond the allocator's mapping threshold, so that the walk's own
  // list does not grow the heap it walks.
  liveChunks.reserve(1 << 17);
  auto spread = [&](std::uintptr_t at, std::size_t size, std::vector<long>* into) {
    for (std::uintptr_t p = at; p < at + size;) {
      const std::size_t index = (p - heap.from) / page;
      const std::uintptr_t pageEnd = heap.from + (index + 1) * page;
      const std::uintptr_t end = std::min<std::uintptr_t>(pageEnd, at + size);
      if (into) (*into)[index] += long(end - p);
      p = end;
    }
  };
  long liveBytes = 0, cached = 0, freeBytes = 0;
  // A thread cache's bookkeeping: 64 two-byte counts, then 64 list heads,
  // each head set exactly when its count is.
  auto noteCache = [&](std::uintptr_t at) {
    std::uint16_t counts[kCacheBins];
    std::uintptr_t heads[kCacheBins];
    std::memcpy(counts, reinterpret_cast<const void*>(at + 2 * kSizeWord), sizeof counts);
    std::memcpy(heads, reinterpret_cast<const void*>(at + 2 * kSizeWord + sizeof counts), sizeof heads);
    long bytes = 0;
    for (std::size_t bin = 0; bin < kCacheBins; ++bin) {
      if (counts[bin] > 7 || (counts[bin] == 0) != (heads[bin] == 0)) return;
      if (heads[bin] != 0 && (heads[bin] < heap.from || heads[bin] >= heap.to)) return;
      bytes += long(counts[bin]) * long(kMinChunk + 2 * kSizeWord * bin);
    }
    table.threadCaches.emplace_back(at - heap.from, bytes / 1024);
  };
  // The first chunk is at the mapping's start (it is page aligned, so
  // aligned for chunks too).
  std::uintptr_t at = heap.from;
  for (;;) {
    if (at + 2 * kSizeWord > heap.to) {
      table.error = "the walk ran past the heap's end";
      return table;
    }
    std::size_t word;
    std::memcpy(&word, reinterpret_cast<const void*>(at + kSizeWord), sizeof word);
    const std::size_t size = word & ~kFlags;
    if (size < kMinChunk || size % (2 * kSizeWord) != 0 || at + size > heap.to) {
      table.error = "a chunk's size made no sense at offset " + std::to_string(at - heap.from);
      return table;
    }
    ++table.chunks;
    const std::uintptr_t next = at + size;
    if (next + 2 * kSizeWord > heap.to) {
      // The top chunk ends the arena.
      table.topKiB = long(size / 1024);
      break;
    }
    std::size_t nextWord;
    std::memcpy(&nextWord, reinterpret_cast<const void*>(next + kSizeWord), sizeof nextWord);
    if (nextWord & kPrevInUse) {
      std::uintptr_t second = 0;
      std::memcpy(&second, reinterpret_cast<const void*>(at + 3 * kSizeWord), sizeof second);
      if (key != 0 && second == key) {
        cached += long(size);
        spread(at, size, &held);
      } else {
        if (size == kCacheBlock) noteCache(at);
        liveBytes += long(size);
        spread(at, size, &live);
        spread(at, size, &held);
        liveChunks.push_back({at, size});
      }
    } else {
      freeBytes += long(size);
    }
    at = next;
  }
  table.walked = true;
  table.liveKiB = liveBytes / 1024;
  table.cachedKiB = cached / 1024;
  table.freeKiB = freeBytes / 1024;

  std::vector<bool> sparsePage(pages, false);
  for (std::size_t i = 0; i < pages; ++i) {
    if (!(resident[i] & 1)) continue;
    const std::uintptr_t address = heap.from + i * page;
    table.residentPages.push_back(address);
    const bool isNew = before && before->walked &&
                       !std::binary_search(before->residentPages.begin(), before->residentPages.end(), address);
    const auto bucketOf = [&](long bytes) {
      if (bytes == 0) return 0;
      if (bytes * 10 < long(page)) return 1;
      return bytes * 2 <= long(page) ? 2 : 3;
    };
    const int byLive = bucketOf(live[i]), byHeld = bucketOf(held[i]);
    sparsePage[i] = (byLive == 1 || byLive == 2) && (isNew || !before || !before->walked);
    add(table.byLive[byLive], live[i]);
    add(table.byHeld[byHeld], held[i]);
    if (isNew) {
      add(table.newByLive[byLive], live[i]);
      add(table.newByHeld[byHeld], held[i]);
    }
  }
  for (auto* buckets : {table.byLive, table.byHeld, table.newByLive, table.newByHeld})
    for (int b = 0; b < HeapPageTable::kBuckets; ++b) buckets[b].liveKiB /= 1024;
  // Per page under 50 %: the one type all its live blocks have (its name's
  // index), or none yet, or several.
  constexpr int kNoType = -1, kMixed = -2;
  std::vector<int> soleType(pages, kNoType);
  std::vector<std::string> typeNames;
  std::map<std::string, int> typeIndex;
  for (const LiveChunk& chunk : liveChunks) {
    const std::size_t first = (chunk.at - heap.from) / page, last = (chunk.at + chunk.size - 1 - heap.from) / page;
    bool counted = false;
    std::string type;
    for (std::size_t i = first; i <= last; ++i) {
      if (!sparsePage[i]) continue;
      if (!counted) {
        counted = true;
        ++table.sparseChunkSizes[chunk.size];
        type = typeOfBlock(chunk.at + 2 * kSizeWord);
        if (type.empty())
          table.sparseUntyped += long(chunk.size);
        else
          table.sparseTypes[type] += long(chunk.size);
      }
      int id = kMixed;
      if (!type.empty()) {
        auto [at, added] = typeIndex.try_emplace(type, int(typeNames.size()));
        if (added) typeNames.push_back(type);
        id = at->second;
      }
      soleType[i] = soleType[i] == kNoType || soleType[i] == id ? id : kMixed;
    }
  }
  for (std::size_t i = 0; i < pages; ++i)
    if (sparsePage[i] && soleType[i] >= 0) ++table.sparseTypeSolePages[typeNames[std::size_t(soleType[i])]];
  return table;
}

void printHeapPageTable(const char* label, const HeapPageTable& table) {
  std::printf("    heap pages %s:", label);
  if (!table.walked) {
    std::printf(" not walked (%s)\n", table.error.c_str());
    return;
  }
  std::printf(
      " [heap] %ld kB, %ld chunks: live %ld kB, held by threads' caches %ld kB, free %ld kB, top %ld kB "
      "(fast bins %ld kB, counted live)\n",
      table.heapKiB, table.chunks, table.liveKiB, table.cachedKiB, table.freeKiB, table.topKiB, table.fastKiB);
  auto row = [](const char* what, const HeapPageTable::Bucket& all, const HeapPageTable::Bucket& fresh) {
    std::printf(
        "        %-12s %6ld pages (%6ld kB in them)   new since the earlier rest: %6ld pages (%6ld kB in them)\n", what,
        all.pages, all.liveKiB, fresh.pages, fresh.liveKiB);
  };
  static const char* const kinds[HeapPageTable::kBuckets] = {"none", "under 10 %", "10-50 %", "over 50 %"};
  std::printf("      resident pages by the share of their bytes in live blocks:\n");
  for (int b = 0; b < HeapPageTable::kBuckets; ++b) row(kinds[b], table.byLive[b], table.newByLive[b]);
  std::printf("      the same with the blocks the threads' caches hold counted as used:\n");
  for (int b = 0; b < HeapPageTable::kBuckets; ++b) row(kinds[b], table.byHeld[b], table.newByHeld[b]);
  std::printf("      threads' caches (offset in the heap: kB held):");
  for (const auto& [offset, kib] : table.threadCaches)
    if (kib > 0) std::printf(" %zx: %ld", offset, kib);
  std::printf(" (%zu caches)\n", table.threadCaches.size());
  std::vector<std::pair<long, std::size_t>> sizes;
  for (const auto& [size, count] : table.sparseChunkSizes) sizes.emplace_back(count, size);
  std::sort(sizes.rbegin(), sizes.rend());
  std::printf("      live blocks on the new pages under 50 %% live, sizes (bytes x count):");
  for (std::size_t i = 0; i < sizes.size() && i < 16; ++i) std::printf(" %zu x%ld", sizes[i].second, sizes[i].first);
  std::printf("\n      and bytes by the type their first word's virtual table names (%ld without one):\n",
              table.sparseUntyped);
  std::vector<std::pair<long, std::string>> types;
  for (const auto& [name, bytes] : table.sparseTypes) types.emplace_back(bytes, name);
  std::sort(types.rbegin(), types.rend());
  for (std::size_t i = 0; i < types.size() && i < 16; ++i) {
    int status = 0;
    const std::string& name = types[i].second;
    char* readable =
        name.rfind("_ZTV", 0) == 0 ? abi::__cxa_demangle(name.c_str() + 4, nullptr, nullptr, &status) : nullptr;
    const auto sole = table.sparseTypeSolePages.find(name);
    std::printf("        %7ld %s (the only live blocks on %ld pages)\n", types[i].first,
                status == 0 && readable ? readable : name.c_str(),
                sole == table.sparseTypeSolePages.end() ? 0L : sole->second);
    std::free(readable);
  }
  long solePages = 0;
  for (const auto& [name, count] : table.sparseTypeSolePages) solePages += count;
  std::printf("        (%ld of those pages hold live blocks of one named type only)\n", solePages);
}

}  // namespace velkor::bench
