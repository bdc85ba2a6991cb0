#pragma once
// The browser host's failures. Every one ends the program the same way, so
// they travel as exceptions to the single exit path of the program.
#include <string>

namespace velkor {

enum class HostError { invalidConfiguration, io, timeout, invalidMessage };
enum class BrowserNativeProtocolError { invalidLength, invalidMessage };

const char* toString(HostError error);
const char* toString(BrowserNativeProtocolError error);

struct HostFailure {
  HostError error;
  std::string detail;  // for diagnostics only; never sent to either peer
};

struct BrowserNativeProtocolFailure {
  BrowserNativeProtocolError error;
};

[[noreturn]] void hostFail(HostError error, std::string detail = {});

}  // namespace velkor
