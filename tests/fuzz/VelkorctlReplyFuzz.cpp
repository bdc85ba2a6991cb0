// velkorctl's handling of the application's replies: the input is split at
// zero bytes into frame payloads, served as the first list reply and the
// pages its cursors ask for; the merged result is printed.
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

#include "bridge/BrowserBridgeWire.h"
#include "cli/Velkorctl.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(VelkorctlReply) {
  using namespace velkor;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<Json> replies;
  while (!text.empty() && replies.size() < 48) {
    const size_t cut = text.find('\0');
    auto decoded = BrowserBridgeWire::decodePayload(text.substr(0, cut));
    replies.push_back(decoded ? *decoded : Json::object());
    text = cut == std::string_view::npos ? std::string_view{} : text.substr(cut + 1);
  }
  size_t served = 0;
  try {
    Json merged = Velkorctl::mergeListing([&](const Json&) -> Json {
      if (served >= replies.size()) throw Velkorctl::Failure{"transport", 1};
      return replies[served++];
    });
    (void)Velkorctl::printable(merged);
  } catch (const Velkorctl::Failure&) {
    // Every broken reply ends as one failure line.
  }
  return 0;
}
