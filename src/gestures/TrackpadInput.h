#pragma once
// Runs the trackpad helper as a child process, splits its standard output
// into lines on the parser queue, decodes them and hands the messages to the
// owner on the main thread, in order. Decides when the helper has failed (did
// not start, did not announce itself in time, wrote something invalid, or
// exited) and reports that at most once per start, after stopping it.
//
// A reader thread per start waits on the helper's output, its pidfd and a
// stop signal. It reads only while the read token names its start, under the
// same lock with which stop() clears the token, so nothing is read or posted
// for a start after stop() returns. The helper is signalled through its
// pidfd and always reaped: SIGTERM on stop, SIGKILL 1.0 s later if it is
// still there.
#include <sys/types.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/Uuid.h"
#include "gestures/TrackpadContact.h"

namespace velkor {

class TrackpadInput : public std::enable_shared_from_this<TrackpadInput> {
  struct Passkey {};

 public:
  static constexpr const char* parserQueueLabel = "local.velkor.trackpad-parser";
  static constexpr double killDelay = 1.0;

  // A time-out below 0.1 s is raised to 0.1 s; one that is not finite becomes 3.0 s.
  static std::shared_ptr<TrackpadInput> create(std::string executable, std::vector<std::string> arguments,
                                               double startupTimeout, Executors executors);
  TrackpadInput(Passkey, std::string executable, std::vector<std::string> arguments, double startupTimeout,
                Executors executors);
  ~TrackpadInput();
  TrackpadInput(const TrackpadInput&) = delete;
  TrackpadInput& operator=(const TrackpadInput&) = delete;

  // Main thread. False when a helper of this input already runs or it could not be launched.
  bool start();
  // Main thread; safe at any time.
  void stop();

  // Main thread only, and only for the current start.
  std::function<void(const TrackpadInputMessage&)> onMessage;
  // `reason`: the first line the helper wrote on standard error before it
  // exited, empty when it said nothing (or did not exit).
  std::function<void(const std::string& reason)> onFailure;

  bool running() const { return reader_ != nullptr; }
  bool ready() const { return ready_; }
  double startupTimeout() const { return startupTimeout_; }
  // The running helper's process id; none when idle (for diagnostics and tests).
  std::optional<pid_t> processID() const;

  // Shared with the reader thread and the parser tasks of every start.
  struct Channel {
    std::mutex readLock;
    std::optional<Uuid> readerToken;
  };
  struct Reader;

 private:
  void failure(const Uuid& generation, const std::string& reason);
  void deliver(const Uuid& generation, TrackpadInputMessage message);
  void startupCheck(const Uuid& generation);

  std::string executable_;
  std::vector<std::string> arguments_;
  double startupTimeout_;
  Executors executors_;
  std::shared_ptr<SerialQueue> parserQueue_;
  std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
  Uuid generation_ = Uuid::random();
  std::shared_ptr<Reader> reader_;
  bool ready_ = false;
};

}  // namespace velkor
