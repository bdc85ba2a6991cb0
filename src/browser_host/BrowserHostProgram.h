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

struct BrowserHostOptions {
  std::vector<std::string> arguments;  // argv, the program path first
  int input = 0;
  int output = 1;
  // Made only in picker mode, after the list arrived.
  std::function<std::unique_ptr<BrowserHostInterface>()> makeInterface;
};

int runBrowserHost(const BrowserHostOptions& options);

}  // namespace velkor
