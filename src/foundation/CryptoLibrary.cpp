/*
 * Opens the crypto library at run time and hands out a table of function pointers found in it.
 * functions() runs load() on the first call and keeps the outcome, table or error, so later calls
 * return the same one without trying again.
 */
#include "foundation/CryptoLibrary.h"

#include <dlfcn.h>

namespace velkor {

namespace {

// The first missing function is the one reported.
template <typename Function>
void resolveCryptoFunction(void* handle, const char* name, Function& function, std::optional<CryptoError>& error) {
  // After one failed lookup the rest do nothing, so load() needs no checks between them.
  if (error) return;
  void* symbol = ::dlsym(handle, name);
  if (!symbol)
    error = CryptoError{CryptoErrorKind::functionMissing, name, {}};
  else
    function = reinterpret_cast<Function>(symbol);
}

}  // namespace

Result<const CryptoFunctions*, CryptoError> CryptoLibrary::functions() {
  // Threads that arrive during the first call wait here, so the members can be read below without
  // a lock.
  std::call_once(once_, [this] {
    load();
    if (error_) error_->library = soname_;
  });
  if (error_) return fail(*error_);
  return &functions_;
}

void CryptoLibrary::load() {
  // Never closed: OpenSSL registers exit handlers that must find it mapped.
  void* handle = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  if (!handle) {
    // dlerror can return null, from which a std::string must not be built.
    const char* reason = ::dlerror();
    error_ = CryptoError{CryptoErrorKind::libraryMissing, reason ? reason : "no reason given", {}};
    return;
  }
  CryptoFunctions& f = functions_;
  resolveCryptoFunction(handle, "HMAC", f.hmac, error_);
  resolveCryptoFunction(handle, "EVP_sha256", f.sha256, error_);
  resolveCryptoFunction(handle, "RAND_bytes", f.randomBytes, error_);
  resolveCryptoFunction(handle, "CRYPTO_memcmp", f.constantTimeCompare, error_);
  resolveCryptoFunction(handle, "EVP_PKEY_new_raw_public_key", f.newRawPublicKey, error_);
  resolveCryptoFunction(handle, "EVP_PKEY_free", f.freeKey, error_);
  resolveCryptoFunction(handle, "EVP_MD_CTX_new", f.newDigestContext, error_);
  resolveCryptoFunction(handle, "EVP_MD_CTX_free", f.freeDigestContext, error_);
  resolveCryptoFunction(handle, "EVP_DigestVerifyInit", f.digestVerifyInit, error_);
  resolveCryptoFunction(handle, "EVP_DigestVerify", f.digestVerify, error_);
}

CryptoLibrary& CryptoLibrary::system() {
  static CryptoLibrary library(VELKOR_CRYPTO_SONAME);
  return library;
}

}  // namespace velkor
