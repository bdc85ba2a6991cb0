// The Safari helper: one request on standard input, one response on standard
// output, exit status 0 in every case.
#include <unistd.h>

#include <cerrno>
#include <string>

#include "browser_tabs/SafariAutomation.h"
#include "foundation/ProgramCommandLine.h"
#include "safari_helper/SafariHelper.h"

namespace {

const velkor::ProgramCommandLine commandLine{
    "VelkorSafariHelper",
    "Usage: VelkorSafariHelper < request.json\n"
    "Reads one browser-tab request on standard input and writes one response on\n"
    "standard output for Swivane. Linux has no browser script automation: every\n"
    "request is answered as unavailable.\n"
    "\n"
    "  --help     show this text\n"
    "  --version  show the version\n",
};

}  // namespace

int main(int argc, char** argv) {
  using namespace velkor;
  if (auto answered = commandLine.answer({argv + (argc > 0 ? 1 : 0), argv + argc})) return *answered;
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
