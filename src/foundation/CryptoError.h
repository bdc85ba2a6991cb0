#pragma once
// Why the crypto library could not do what was asked (see CryptoLibrary).
#include <string>

namespace velkor {

enum class CryptoErrorKind {
  libraryMissing,   // the library could not be opened
  functionMissing,  // it lacks a function we call
  operationFailed,  // a call reported failure (no random bytes, no memory)
};

struct CryptoError {
  CryptoErrorKind kind = CryptoErrorKind::operationFailed;
  // The loader's message, the missing function's or the failing call's name.
  std::string detail;
  std::string library;  // its soname, when it was the one being loaded
};

const char* toString(CryptoErrorKind kind);
// Text for an error line, e.g. "the crypto library libcrypto.so.3 could not
// be loaded (...)".
std::string describe(const CryptoError& error);

}  // namespace velkor
