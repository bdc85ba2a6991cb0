// Tab-list and preview replies from the extension: the tab parser, the
// integer rule, the thumbnail decoder and the tab state with its search.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeCoordinator.h"
#include "bridge/BrowserTabThumbnail.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BridgeTabReply) {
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
      if (state.replace(connection.id, json::readString(*object, "snapshot").value_or(""), *list, true)) {
        auto rows = state.search(json::readString(*object, "query").value_or(""));
        for (const auto& row : rows) (void)state.resolve(row.selection);
      }
    }
  }
  auto id = object->find("id");
  (void)BrowserBridgeCoordinator::integer(id == object->end() ? nullptr : &*id);
  return 0;
}
