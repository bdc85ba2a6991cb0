#pragma once
// The extension handshake: the extension's hello carries a nonce, the host
// answers with an HMAC over a host label and that nonce, the extension proves
// the same key over its own label. Both sides share these labels.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Json.h"

namespace velkor {

struct BrowserNativeHandshake {
  enum class Kind { send, authenticated, rejected };
  Kind kind = Kind::rejected;
  std::string proof;  // for send
};

class BrowserNativeSession {
 public:
  enum class State { hello, proof, ready, failed };

  static constexpr std::string_view hostLabel = "velkor-native-host-v1:";
  static constexpr std::string_view extensionLabel = "velkor-native-extension-v1:";

  // None unless the secret is exactly 32 bytes. A MAC that cannot be computed
  // (no crypto library) rejects the handshake.
  static std::optional<BrowserNativeSession> make(const std::vector<uint8_t>& secret);
  BrowserNativeHandshake receive(const Json& message);

  // 64 hexadecimal digits in either case.
  static std::optional<BridgeKey> decodeHex(std::string_view text);
  static Result<std::string, CryptoError> proof(const BridgeKey& key, std::string_view label, std::string_view nonce);

  State state() const { return state_; }
  const std::string& nonce() const { return nonce_; }

 private:
  BrowserNativeHandshake reject();

  State state_ = State::hello;
  BridgeKey key_{};
  std::string nonce_;
};

}  // namespace velkor
