#include "browser_host/BrowserNativeSession.h"

namespace velkor {

std::optional<BrowserNativeSession> BrowserNativeSession::make(const std::vector<uint8_t>& secret) {
  if (secret.size() != 32) return std::nullopt;
  BrowserNativeSession session;
  std::copy(secret.begin(), secret.end(), session.key_.begin());
  return session;
}

std::optional<BridgeKey> BrowserNativeSession::decodeHex(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  auto digit = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  BridgeKey bytes{};
  for (size_t i = 0; i < 32; ++i) {
    const int high = digit(text[2 * i]), low = digit(text[2 * i + 1]);
    if (high < 0 || low < 0) return std::nullopt;
    bytes[i] = static_cast<uint8_t>(high * 16 + low);
  }
  return bytes;
}

Result<std::string, CryptoError> BrowserNativeSession::proof(const BridgeKey& key, std::string_view label,
                                                             std::string_view nonce) {
  const auto mac = BrowserBridgeAuthentication::hmac(key, std::string(label) + std::string(nonce));
  if (!mac) return fail(mac.error());
  return BrowserBridgeAuthentication::hex(*mac);
}

BrowserNativeHandshake BrowserNativeSession::reject() {
  state_ = State::failed;
  return {};
}

BrowserNativeHandshake BrowserNativeSession::receive(const Json& message) {
  if (!message.is_object()) return reject();
  const auto type = json::readString(message, "type");
  if (state_ == State::hello) {
    if (type != "hello") return reject();
    auto version = message.find("version");
    if (version == message.end()) return reject();
    const bool one = (version->is_number_integer() && version->get<int64_t>() == 1 &&
                      !(version->is_number_unsigned() && version->get<uint64_t>() != 1)) ||
                     (version->is_number_float() && version->get<double>() == 1.0);
    if (!one) return reject();
    auto nonce = json::readString(message, "nonce");
    if (!nonce || !decodeHex(*nonce)) return reject();
    auto answer = proof(key_, hostLabel, *nonce);
    if (!answer) return reject();
    nonce_ = *nonce;
    state_ = State::proof;
    return {BrowserNativeHandshake::Kind::send, *answer};
  }
  if (state_ == State::proof) {
    if (type != "extension-proof") return reject();
    auto text = json::readString(message, "proof");
    auto given = text ? decodeHex(*text) : std::nullopt;
    if (!given) return reject();
    const auto expected = BrowserBridgeAuthentication::hmac(key_, std::string(extensionLabel) + nonce_);
    if (!expected || !BrowserBridgeAuthentication::equalKeys(*given, *expected)) return reject();
    state_ = State::ready;
    return {BrowserNativeHandshake::Kind::authenticated, {}};
  }
  return reject();
}

}  // namespace velkor
