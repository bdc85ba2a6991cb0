// The Safari helper: one request on standard input, one response on standard
// output, exit status 0 in every case.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "browser_tabs/SafariAutomation.h"
#include "safari_helper/SafariHelper.h"

int main() {
  using namespace velkor;
  auto automation = SafariHelper::automationFromEnvironment();
  const std::string response =
      SafariHelper::respond(*automation, SafariHelper::readStandardInput(SafariAutomationRequest::maxBytes));
  size_t written = 0;
  while (written < response.size()) {
    ssize_t n = ::write(STDOUT_FILENO, response.data() + written, response.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  return 0;
}
