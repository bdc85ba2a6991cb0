// Native-messaging input as a browser extension writes it: frames read from a
// pipe until the input ends or breaks a rule; what parses is sent back out.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "browser_host/BrowserNativeFrames.h"
#include "browser_host/HostError.h"
#include "fuzz/FuzzTarget.h"

VELKOR_FUZZ_TARGET(BrowserNativeFrame) {
  using namespace velkor;
  if (size > 60'000) return 0;  // the pipe holds the whole input
  int in[2], out[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return 0;
  if (::pipe2(out, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return 0;
  }
  (void)!::write(in[1], data, size);
  ::close(in[1]);
  BrowserNativeStream stream(in[0], out[1]);
  try {
    for (int i = 0; i < 4; ++i) {
      Json message = stream.receive(0.05);
      try {
        if (BrowserNativeFrames::encode(message).size() < 32'000) stream.send(message);
      } catch (const BrowserNativeProtocolFailure&) {
      }
    }
  } catch (const HostFailure&) {
  }
  ::close(in[0]);
  ::close(out[0]);
  ::close(out[1]);
  return 0;
}
