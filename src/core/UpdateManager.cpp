#include "core/UpdateManager.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include "foundation/Base64.h"
#include "foundation/CryptoLibrary.h"

namespace velkor {

namespace {

std::string lowercase(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Scheme, host and the forbidden parts of an absolute URL; none when it does
// not parse.
struct UrlParts {
  std::string scheme;
  std::string host;
  bool hasUser = false;
  bool hasFragment = false;
};

std::optional<UrlParts> parseUrl(const std::string& text) {
  for (unsigned char c : text)
    if (c <= 0x20 || c >= 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
        c == '|' || c == '}')
      return std::nullopt;
  UrlParts parts;
  parts.hasFragment = text.find('#') != std::string::npos;
  const auto colon = text.find(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  parts.scheme = text.substr(0, colon);
  if (!std::isalpha(static_cast<unsigned char>(parts.scheme[0]))) return std::nullopt;
  for (unsigned char c : parts.scheme)
    if (!std::isalnum(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
  std::string rest = text.substr(colon + 1);
  if (rest.rfind("//", 0) != 0) return parts;  // no authority: no host
  rest = rest.substr(2);
  std::string authority = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string::npos) {
    parts.hasUser = true;
    authority = authority.substr(at + 1);
  }
  if (!authority.empty() && authority[0] == '[') {
    auto close = authority.find(']');
    if (close == std::string::npos) return std::nullopt;
    parts.host = authority.substr(0, close + 1);
  } else {
    parts.host = authority.substr(0, authority.find(':'));
  }
  return parts;
}

}  // namespace

std::optional<std::vector<uint8_t>> UpdateManager::decodeBase64(std::string_view text) {
  auto bytes = Base64::decode(text);
  if (!bytes) return std::nullopt;
  return std::vector<uint8_t>(bytes->begin(), bytes->end());
}

bool UpdateManager::validConfiguration(const std::optional<std::string>& feed,
                                       const std::optional<std::string>& publicKey) {
  if (!feed) return false;
  auto url = parseUrl(*feed);
  if (!url) return false;
  if (lowercase(url->scheme) != "https") return false;
  if (url->host.empty()) return false;
  if (url->hasUser || url->hasFragment) return false;
  if (!publicKey) return false;
  auto key = decodeBase64(*publicKey);
  return key && key->size() == 32;
}

void UpdateManager::start(const UpdateConfiguration& configuration) {
  if (running()) return;
  if (!validConfiguration(configuration.feed, configuration.publicKey)) return;
  auto key = decodeBase64(*configuration.publicKey);
  std::array<uint8_t, 32> raw{};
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
  std::unique_ptr<EVP_PKEY, decltype(f.freeKey)> key(
      f.newRawPublicKey(EVP_PKEY_ED25519, nullptr, publicKey_->data(), publicKey_->size()), f.freeKey);
  if (!key) return false;
  std::unique_ptr<EVP_MD_CTX, decltype(f.freeDigestContext)> context(f.newDigestContext(), f.freeDigestContext);
  if (!context || f.digestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) != 1) return false;
  return f.digestVerify(context.get(), signature->data(), signature->size(),
                        reinterpret_cast<const unsigned char*>(release.data()), release.size()) == 1;
}

}  // namespace velkor
