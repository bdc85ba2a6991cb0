// Chrome's tab list as the list script's result reaches the application.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "browser_tabs/ChromeTabChooser.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(ChromeTabList) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto parsed = json::parseStrict(text);
  if (!parsed) return 0;
  if (auto tabs = ChromeTabSelection::parse(*parsed)) (void)ChromeTabChooser::choices(*tabs);
  return 0;
}
