/*
 * Keeps a Firefox extension origin in a small JSON record, signed with an HMAC under a 32-byte
 * secret. save checks the origin, signs it and writes the record; load reads the file and hands
 * the text to parse, which recomputes the MAC and returns the connect page's URL. Both directions
 * go through connectionURL and mac, so a change to either affects records already on disk.
 */
#include "bridge/FirefoxExtensionOrigin.h"

#include <unistd.h>

#include <algorithm>

#include "bridge/BrowserBridgeAuthentication.h"
#include "foundation/Json.h"
#include "foundation/Text.h"
#include "foundation/Uuid.h"

namespace velkor::FirefoxExtensionOrigin {
namespace {

constexpr std::string_view scheme = "moz-extension://";

}  // namespace

std::optional<std::string> connectionURL(std::string_view origin) {
  if (origin.size() <= scheme.size() || origin.substr(0, scheme.size()) != scheme || origin.back() != '/') {
    return std::nullopt;
  }
  std::string_view middle = origin.substr(scheme.size(), origin.size() - scheme.size() - 1);
  auto uuid = Uuid::parse(middle);
  // Comparing with the lowercased canonical text admits one spelling per UUID, so an origin with
  // capital letters is refused.
  if (!uuid || Text::asciiLowercase(uuid->text()) != middle) return std::nullopt;
  return std::string(origin) + "connect.html";
}

Result<std::string, CryptoError> mac(std::string_view origin, const std::vector<uint8_t>& secret) {
  BridgeKey key{};
  // A shorter secret would leave zero bytes at the end of the key and a longer one would be cut;
  // parse and save insist on 32 bytes before they call this.
  std::copy_n(secret.begin(), std::min(secret.size(), key.size()), key.begin());
  // The label ties the MAC to this purpose: a MAC made with the same secret over a message without
  // it does not match.
  std::string message(label);
  message += origin;
  auto computed = BrowserBridgeAuthentication::hmac(key, message);
  if (!computed) return fail(computed.error());
  return BrowserBridgeAuthentication::hex(*computed);
}

std::optional<std::string> parse(std::string_view text, const std::vector<uint8_t>& secret) {
  if (secret.size() != 32) return std::nullopt;
  auto parsed = json::parseStrict(text, JsonLimits{1024, 4});
  if (!parsed || !parsed->is_object()) return std::nullopt;
  for (const auto& [key, value] : parsed->items()) {
    if (!value.is_string()) return std::nullopt;
  }
  auto origin = json::readString(*parsed, "origin");
  auto signature = json::readString(*parsed, "mac");
  if (!origin || !signature || signature->size() != 64) return std::nullopt;
  auto url = connectionURL(*origin);
  if (!url) return std::nullopt;
  auto expected = mac(*origin, secret);
  // The comparison takes constant time so that its duration does not tell how many leading
  // characters of the MAC were right.
  if (!expected || !BrowserBridgeAuthentication::constantTimeEqual(*expected, *signature)) return std::nullopt;
  return url;
}

std::optional<std::string> load(const std::string& path, const std::vector<uint8_t>& secret) {
  if (secret.size() != 32) return std::nullopt;
  // The mask 077 covers the permission bits of group and others, and the owner given is the
  // current user.
  auto text = FileSystem::readFile(path, 1024, FileSystem::OpenChecks{FileSystem::FileType::regular, ::getuid(), 077});
  if (!text || text->empty()) return std::nullopt;
  return parse(*text, secret);
}

Result<void, SaveError> save(std::string_view origin, const std::vector<uint8_t>& secret, const std::string& path) {
  // Refusing here keeps a record that parse would reject from replacing a good one.
  if (secret.size() != 32 || !connectionURL(origin)) return fail(SaveError::invalidFileName);
  auto signature = mac(origin, secret);
  if (!signature) return fail(SaveError::noMac);
  Json record = {{"origin", std::string(origin)}, {"mac", *signature}};
  FileSystem::AtomicWriteOptions options;
  options.tempPrefix = ".firefox-origin-";
  if (!FileSystem::writeAtomically(path, record.dump(), options)) return fail(SaveError::writeUnknown);
  return {};
}

}  // namespace velkor::FirefoxExtensionOrigin
