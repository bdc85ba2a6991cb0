// Desktop entries from any installed package: the entry parser, then its Exec
// line split and expanded with a file and a URL.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/linux/DesktopEntry.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(DesktopEntry) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto entry = velkor::parseDesktopEntry(text);
  if (!entry) return 0;
  if (auto exec = entry.value().value("Exec")) {
    (void)velkor::expandExec(*exec, {}, entry.value(), "/usr/share/applications/fuzz.desktop");
    (void)velkor::expandExec(*exec, {"/tmp/a b.txt", "https://example.org/x?y"}, entry.value(),
                             "/usr/share/applications/fuzz.desktop");
  }
  return 0;
}
