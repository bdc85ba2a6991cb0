// Window-command requests as a frame payload (their cursors and tokens looked
// up in the stores), and the reply encoders.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "bridge/BrowserBridgeWire.h"
#include "window_commands/WindowCommandProtocol.h"
#include "window_commands/WindowCommandStores.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(WindowCommandRequest) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (auto object = BrowserBridgeWire::decodePayload(text)) {
    // A decoded cursor or token is only ever a key of the stores.
    if (auto request = WindowCommandProtocol::parse(*object)) {
      WindowCommandPages<int, int> pages(2, 4, 60.0);
      WindowCommandRegistry<int> registry(4, 60.0);
      auto page = pages.makePage({1, 2, 3}, 0, 0, 0.0);
      if (auto* next = std::get_if<WindowCommandListPage>(&*request)) (void)pages.next(next->cursor, 1.0);
      if (auto* focus = std::get_if<WindowCommandFocus>(&*request)) (void)registry.lookup(focus->token, 1.0);
      if (page.next) (void)pages.next(*page.next, 1.0);
    }
  }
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
