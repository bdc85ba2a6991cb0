/*
 * Drops the process's resident code pages with madvise and adds up the address ranges covered.
 * release() first looks for a tracer in /proc/self/status and goes on only when the pid there is
 * 0. dl_iterate_phdr then passes the loaded objects one by one to releaseObject, which keeps the
 * totals and the first failure in a shared Walk.
 */
#include "foundation/CodePages.h"

#include <elf.h>
#include <link.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <optional>
#include <sstream>

namespace velkor {
namespace {

struct Walk {
  uintptr_t pageSize = 0;
  uintptr_t vdso = 0;
  CodePages::Released released;
  std::optional<CodePagesError> failure;
};

// Code patched at load time lives in written, private copies of its pages:
// unmapping those would undo the relocations.
bool hasTextRelocations(const dl_phdr_info* info) {
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    if (header.p_type != PT_DYNAMIC) continue;
    // The table is read where it is mapped, at load address plus p_vaddr, and ends at DT_NULL.
    for (auto* entry = reinterpret_cast<const ElfW(Dyn)*>(info->dlpi_addr + header.p_vaddr);
         entry->d_tag != DT_NULL; ++entry) {
      if (entry->d_tag == DT_TEXTREL) return true;
      if (entry->d_tag == DT_FLAGS && (entry->d_un.d_val & DF_TEXTREL)) return true;
    }
  }
  return false;
}

// Returning 0 tells dl_iterate_phdr to go on, so a skipped object or a failure does not end the
// walk.
int releaseObject(dl_phdr_info* info, size_t, void* data) {
  auto& walk = *static_cast<Walk*>(data);
  if (hasTextRelocations(info)) return 0;
  bool released = false;
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& header = info->dlpi_phdr[i];
    // Writable segments are left out because MADV_DONTNEED would discard what was written to their
    // private pages.
    if (header.p_type != PT_LOAD || !(header.p_flags & PF_X) || (header.p_flags & PF_W) || header.p_memsz == 0)
      continue;
    // Rounds outwards to whole pages, since madvise needs an aligned start. With 4096-byte pages,
    // 0x1000 bytes at 0x1234 become the range 0x1000 to 0x3000.
    const uintptr_t begin = (info->dlpi_addr + header.p_vaddr) & ~(walk.pageSize - 1);
    const uintptr_t end = (info->dlpi_addr + header.p_vaddr + header.p_memsz + walk.pageSize - 1) & ~(walk.pageSize - 1);
    // The vDSO is the kernel's, not a file's.
    if (walk.vdso && walk.vdso >= begin && walk.vdso < end) return 0;
    if (::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_DONTNEED) != 0) {
      // The loader lists the main program with an empty name.
      if (!walk.failure) walk.failure = CodePagesError{*info->dlpi_name ? info->dlpi_name : "the program", errno};
      continue;
    }
    walk.released.bytes += end - begin;
    released = true;
  }
  if (released) ++walk.released.objects;
  return 0;
}

}  // namespace

std::string CodePagesError::describe() const {
  return "the code of " + object + " could not be let go: " + std::strerror(error);
}

std::optional<pid_t> CodePages::tracerIn(std::string_view status) {
  constexpr std::string_view key = "TracerPid:";
  size_t at = 0;
  while (at < status.size()) {
    // A last line without a newline makes find return npos, which min turns into the end of the
    // text.
    const size_t end = std::min(status.find('\n', at), status.size());
    std::string_view line = status.substr(at, end - at);
    at = end + 1;
    if (!line.starts_with(key)) continue;
    line.remove_prefix(key.size());
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    pid_t pid = 0;
    auto [rest, error] = std::from_chars(line.data(), line.data() + line.size(), pid);
    // The number must fill the rest of the line: "12" gives 12, but "12x" or nothing gives no
    // value.
    if (error != std::errc() || rest != line.data() + line.size() || pid < 0) return std::nullopt;
    return pid;
  }
  return std::nullopt;
}

Result<CodePages::Released, CodePagesError> CodePages::release() {
  {
    std::ifstream file("/proc/self/status");
    std::stringstream text;
    text << file.rdbuf();
    // Unknown counts as traced: keeping the pages costs only memory.
    if (tracerIn(text.str()).value_or(1) != 0) return CodePages::Released{};
  }
  Walk walk;
  walk.pageSize = uintptr_t(::sysconf(_SC_PAGESIZE));
  walk.vdso = uintptr_t(::getauxval(AT_SYSINFO_EHDR));
  ::dl_iterate_phdr(releaseObject, &walk);
  if (walk.failure) return fail(*walk.failure);
  return walk.released;
}

}  // namespace velkor
