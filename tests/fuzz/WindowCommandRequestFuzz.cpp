// Window-command requests as a frame payload, and the reply encoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeWire.h"
#include "window_commands/WindowCommandProtocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto object = BrowserBridgeWire::decodePayload(text)) (void)WindowCommandProtocol::parse(*object);
  WindowCommandWindowEntry entry;
  entry.title = std::string(text);
  entry.app = std::string(text);
  (void)WindowCommandProtocol::firstScalars(text, 7);
  try {
    (void)WindowCommandProtocol::encode(entry).dump();
  } catch (const Json::exception&) {
    // Text that is not UTF-8 has no JSON form; callers repair titles first.
  }
  return 0;
}
