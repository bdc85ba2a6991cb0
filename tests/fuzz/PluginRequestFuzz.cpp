// The plugin runner's request checks, fed arbitrary standard input.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "plugin_runner/PluginRequest.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(PluginRequest) {
  using namespace velkor;
  auto request = parsePluginRequest(std::string_view(reinterpret_cast<const char*>(data), size));
  if (request && request->mode == PluginRequest::Mode::run && !request->selection.is_null()) {
    // A checked selection always carries the eight members and passes again.
    if (request->selection.size() != 8 || !checkedPluginSelection(request->selection)) __builtin_trap();
  }
  return 0;
}
