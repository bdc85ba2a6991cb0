// Every parser's fuzz entry is linked into one program, velkor_fuzz: one link in
// place of one per parser, and the entries compile in batches. A run drives the
// entry named by VELKOR_FUZZ_TARGET; `velkor_fuzz --list` prints the names.
#pragma once

#include <cstddef>
#include <cstdint>

namespace velkor::fuzz {

using Entry = int (*)(const uint8_t* data, size_t size);

// Called once per entry while the program starts; the name must be unique.
bool registerTarget(const char* name, Entry entry);

}  // namespace velkor::fuzz

// Defines the entry for one parser: VELKOR_FUZZ_TARGET(Name) { ... return 0; }
// with `data` and `size` in scope, as in a plain libFuzzer entry.
#define VELKOR_FUZZ_TARGET(name)                                      \
  static int velkorFuzzEntry##name(const uint8_t* data, size_t size); \
  [[maybe_unused]] static const bool velkorFuzzRegistered##name =     \
      ::velkor::fuzz::registerTarget(#name, velkorFuzzEntry##name);   \
  static int velkorFuzzEntry##name(const uint8_t* data, size_t size)
