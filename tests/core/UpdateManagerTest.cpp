// The update configuration test and release signature checks with real keys.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <memory>
#include <string>

#include "core/UpdateManager.h"

namespace velkor {
namespace {

// Encodes with OpenSSL's block encoder, which pads with "=" and inserts no line breaks, so 32
// bytes give 44 characters.
std::string base64(const unsigned char* data, size_t size) {
  // Four characters for every started group of three bytes, plus one because EVP_EncodeBlock also
  // writes a terminating NUL: for 64 bytes, 4 * 22 + 1 = 89.
  std::string out(4 * ((size + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()), data, static_cast<int>(size));
  // The returned length leaves out the NUL, so this cuts it off; otherwise it would stay in the
  // string as a character.
  out.resize(static_cast<size_t>(n));
  return out;
}

// Move-only, since it owns the private key; publicBase64 holds the matching public half in the
// form start() is given.
struct KeyPair {
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key{nullptr, EVP_PKEY_free};
  std::string publicBase64;
  std::string sign(const std::string& message) const {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> ctx(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    // Ed25519 does its own hashing, so the digest argument must be null, and the message has to be
    // signed in one EVP_DigestSign call.
    EVP_DigestSignInit(ctx.get(), nullptr, nullptr, nullptr, key.get());
    unsigned char sig[64];
    // Goes in as the room in sig and comes back as the number of bytes written, 64 for Ed25519.
    size_t len = sizeof sig;
    EVP_DigestSign(ctx.get(), sig, &len, reinterpret_cast<const unsigned char*>(message.data()), message.size());
    return base64(sig, len);
  }
};

KeyPair generate() {
  KeyPair pair;
  // Must start as null so that keygen allocates a new key instead of writing into an existing one.
  EVP_PKEY* raw = nullptr;
  std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> ctx(EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr),
                                                                  EVP_PKEY_CTX_free);
  EVP_PKEY_keygen_init(ctx.get());
  EVP_PKEY_keygen(ctx.get(), &raw);
  // The pair owns the key from here on; raw remains a usable borrowed pointer for the read below.
  pair.key.reset(raw);
  unsigned char pub[32];
  size_t len = sizeof pub;
  EVP_PKEY_get_raw_public_key(raw, pub, &len);
  pair.publicBase64 = base64(pub, len);
  return pair;
}

const std::string key32 = std::string(43, 'A') + "=";  // 32 zero bytes

TEST(UpdateManagerTest, ValidConfiguration) {
  struct Case {
    std::optional<std::string> feed;
    std::optional<std::string> key;
    bool valid;
  };
  // The keys with the line break and with "*" are 44 characters long, just like key32, so a check
  // of length alone would let them through.
  const std::vector<Case> cases = {
      {"https://updates.example.org/feed.xml", key32, true},
      {"HTTPS://updates.example.org/feed.xml", key32, true},
      {"http://updates.example.org/feed.xml", key32, false},
      {"ftp://updates.example.org/feed.xml", key32, false},
      {"https:///feed.xml", key32, false},
      {"https:feed.xml", key32, false},
      {"https://user@updates.example.org/feed.xml", key32, false},
      {"https://user:pw@updates.example.org/feed.xml", key32, false},
      {"https://updates.example.org/feed.xml#top", key32, false},
      {"https://updates.example.org/feed with space", key32, false},
      {"https://updates.example.org:8443/feed.xml?channel=beta", key32, true},
      {"https://[2001:db8::1]/feed.xml", key32, true},
      {"https://updates.example.org:https/feed.xml", key32, false},  // no port
      {"https://updates.example.org/feed%zz.xml", key32, false},     // a broken escape
      {"https://updates.example.org/feed[1].xml", key32, false},
      {std::nullopt, key32, false},
      {"https://updates.example.org/feed.xml", std::nullopt, false},
      {"https://updates.example.org/feed.xml", std::string(42, 'A') + "==", false},    // 31 bytes
      {"https://updates.example.org/feed.xml", std::string(44, 'A') + "AAAA", false},  // 33 bytes
      {"https://updates.example.org/feed.xml", std::string(20, 'A') + "\n" + std::string(22, 'A') + "=", false},
      {"https://updates.example.org/feed.xml", std::string(43, 'A') + "*", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(UpdateManager::validConfiguration(c.feed, c.key), c.valid)
        << c.feed.value_or("<none>") << " " << c.key.value_or("<none>");
}

TEST(UpdateManagerTest, MenuItemAndIdempotentStart) {
  UpdateManager manager;
  EXPECT_EQ(manager.menuItem(), (UpdateMenuItem{"Updates not configured", false}));
  // A refused configuration leaves the manager stopped but not stuck: the next start, with a
  // well-formed key, succeeds.
  manager.start({"https://example.org/feed", "bad"});
  EXPECT_FALSE(manager.running());
  manager.start({"https://example.org/feed", key32});
  EXPECT_TRUE(manager.running());
  // Once running, a further start changes nothing, so the first feed stays.
  manager.start({"https://other.example.org/feed", key32});
  EXPECT_EQ(manager.feed(), "https://example.org/feed");
  EXPECT_EQ(manager.menuItem(), (UpdateMenuItem{"Check for Updates\u2026 (not available in this build)", false}));
}

TEST(UpdateManagerTest, OnlyReleasesSignedByTheConfiguredKeyVerify) {
  const KeyPair trusted = generate();
  const KeyPair other = generate();
  UpdateManager manager;
  const std::string release = "release archive bytes";
  EXPECT_FALSE(manager.releaseVerifies(release, trusted.sign(release)));  // not configured
  manager.start({"https://example.org/feed", trusted.publicBase64});
  // Stops the test here if the start failed, because the rejections below would then pass without
  // any signature being compared.
  ASSERT_TRUE(manager.running());
  EXPECT_TRUE(manager.releaseVerifies(release, trusted.sign(release)));
  // Each rejection changes one thing from the accepted call above: first the message, then the
  // signing key, then the form of the signature.
  EXPECT_FALSE(manager.releaseVerifies(release + "!", trusted.sign(release)));
  EXPECT_FALSE(manager.releaseVerifies(release, other.sign(release)));
  EXPECT_FALSE(manager.releaseVerifies(release, "not base64"));
  EXPECT_FALSE(manager.releaseVerifies(release, key32));  // 32 bytes, not a signature
}

}  // namespace
}  // namespace velkor
