// Handshake messages: a frame payload as the client's proof, and as the
// server's messages for the client side.
#include <cstddef>
#include <cstdint>
#include <string>

#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeWire.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BridgeHandshake) {
  using namespace velkor;
  auto object = BrowserBridgeWire::decodePayload(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!object) return 0;
  BrowserBridgeServerAuthentication::Message message;
  for (const auto& [key, value] : object->items()) {
    // The message maps keys to strings, so one value of another type ends the run before either
    // side sees it.
    if (!value.is_string()) return 0;
    message[key] = value.get<std::string>();
  }
  // A fixed nonce and key let an input that failed once be replayed under the same conditions.
  const std::string nonce(64, '1');
  auto server = BrowserBridgeServerAuthentication::make(
      {{"abcdefghijklmnopabcdefghijklmnop", std::vector<uint8_t>(32, 3)}}, nonce);
  if (server && server->challenge()) (void)server->receive(message);
  BrowserBridgeClientAuthentication client("abcdefghijklmnopabcdefghijklmnop", BridgeKey{});
  // The same message serves both client steps, so accept is reached only when answer took it
  // first.
  if (client.answer(message)) (void)client.accept(message);
  return 0;
}
