#pragma once
// The system's libcrypto, opened on first use instead of linked: a linked copy
// costs over a megabyte resident from start, and the application needs it
// only once a browser authenticates or an update is checked. OpenSSL's headers
// give the prototypes; nothing here links against it.
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <mutex>
#include <optional>
#include <string>

#include "foundation/CryptoError.h"
#include "foundation/Result.h"

namespace velkor {

// The functions the application calls, typed by OpenSSL's own prototypes.
struct CryptoFunctions {
  decltype(&::HMAC) hmac = nullptr;
  decltype(&::EVP_sha256) sha256 = nullptr;
  decltype(&::RAND_bytes) randomBytes = nullptr;
  decltype(&::CRYPTO_memcmp) constantTimeCompare = nullptr;
  decltype(&::EVP_PKEY_new_raw_public_key) newRawPublicKey = nullptr;
  decltype(&::EVP_PKEY_free) freeKey = nullptr;
  decltype(&::EVP_MD_CTX_new) newDigestContext = nullptr;
  decltype(&::EVP_MD_CTX_free) freeDigestContext = nullptr;
  decltype(&::EVP_DigestVerifyInit) digestVerifyInit = nullptr;
  decltype(&::EVP_DigestVerify) digestVerify = nullptr;
};

class CryptoLibrary {
 public:
  explicit CryptoLibrary(std::string soname) : soname_(std::move(soname)) {}
  CryptoLibrary(const CryptoLibrary&) = delete;
  CryptoLibrary& operator=(const CryptoLibrary&) = delete;

  // The functions, the library opened on the first call (from any thread);
  // the same answer every time after. Once opened it stays for the process's
  // life, as a linked library would: it registers exit handlers of its own.
  Result<const CryptoFunctions*, CryptoError> functions();

  const std::string& soname() const { return soname_; }

  // The libcrypto the build's OpenSSL names, shared by the whole process as
  // the dynamic loader shares the library itself.
  static CryptoLibrary& system();

 private:
  void load();

  std::string soname_;
  std::once_flag once_;
  std::optional<CryptoError> error_;
  CryptoFunctions functions_;
};

}  // namespace velkor
