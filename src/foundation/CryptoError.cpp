/*
 * Turns a crypto error into text: toString gives the bare enumerator name, describe a phrase built
 * from the kind, library and detail.
 */
#include "foundation/CryptoError.h"

namespace velkor {

const char* toString(CryptoErrorKind kind) {
  switch (kind) {
    case CryptoErrorKind::libraryMissing: return "libraryMissing";
    case CryptoErrorKind::functionMissing: return "functionMissing";
    case CryptoErrorKind::operationFailed: return "operationFailed";
  }
  return "unknown";
}

std::string describe(const CryptoError& error) {
  // The space goes with the name, so an empty one reads "the crypto library failed in RAND_bytes".
  const std::string library = "the crypto library" + (error.library.empty() ? "" : " " + error.library);
  switch (error.kind) {
    case CryptoErrorKind::libraryMissing: return library + " could not be loaded (" + error.detail + ")";
    case CryptoErrorKind::functionMissing: return library + " has no " + error.detail;
    case CryptoErrorKind::operationFailed: return library + " failed in " + error.detail;
  }
  return library + " failed";
}

}  // namespace velkor
