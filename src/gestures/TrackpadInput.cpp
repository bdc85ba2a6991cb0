#include "gestures/TrackpadInput.h"

#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <chrono>
#include <cmath>
#include <thread>

#include "foundation/ChildProcess.h"
#include "foundation/UniqueFd.h"
#include "gestures/TrackpadLineReader.h"

namespace velkor {

struct TrackpadInput::Reader {
  ChildProcess child;
  UniqueFd wake;
  Uuid generation;
  std::shared_ptr<Channel> channel;
  std::shared_ptr<SerialQueue> parser;
  std::weak_ptr<TrackpadInput> owner;
  MainLoop* main = nullptr;
  pid_t pid = -1;
  // Borrowed from `child`; open while this reader lives, and it never names a
  // reused process, so the main thread may signal through it at any time.
  int pidfd = -1;

  Reader(ChildProcess process, UniqueFd wakeFd) : child(std::move(process)), wake(std::move(wakeFd)) {}

  // Posts to the main loop only while this start is current, so no task is
  // queued for it once stop() has cleared the token.
  void postToMain(Task task) const {
    std::lock_guard lock(channel->readLock);
    if (channel->readerToken == generation) main->post(std::move(task));
  }

  void reportFailure(std::string reason = {}) const {
    postToMain([owner = owner, generation = generation, reason = std::move(reason)] {
      if (auto input = owner.lock()) input->failure(generation, reason);
    });
  }

  // The helper's standard error, kept up to a few lines: why it could not
  // stream, said once when it exits.
  std::string diagnostic;
  static constexpr std::size_t diagnosticBytes = 4096;

  // False once standard error ended.
  bool readDiagnostic() {
    for (;;) {
      auto chunk = child.readSome(ChildProcess::Stream::standardError, diagnosticBytes, std::chrono::milliseconds(0));
      if (!chunk) return chunk.error().kind == ChildErrorKind::timedOut;
      if (chunk.value().empty()) return false;
      diagnostic += chunk.value().substr(0, diagnosticBytes - std::min(diagnostic.size(), diagnosticBytes));
    }
  }

  // The first line of what the helper said, without control characters.
  std::string reason() const {
    std::string line = diagnostic.substr(0, diagnostic.find('\n'));
    for (char& c : line)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) c = ' ';
    return line;
  }

  // Reads what is there now; false once reading must stop (stopped, or end of output).
  bool readAvailable(const std::shared_ptr<TrackpadLineReader>& lines) {
    std::lock_guard lock(channel->readLock);
    if (channel->readerToken != generation) return false;
    for (;;) {
      auto chunk = child.readSome(ChildProcess::Stream::standardOutput, 16 * 1024, std::chrono::milliseconds(0));
      if (!chunk) return chunk.error().kind == ChildErrorKind::timedOut;
      if (chunk.value().empty()) return false;  // end of output: the exit report follows
      parser->post([lines, chunk = std::move(chunk.value()), self = shared_from(*this)] {
        auto outcome = lines->feed(chunk);
        for (auto& message : outcome.messages) {
          self->postToMain([owner = self->owner, generation = self->generation, message = std::move(message)] {
            if (auto input = owner.lock()) input->deliver(generation, message);
          });
        }
        if (outcome.failed) self->reportFailure();
      });
    }
  }

  static std::shared_ptr<Reader> shared_from(Reader& reader) { return reader.self.lock(); }
  std::weak_ptr<Reader> self;

  void run() {
    auto lines = std::make_shared<TrackpadLineReader>();
    bool reading = true;
    bool errorOpen = true;
    bool exited = false;
    for (;;) {
      pollfd fds[4];
      nfds_t count = 0;
      fds[count++] = {wake.get(), POLLIN, 0};
      int outIndex = -1, errorIndex = -1, exitIndex = -1;
      if (reading && child.outputDescriptor() >= 0) {
        outIndex = static_cast<int>(count);
        fds[count++] = {child.outputDescriptor(), POLLIN, 0};
      }
      if (errorOpen && child.errorDescriptor() >= 0) {
        errorIndex = static_cast<int>(count);
        fds[count++] = {child.errorDescriptor(), POLLIN, 0};
      }
      if (!exited) {
        exitIndex = static_cast<int>(count);
        fds[count++] = {child.processDescriptor(), POLLIN, 0};
      }
      if (::poll(fds, count, -1) < 0) {
        if (errno == EINTR) continue;
        break;
      }
      if (fds[0].revents != 0) break;
      if (outIndex >= 0 && fds[outIndex].revents != 0) reading = readAvailable(lines);
      if (errorIndex >= 0 && fds[errorIndex].revents != 0) errorOpen = readDiagnostic();
      if (exitIndex >= 0 && fds[exitIndex].revents != 0) {
        exited = true;
        (void)child.tryWait();
        if (errorOpen) errorOpen = readDiagnostic();
        reportFailure(reason());
      }
    }
    // Stopped: SIGTERM, SIGKILL after the delay if it is still there, and reaped.
    (void)child.terminate(std::chrono::milliseconds(static_cast<int>(TrackpadInput::killDelay * 1000)));
  }
};

std::shared_ptr<TrackpadInput> TrackpadInput::create(std::string executable, std::vector<std::string> arguments,
                                                     double startupTimeout, Executors executors) {
  return std::make_shared<TrackpadInput>(Passkey{}, std::move(executable), std::move(arguments), startupTimeout,
                                         std::move(executors));
}

TrackpadInput::TrackpadInput(Passkey, std::string executable, std::vector<std::string> arguments, double startupTimeout,
                             Executors executors)
    : executable_(std::move(executable)),
      arguments_(std::move(arguments)),
      startupTimeout_(!std::isfinite(startupTimeout) ? 3.0 : std::max(startupTimeout, 0.1)),
      executors_(std::move(executors)),
      parserQueue_(executors_.serialQueue(parserQueueLabel)) {}

TrackpadInput::~TrackpadInput() { stop(); }

std::optional<pid_t> TrackpadInput::processID() const {
  if (!reader_) return std::nullopt;
  return reader_->pid;
}

bool TrackpadInput::start() {
  assert(executors_.main.isMainThread());
  if (reader_) return false;
  const Uuid generation = Uuid::random();
  generation_ = generation;
  ready_ = false;

  SpawnOptions options;
  options.argv.push_back(executable_);
  options.argv.insert(options.argv.end(), arguments_.begin(), arguments_.end());
  // Its one possible diagnostic (why no touchpad can be read) is for the
  // user: the owner hears it with the failure.
  auto child = ChildProcess::spawn(options);
  UniqueFd wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!child || !wake) return false;
  child.value().closeInput();

  auto reader = std::make_shared<Reader>(std::move(child.value()), std::move(wake));
  reader->self = reader;
  reader->generation = generation;
  reader->channel = channel_;
  reader->parser = parserQueue_;
  reader->owner = weak_from_this();
  reader->main = &executors_.main;
  reader->pid = reader->child.pid();
  reader->pidfd = reader->child.processDescriptor();
  {
    std::lock_guard lock(channel_->readLock);
    channel_->readerToken = generation;
  }
  try {
    std::thread([reader] { reader->run(); }).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(channel_->readLock);
    channel_->readerToken.reset();
    return false;  // the child is killed and reaped with the reader
  }
  reader_ = std::move(reader);
  std::weak_ptr<TrackpadInput> weak = weak_from_this();
  executors_.main.postAfter(startupTimeout_, [weak, generation] {
    if (auto self = weak.lock()) self->startupCheck(generation);
  });
  return true;
}

void TrackpadInput::stop() {
  generation_ = Uuid::random();
  ready_ = false;
  {
    std::lock_guard lock(channel_->readLock);
    channel_->readerToken.reset();
  }
  if (auto reader = std::move(reader_)) {
    // Asked to end now; the reader thread kills it a second later if it is
    // still there, and reaps it.
    ::syscall(SYS_pidfd_send_signal, reader->pidfd, SIGTERM, static_cast<siginfo_t*>(nullptr), 0u);
    const uint64_t one = 1;
    [[maybe_unused]] auto n = ::write(reader->wake.get(), &one, sizeof one);
  }
}

void TrackpadInput::failure(const Uuid& generation, const std::string& reason) {
  if (generation != generation_ || !reader_) return;
  stop();
  if (onFailure) onFailure(reason);
}

void TrackpadInput::deliver(const Uuid& generation, TrackpadInputMessage message) {
  if (generation != generation_ || !reader_) return;
  if (std::holds_alternative<trackpad_message::Ready>(message)) ready_ = true;
  if (onMessage) onMessage(message);
}

void TrackpadInput::startupCheck(const Uuid& generation) {
  if (generation != generation_ || !reader_ || ready_) return;
  stop();
  if (onFailure) onFailure({});
}

}  // namespace velkor
