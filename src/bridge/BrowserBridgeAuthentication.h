#pragma once
// The bridge handshake: challenge, client-proof, server-proof. Proofs are
// HMAC-SHA256 over a role label, the nonce's hexadecimal text, ":" and the
// pairing identifier, keyed with the 32-byte pairing secret. The application
// and the browser host compute both proofs, so the labels live here only.
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/CryptoError.h"
#include "foundation/Result.h"

namespace velkor {

using BridgeKey = std::array<uint8_t, 32>;

namespace BrowserBridgeAuthentication {

enum class Role { client, server };

inline constexpr std::string_view clientLabel = "velkor-bridge-client-v1:";
inline constexpr std::string_view serverLabel = "velkor-bridge-server-v1:";

// The HMAC, the random source and the constant-time compare are the system
// libcrypto's, opened on first use: every one of them fails with its error
// when that library cannot be had.
bool validIdentifier(std::string_view identifier);
// 32 random bytes.
Result<BridgeKey, CryptoError> randomKey();
// 32 random bytes as hexadecimal text.
Result<std::string, CryptoError> nonce();
std::string hex(const uint8_t* bytes, size_t count);
inline std::string hex(const BridgeKey& key) { return hex(key.data(), key.size()); }
// Exactly 64 lowercase hexadecimal digits.
std::optional<BridgeKey> decode(std::string_view text);
std::string message(Role role, std::string_view nonce, std::string_view identifier);
// HMAC-SHA256 (also the Firefox origin record's signature).
Result<BridgeKey, CryptoError> hmacSha256(std::string_view key, std::string_view message);
inline Result<BridgeKey, CryptoError> hmac(const BridgeKey& key, std::string_view message) {
  return hmacSha256(std::string_view(reinterpret_cast<const char*>(key.data()), key.size()), message);
}
Result<std::string, CryptoError> proof(const BridgeKey& key, Role role, std::string_view nonce,
                                       std::string_view identifier);
// Constant-time check; false for text that does not decode strictly, and
// whenever the expected proof cannot be computed.
bool verify(std::string_view proof, const BridgeKey& key, Role role, std::string_view nonce,
            std::string_view identifier);
// Equal keys, compared in constant time; false when the compare is not to be had.
bool equalKeys(const BridgeKey& a, const BridgeKey& b);
// Equal lengths compared without an early exit.
bool constantTimeEqual(std::string_view a, std::string_view b);

}  // namespace BrowserBridgeAuthentication

// The server's side of one handshake; one value per connection, never reused.
class BrowserBridgeServerAuthentication {
 public:
  enum class State { challenge, awaitingProof, authenticated, failed };
  using Message = std::map<std::string, std::string>;

  static std::optional<BrowserBridgeServerAuthentication> make(
      const std::map<std::string, std::vector<uint8_t>>& pairings, const std::string& nonce);
  std::optional<Message> challenge();
  std::optional<Message> receive(const Message& message);

  State state() const { return state_; }
  const std::optional<std::string>& authenticatedIdentifier() const { return authenticatedIdentifier_; }

 private:
  BrowserBridgeServerAuthentication() = default;
  std::nullopt_t failed();

  State state_ = State::challenge;
  std::string nonce_;
  std::map<std::string, BridgeKey> keys_;
  std::optional<std::string> authenticatedIdentifier_;
};

// The client's side, as the browser host program speaks it.
class BrowserBridgeClientAuthentication {
 public:
  using Message = std::map<std::string, std::string>;
  BrowserBridgeClientAuthentication(std::string identifier, const BridgeKey& key)
      : identifier_(std::move(identifier)), key_(key) {}
  // The client-proof for a valid challenge; none otherwise.
  std::optional<Message> answer(const Message& challenge);
  // True only for the server-proof over the same nonce and identifier.
  bool accept(const Message& serverProof);

 private:
  std::string identifier_;
  BridgeKey key_;
  std::optional<std::string> nonce_;
};

}  // namespace velkor
