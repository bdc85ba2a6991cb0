/*
 * Repeats verify until it succeeds, checking cancellation, process and deadline around the
 * attempts; a success that arrives after the deadline still counts as failure, and no pause
 * follows the last attempt.
 */
#include "browser_tabs/BrowserVerificationRetry.h"

namespace velkor {

bool BrowserVerificationRetry::run() const {
  const double deadline = now() + allowed;
  if (cancelled()) return false;
  for (int attempt = 1; attempt <= attempts; ++attempt) {
    if (!processCurrent() || now() > deadline) return false;
    if (verify()) return !cancelled() && processCurrent() && now() <= deadline;
    if (attempt == attempts) return false;
    if (cancelled() || !processCurrent() || now() > deadline) return false;
    sleep(pause);
    if (cancelled()) return false;
  }
  return false;
}

}  // namespace velkor
