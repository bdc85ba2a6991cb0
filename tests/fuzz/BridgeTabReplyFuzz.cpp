// Tab-list and preview replies from the extension: the tab parser, the
// integer rule and the thumbnail decoder.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserTabThumbnail.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)BrowserTabThumbnail::decode(text);
  auto object = BrowserBridgeWire::decodePayload(text);
  if (!object) return 0;
  if (const Json* tabs = json::readArray(*object, "tabs")) {
    if (auto list = BrowserBridgeCoordinator::tabs(*tabs)) {
      BrowserBridgeState state;
      BrowserBridgeConnection connection{Uuid::random(), {"org.chromium.Chromium", 10, "1:2"}, "Chromium"};
      state.connect(connection);
      state.replace(connection.id, json::readString(*object, "snapshot").value_or(""), *list, true);
    }
  }
  auto id = object->find("id");
  (void)BrowserBridgeCoordinator::integer(id == object->end() ? nullptr : &*id);
  return 0;
}
