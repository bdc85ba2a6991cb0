#include "platform/linux/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace velkor {
namespace {

// The handler can reach nothing but a static: the pipe's writing end.
std::atomic<int> signalPipe{-1};

extern "C" void noteSignal(int number) {
  const int saved = errno;
  const int fd = signalPipe.load(std::memory_order_relaxed);
  if (fd >= 0) {
    const unsigned char byte = static_cast<unsigned char>(number);
    [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);  // a full pipe already says enough
  }
  errno = saved;
}

}  // namespace

Result<std::unique_ptr<TerminationSignals>, std::string> TerminationSignals::install() {
  std::unique_ptr<TerminationSignals> signals(new TerminationSignals());
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
    return fail(std::string("the signal pipe could not be made: ") + std::strerror(errno));
  signals->read_ = UniqueFd(ends[0]);
  signals->write_ = UniqueFd(ends[1]);
  int expected = -1;
  if (!signalPipe.compare_exchange_strong(expected, signals->write_.get()))
    return fail(std::string("the termination signals are watched already"));
  for (size_t i = 0; i < handled.size(); ++i) {
    if (::sigaction(handled[i], nullptr, &signals->previous_[i]) != 0) continue;
    // A signal ignored when the program started (nohup, a background job)
    // stays ignored, as the one who started it asked.
    if (signals->previous_[i].sa_handler == SIG_IGN) continue;
    struct sigaction action {};
    action.sa_handler = noteSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls keep other threads' reads unbroken; the reset makes a
    // second signal of the kind end the program by its default action.
    action.sa_flags = SA_RESTART | SA_RESETHAND;
    if (::sigaction(handled[i], &action, nullptr) != 0) {
      const int error = errno;
      for (size_t j = 0; j < i; ++j) ::sigaction(handled[j], &signals->previous_[j], nullptr);
      signalPipe.store(-1);
      return fail(std::string("the termination signals could not be caught: ") + std::strerror(error));
    }
  }
  signals->installed_ = true;
  return signals;
}

TerminationSignals::~TerminationSignals() {
  if (!installed_) return;
  for (size_t i = 0; i < handled.size(); ++i) ::sigaction(handled[i], &previous_[i], nullptr);
  signalPipe.store(-1);
}

std::vector<int> TerminationSignals::take() {
  std::vector<int> arrived;
  unsigned char bytes[16];
  for (;;) {
    const ssize_t n = ::read(read_.get(), bytes, sizeof bytes);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    arrived.insert(arrived.end(), bytes, bytes + n);
  }
  return arrived;
}

}  // namespace velkor
