#include "browser_host/HostError.h"

namespace velkor {

const char* toString(HostError error) {
  switch (error) {
    case HostError::invalidConfiguration: return "invalidConfiguration";
    case HostError::io: return "io";
    case HostError::timeout: return "timeout";
    case HostError::invalidMessage: return "invalidMessage";
  }
  return "unknown";
}

const char* toString(BrowserNativeProtocolError error) {
  return error == BrowserNativeProtocolError::invalidLength ? "invalidLength" : "invalidMessage";
}

void hostFail(HostError error, std::string detail) { throw HostFailure{error, std::move(detail)}; }

}  // namespace velkor
