// Chrome's tab list as the list script's result reaches the application.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser_tabs/ChromeTabChooser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parseStrict(text);
  if (!parsed) return 0;
  if (auto tabs = ChromeTabSelection::parse(*parsed)) (void)ChromeTabChooser::choices(*tabs);
  return 0;
}
