// A /proc/<pid>/stat line as the helper groups' end reads it: any text gives a
// process with a positive number, or none.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fuzz/FuzzTarget.h"
#include "platform/linux/HelperGroups.h"

VELKOR_FUZZ_TARGET(ProcessStat) {
  const std::string line(reinterpret_cast<const char*>(data), size);
  auto entry = velkor::HelperGroups::parseStat(line);
  if (entry && entry->pid <= 0) std::abort();
  return 0;
}
