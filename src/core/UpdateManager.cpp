/*
 * Accepts or refuses an update configuration and checks release signatures against the accepted
 * key. start stores the key and feed only once validConfiguration has passed, and the stored key
 * alone decides what running, menuItem and releaseVerifies answer.
 */
#include "core/UpdateManager.h"

#include <algorithm>
#include <memory>

#include "foundation/Base64.h"
#include "foundation/CryptoLibrary.h"
#include "foundation/Text.h"
#include "foundation/WebAddress.h"

namespace velkor {

std::optional<std::vector<uint8_t>> UpdateManager::decodeBase64(std::string_view text) {
  auto bytes = Base64::decode(text);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

bool UpdateManager::validConfiguration(const std::optional<std::string>& feed,
                                       const std::optional<std::string>& publicKey) {
  if (!feed) return false;
  auto url = WebAddress::parse(*feed);
  // The scheme is compared in lower case, so HTTPS passes as well as https.
  if (!url || !url->isWebAddress() || Text::asciiLowercase(url->scheme) != "https") return false;
  if (url->userInfo || url->fragment) return false;
  if (!publicKey) return false;
  auto key = decodeBase64(*publicKey);
  // An Ed25519 public key is 32 bytes, which padded Base64 writes as 44 characters.
  return key && key->size() == 32;
}

void UpdateManager::start(const UpdateConfiguration& configuration) {
  // The first valid configuration stays: a later call with another key or feed changes nothing.
  if (running()) return;
  if (!validConfiguration(configuration.feed, configuration.publicKey)) return;
  auto key = decodeBase64(*configuration.publicKey);
  std::array<uint8_t, 32> raw{};
  // Relies on validConfiguration having decoded this same text to 32 bytes; a longer key would run
  // past the array.
  std::copy(key->begin(), key->end(), raw.begin());
  publicKey_ = raw;
  feed_ = configuration.feed;
}

UpdateMenuItem UpdateManager::menuItem() const {
  // A valid configuration is kept (releases are checked against its key),
  // but this build has no checker to fetch the feed: the item says so
  // rather than doing nothing when chosen.
  if (running()) return {"Check for Updates\u2026 (not available in this build)", false};
  return {"Updates not configured", false};
}

bool UpdateManager::releaseVerifies(std::string_view release, std::string_view signatureBase64) const {
  if (!publicKey_) return false;
  auto signature = decodeBase64(signatureBase64);
  if (!signature || signature->size() != 64) return false;
  // Without the library the signature cannot be checked: unverified, so refused.
  auto crypto = CryptoLibrary::system().functions();
  if (!crypto) return false;
  const CryptoFunctions& f = **crypto;
  // Both handles carry the library's own free function, so each early return below releases them.
  std::unique_ptr<EVP_PKEY, decltype(f.freeKey)> key(
      f.newRawPublicKey(EVP_PKEY_ED25519, nullptr, publicKey_->data(), publicKey_->size()), f.freeKey);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(f.freeDigestContext)> context(f.newDigestContext(), f.freeDigestContext);
  // The digest argument stays null because Ed25519 does its own hashing and takes no separate
  // digest.
  if (!context || f.digestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  // Compared with 1 because a failure may also be reported as a negative number, which would pass
  // a plain truth test.
  return f.digestVerify(context.get(), signature->data(), signature->size(),
                        reinterpret_cast<const unsigned char*>(release.data()), release.size()) == 1;
}

}  // namespace velkor
