#pragma once
// The application's side of the Safari helper: the request goes in through an
// anonymous temporary file that becomes the helper's standard input, the
// answer comes back through another one that was its standard output. The
// helper is stopped through its pidfd and always reaped.
#include <functional>
#include <string>

#include "browser_tabs/SafariAutomation.h"
#include "foundation/Result.h"

namespace velkor {

namespace SafariAutomationClient {

enum class Failure { invalid, unavailable, timedOut, cancelled, failed };
const char* toString(Failure failure);

inline constexpr double slice = 0.1;
inline constexpr double grace = 1.0;

// Blocks for at most about `timeout` + 2 s; call it off the main thread.
// `temporaryDirectory` empty: the user's temporary folder ($TMPDIR, else /tmp).
Result<SafariAutomationResponse, Failure> run(const std::string& executable, const SafariAutomationRequest& request,
                                              double timeout, const std::function<bool()>& shouldContinue,
                                              const std::string& temporaryDirectory = {});

}  // namespace SafariAutomationClient
}  // namespace velkor
