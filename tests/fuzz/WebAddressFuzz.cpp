// Addresses from plugins, window documents and stored records: the address
// reader, its writer and the local file path it gives.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "foundation/WebAddress.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(WebAddress) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto address = velkor::WebAddress::parse(text);
  if (!address) return 0;
  // What was read writes out as it was written.
  if (address->text() != text) std::abort();
  if (auto path = address->localFilePath()) {
    if (path->empty() || path->front() != '/' || path->find('\0') != std::string::npos) std::abort();
  }
  return 0;
}
