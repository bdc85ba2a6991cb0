/*
 * Sends the bytes to standard error, resuming after a short write and silently dropping the rest
 * when a write fails.
 */
#include "foundation/ErrorLine.h"

#include <unistd.h>

namespace velkor {

void writeErrorLine(const std::string& line) {
  size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::write(STDERR_FILENO, line.data() + done, line.size() - done);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

}  // namespace velkor
