/*
 * Runs the helper executable once per call and waits for its answer while watching for
 * cancellation and the time limit. The request is written in full before the child starts, and the
 * response is read only after the child has exited successfully, so neither side can block on a
 * full pipe. Waiting goes in short slices so that shouldContinue is asked regularly. An answer is
 * returned only if it decodes and fits the request that was sent.
 */
#include "browser_tabs/SafariAutomationClient.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>

#include "foundation/ChildProcess.h"
#include "foundation/UniqueFd.h"
#include "foundation/Uuid.h"

namespace velkor::SafariAutomationClient {
namespace {

using Clock = std::chrono::steady_clock;

// A relative or empty TMPDIR is ignored, so the files do not land in whatever the working
// directory happens to be.
std::string userTemporaryDirectory() {
  const char* dir = std::getenv("TMPDIR");
  return dir && *dir == '/' ? std::string(dir) : std::string("/tmp");
}

// Created exclusively, owner-only, and unlinked at once: only the descriptor
// keeps it, and nobody can open it by name afterwards.
UniqueFd temporaryFile(const std::string& directory) {
  std::string name = Uuid::random().text();
  for (auto& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  const std::string path = directory + "/velkor-safari-" + name;
  UniqueFd fd(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  // Unlinked only after a successful open: when O_EXCL refuses an existing name, that file belongs
  // to someone else and must stay.
  if (fd) ::unlink(path.c_str());
  return fd;
}

// Loops because write may accept only part of the data or be interrupted by a signal. The final
// rewind matters because the child's standard input shares this file offset and would otherwise
// start at the end and read nothing.
bool writeAll(int fd, const std::string& data) {
  size_t done = 0;
  while (done < data.size()) {
    ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return ::lseek(fd, 0, SEEK_SET) == 0;
}

// Rewinds first, since the child's writes moved the shared offset. Reaching maxBytes ends the loop
// without an error, so the caller has to detect oversized data itself.
std::optional<std::string> readAtMost(int fd, size_t maxBytes) {
  if (::lseek(fd, 0, SEEK_SET) != 0) return std::nullopt;
  std::string data;
  char buffer[65536];
  while (data.size() < maxBytes) {
    ssize_t n = ::read(fd, buffer, std::min(sizeof buffer, maxBytes - data.size()));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    data.append(buffer, static_cast<size_t>(n));
  }
  return data;
}

// SIGTERM, a second's grace, then SIGKILL through the pidfd and the reap.
void stopWorker(ChildProcess& child) {
  (void)child.terminate(std::chrono::milliseconds(static_cast<int>(grace * 1000)));
}

}  // namespace

const char* toString(Failure failure) {
  switch (failure) {
    case Failure::invalid: return "invalid";
    case Failure::unavailable: return "unavailable";
    case Failure::timedOut: return "timedOut";
    case Failure::cancelled: return "cancelled";
    case Failure::failed: return "failed";
  }
  return "invalid";
}

Result<SafariAutomationResponse, Failure> run(const std::string& executable, const SafariAutomationRequest& request,
                                              double timeout, const std::function<bool()>& shouldContinue,
                                              const std::string& temporaryDirectory) {
  // isfinite comes before the comparison because NaN would pass a plain "timeout <= 0" test and
  // the loop would then never time out.
  if (!request.isValid() || !std::isfinite(timeout) || timeout <= 0) return fail(Failure::invalid);
  const std::string encoded = request.encode();
  if (encoded.size() > SafariAutomationRequest::maxBytes) return fail(Failure::invalid);
  if (!shouldContinue()) return fail(Failure::cancelled);

  const std::string directory = temporaryDirectory.empty() ? userTemporaryDirectory() : temporaryDirectory;
  UniqueFd input = temporaryFile(directory);
  if (!input) return fail(Failure::unavailable);
  UniqueFd output = temporaryFile(directory);
  if (!output) return fail(Failure::unavailable);
  if (!writeAll(input.get(), encoded)) return fail(Failure::unavailable);

  SpawnOptions options;
  options.argv = {executable};
  options.standardInput = input.get();
  options.standardOutput = output.get();
  options.discardStandardError = true;
  auto spawned = ChildProcess::spawn(options);
  if (!spawned) return fail(Failure::unavailable);
  ChildProcess& child = *spawned;

  const auto start = Clock::now();
  for (;;) {
    // Cancellation is asked before the clock, so it wins when both apply in the same round.
    if (!shouldContinue()) {
      stopWorker(child);
      return fail(Failure::cancelled);
    }
    const double remaining = timeout - std::chrono::duration<double>(Clock::now() - start).count();
    if (remaining <= 0) {
      stopWorker(child);
      return fail(Failure::timedOut);
    }
    // Each wait lasts at most one slice, 100 ms. Rounding up keeps a tiny rest from becoming a
    // zero wait: 0.0004 s left gives 0.4 ms, which becomes 1 ms.
    auto waited =
        child.wait(std::chrono::milliseconds(static_cast<int64_t>(std::ceil(std::min(remaining, slice) * 1000))));
    if (waited) break;
    // A timed-out wait only means that the slice ended with the child still running, so the loop
    // goes on; other errors end the run.
    if (waited.error().kind != ChildErrorKind::timedOut) {
      stopWorker(child);
      return fail(Failure::unavailable);
    }
  }
  // The child has already exited here, so nothing needs stopping, but a cancelled caller still
  // gets no result.
  if (!shouldContinue()) return fail(Failure::cancelled);
  if (!child.exitStatus() || !child.exitStatus()->success()) return fail(Failure::failed);

  // Asks for one byte more than allowed, so that 4,194,305 bytes read proves the output too long,
  // while exactly 4,194,304 is still accepted.
  auto bytes = readAtMost(output.get(), SafariAutomationResponse::maxBytes + 1);
  if (!bytes) return fail(Failure::unavailable);
  if (bytes->empty() || bytes->size() > SafariAutomationResponse::maxBytes) return fail(Failure::invalid);
  auto response = SafariAutomationResponse::decode(*bytes);
  if (!response || !response->isValid(request)) return fail(Failure::invalid);
  return std::move(*response);
}

}  // namespace velkor::SafariAutomationClient
