#pragma once
// The browser host program: arguments and pairing, the extension handshake,
// then bridge or picker mode. Any failure writes one line to standard error
// and ends with status 1.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "browser_host/BrowserPickerExchange.h"

namespace velkor {

inline constexpr const char* browserHostFailureLine = "Velkor browser connection failed.\n";
// After that line when the host was started without a browser's words: a
// browser never does that, so a person is trying it from a shell.
inline constexpr const char* browserHostByHandLine =
    "VelkorBrowserHost is started by a browser, not by hand: the Velkor extension starts it through the "
    "native-messaging manifest that Swivane writes when you choose Create Connection\u2026 on the Browser tab of its "
    "settings. See VelkorBrowserHost --help.\n";

struct BrowserHostOptions {
  std::vector<std::string> arguments;  // argv, the program path first
  int input = 0;
  int output = 1;
  // Made only in picker mode, after the list arrived.
  std::function<std::unique_ptr<BrowserHostInterface>()> makeInterface;
};

int runBrowserHost(const BrowserHostOptions& options);

}  // namespace velkor
