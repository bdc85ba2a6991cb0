#pragma once
// The software-update wrapper: decides whether updates are configured, keeps
// the configuration of a valid one and supplies the status menu's item. A
// release is only ever accepted when its Ed25519 signature verifies against
// the configured public key.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velkor {

// The update keys of the bundle's information record; a missing or non-text
// value is absent.
struct UpdateConfiguration {
  std::optional<std::string> feed;
  std::optional<std::string> publicKey;  // standard Base64 of 32 bytes
};

struct UpdateMenuItem {
  std::string title;
  bool enabled = false;
  friend bool operator==(const UpdateMenuItem&, const UpdateMenuItem&) = default;
};

class UpdateManager {
 public:
  // An https feed with a host and without user, password or fragment, and a
  // key that decodes to exactly 32 bytes.
  static bool validConfiguration(const std::optional<std::string>& feed, const std::optional<std::string>& publicKey);
  // Strict standard Base64: padding required, no characters outside the alphabet.
  static std::optional<std::vector<uint8_t>> decodeBase64(std::string_view text);

  // Idempotent; an invalid configuration leaves updates unconfigured.
  void start(const UpdateConfiguration& configuration);
  bool running() const { return publicKey_.has_value(); }
  const std::optional<std::string>& feed() const { return feed_; }

  // Disabled either way: "Check for Updates… (not available in this build)"
  // while running, else "Updates not configured".
  UpdateMenuItem menuItem() const;

  // True only when the signature (Base64 of 64 bytes) of `release` verifies
  // with the configured key; false whenever updates are not configured, and
  // when the crypto library cannot be loaded to check it.
  bool releaseVerifies(std::string_view release, std::string_view signatureBase64) const;

 private:
  std::optional<std::string> feed_;
  std::optional<std::array<uint8_t, 32>> publicKey_;
};

}  // namespace velkor
