// The one fuzz program's dispatch: libFuzzer calls LLVMFuzzerInitialize before it
// reads its own flags, so the entry is chosen there, once, from the environment.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>

#include "fuzz/FuzzTarget.h"

namespace velkor::fuzz {
namespace {

std::map<std::string, Entry>& registry() {
  static std::map<std::string, Entry> entries;
  return entries;
}

Entry chosen = nullptr;

void printNames(std::FILE* to) {
  for (const auto& [name, entry] : registry()) std::fprintf(to, "%s\n", name.c_str());
}

}  // namespace

bool registerTarget(const char* name, Entry entry) {
  if (!registry().emplace(name, entry).second) {
    std::fprintf(stderr, "velkor_fuzz: two entries are named %s\n", name);
    std::abort();
  }
  return true;
}

}  // namespace velkor::fuzz

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  using namespace velkor::fuzz;
  if (*argc > 1 && std::strcmp((*argv)[1], "--list") == 0) {
    printNames(stdout);
    std::exit(0);
  }
  const char* name = std::getenv("VELKOR_FUZZ_TARGET");
  auto found = name ? registry().find(name) : registry().end();
  if (found == registry().end()) {
    std::fprintf(stderr, "velkor_fuzz: set VELKOR_FUZZ_TARGET to one of:\n");
    printNames(stderr);
    std::exit(2);
  }
  chosen = found->second;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) { return velkor::fuzz::chosen(data, size); }
