#include "bridge/BrowserBridgeAuthentication.h"

#include "foundation/CryptoLibrary.h"

namespace velkor {
namespace BrowserBridgeAuthentication {
namespace {

int digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

bool validIdentifier(std::string_view identifier) {
  if (identifier.empty() || identifier.size() > 256) return false;
  for (char c : identifier) {
    bool ok = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '/' || c == ':' ||
              c == '@' || c == '_';
    if (!ok) return false;
  }
  return true;
}

Result<BridgeKey, CryptoError> randomKey() {
  auto crypto = CryptoLibrary::system().functions();
  if (!crypto) return fail(crypto.error());
  BridgeKey bytes{};
  if ((*crypto)->randomBytes(bytes.data(), static_cast<int>(bytes.size())) != 1) {
    return fail(CryptoError{CryptoErrorKind::operationFailed, "RAND_bytes", {}});
  }
  return bytes;
}

Result<std::string, CryptoError> nonce() {
  auto bytes = randomKey();
  if (!bytes) return fail(bytes.error());
  return hex(*bytes);
}

std::string hex(const uint8_t* bytes, size_t count) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string text;
  text.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    text.push_back(digits[bytes[i] >> 4]);
    text.push_back(digits[bytes[i] & 0xF]);
  }
  return text;
}

std::optional<BridgeKey> decode(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  BridgeKey bytes{};
  for (size_t i = 0; i < 32; ++i) {
    int high = digit(text[2 * i]);
    int low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high << 4 | low);
  }
  return bytes;
}

std::string message(Role role, std::string_view nonce, std::string_view identifier) {
  std::string text(role == Role::client ? clientLabel : serverLabel);
  text += nonce;
  text += ':';
  text += identifier;
  return text;
}

Result<BridgeKey, CryptoError> hmacSha256(std::string_view key, std::string_view data) {
  auto crypto = CryptoLibrary::system().functions();
  if (!crypto) return fail(crypto.error());
  BridgeKey out{};
  unsigned int length = 0;
  // A failed HMAC leaves the output as it was: never taken for a MAC.
  if (!(*crypto)->hmac((*crypto)->sha256(), key.data(), static_cast<int>(key.size()),
                       reinterpret_cast<const unsigned char*>(data.data()), data.size(), out.data(), &length) ||
      length != out.size()) {
    return fail(CryptoError{CryptoErrorKind::operationFailed, "HMAC", {}});
  }
  return out;
}

Result<std::string, CryptoError> proof(const BridgeKey& key, Role role, std::string_view nonce,
                                       std::string_view identifier) {
  auto mac = hmac(key, message(role, nonce, identifier));
  if (!mac) return fail(mac.error());
  return hex(*mac);
}

bool equalKeys(const BridgeKey& a, const BridgeKey& b) {
  auto crypto = CryptoLibrary::system().functions();
  return crypto && (*crypto)->constantTimeCompare(a.data(), b.data(), a.size()) == 0;
}

bool verify(std::string_view received, const BridgeKey& key, Role role, std::string_view nonce,
            std::string_view identifier) {
  auto bytes = decode(received);
  if (!bytes) return false;
  auto expected = hmac(key, message(role, nonce, identifier));
  return expected && equalKeys(*bytes, *expected);
}

bool constantTimeEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (size_t i = 0; i < a.size(); ++i) difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  return difference == 0;
}

}  // namespace BrowserBridgeAuthentication

namespace Auth = BrowserBridgeAuthentication;

std::optional<BrowserBridgeServerAuthentication> BrowserBridgeServerAuthentication::make(
    const std::map<std::string, std::vector<uint8_t>>& pairings, const std::string& nonce) {
  if (!Auth::decode(nonce)) return std::nullopt;
  if (pairings.empty() || pairings.size() > 32) return std::nullopt;
  for (const auto& [identifier, secret] : pairings) {
    if (!Auth::validIdentifier(identifier)) return std::nullopt;
  }
  BrowserBridgeServerAuthentication value;
  for (const auto& [identifier, secret] : pairings) {
    if (secret.size() != 32) return std::nullopt;
    BridgeKey key{};
    std::copy(secret.begin(), secret.end(), key.begin());
    value.keys_[identifier] = key;
  }
  value.nonce_ = nonce;
  return value;
}

std::nullopt_t BrowserBridgeServerAuthentication::failed() {
  state_ = State::failed;
  authenticatedIdentifier_.reset();
  return std::nullopt;
}

std::optional<BrowserBridgeServerAuthentication::Message> BrowserBridgeServerAuthentication::challenge() {
  if (state_ != State::challenge) return failed();
  state_ = State::awaitingProof;
  return Message{{"type", "challenge"}, {"version", "1"}, {"nonce", nonce_}};
}

std::optional<BrowserBridgeServerAuthentication::Message> BrowserBridgeServerAuthentication::receive(
    const Message& message) {
  if (state_ != State::awaitingProof || message.size() != 3) return failed();
  auto type = message.find("type");
  if (type == message.end() || type->second != "client-proof") return failed();
  auto identifier = message.find("identifier");
  if (identifier == message.end() || !Auth::validIdentifier(identifier->second)) return failed();
  auto key = keys_.find(identifier->second);
  if (key == keys_.end()) return failed();
  auto proof = message.find("proof");
  if (proof == message.end() ||
      !Auth::verify(proof->second, key->second, Auth::Role::client, nonce_, identifier->second)) {
    return failed();
  }
  // Kept as the browser host speaks it: the server proof covers the server's
  // nonce only, so it is bound to this connection but not to the client.
  auto serverProof = Auth::proof(key->second, Auth::Role::server, nonce_, identifier->second);
  if (!serverProof) return failed();
  state_ = State::authenticated;
  authenticatedIdentifier_ = identifier->second;
  return Message{{"type", "server-proof"}, {"proof", *serverProof}};
}

std::optional<BrowserBridgeClientAuthentication::Message> BrowserBridgeClientAuthentication::answer(
    const Message& challenge) {
  if (nonce_ || challenge.size() != 3) return std::nullopt;
  auto type = challenge.find("type");
  auto version = challenge.find("version");
  auto nonce = challenge.find("nonce");
  if (type == challenge.end() || type->second != "challenge" || version == challenge.end() || version->second != "1" ||
      nonce == challenge.end() || !Auth::decode(nonce->second)) {
    return std::nullopt;
  }
  auto clientProof = Auth::proof(key_, Auth::Role::client, nonce->second, identifier_);
  if (!clientProof) return std::nullopt;
  nonce_ = nonce->second;
  return Message{{"type", "client-proof"}, {"identifier", identifier_}, {"proof", *clientProof}};
}

bool BrowserBridgeClientAuthentication::accept(const Message& serverProof) {
  if (!nonce_ || serverProof.size() != 2) return false;
  auto type = serverProof.find("type");
  auto proof = serverProof.find("proof");
  return type != serverProof.end() && type->second == "server-proof" && proof != serverProof.end() &&
         Auth::verify(proof->second, key_, Auth::Role::server, *nonce_, identifier_);
}

}  // namespace velkor
