#pragma once
// A child process started from an argument vector (never through a shell), with
// pipes for its standard streams. Signals go through a pidfd, and the child is
// always reaped by this object, so no signal can reach a reused pid and no zombie
// outlives it.
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Result.h"
#include "foundation/UniqueFd.h"

namespace velkor {

struct ExitStatus {
  enum class Kind { exited, signaled };
  Kind kind = Kind::exited;
  int code = 0;  // exit code, or signal number when signaled

  static ExitStatus exited(int code) { return {Kind::exited, code}; }
  static ExitStatus signaled(int signal) { return {Kind::signaled, signal}; }
  bool success() const { return kind == Kind::exited && code == 0; }
  friend bool operator==(const ExitStatus&, const ExitStatus&) = default;
};

enum class ChildErrorKind {
  invalidArguments,  // empty argv, NUL inside an argument
  notFound,          // program or working directory missing
  permissionDenied,
  spawnFailed,     // any other failure to start
  outputTooLarge,  // the child was killed; its output was not kept
  timedOut,        // the child was terminated at the deadline
  ioError,
};

struct ChildError {
  ChildErrorKind kind = ChildErrorKind::ioError;
  int errnoValue = 0;
  // How the child ended when this object had to stop it (outputTooLarge, timedOut).
  std::optional<ExitStatus> status;
};

const char* toString(ChildErrorKind kind);

struct SpawnOptions {
  // argv[0] is the program: used as given when it holds a '/', else looked up on
  // this process's PATH.
  std::vector<std::string> argv;
  // "NAME=value" entries; absent = inherit this process's environment.
  std::optional<std::vector<std::string>> environment;
  std::optional<std::string> workingDirectory;
  // The child leads a new process group, and stop signals go to that group too,
  // so that helpers a script started do not linger.
  bool ownProcessGroup = true;
  // The child is killed when the thread that started it ends, also when this
  // whole process is killed: a helper never outlives the program. Start long-
  // lived children from a thread that lives as long as they should.
  bool endWithParent = true;
  // The child writes its standard error straight to ours instead of a pipe
  // (for long-running helpers whose few diagnostics should reach the user).
  bool inheritStandardError = false;
  // Borrowed descriptors (files) to use as standard input and output instead of
  // pipes; -1 keeps the pipe. Standard error can go to the null device.
  int standardInput = -1;
  int standardOutput = -1;
  bool discardStandardError = false;
};

struct ChildOutput {
  ExitStatus status;
  std::string standardOutput;
  std::string standardError;
};

struct CommunicateOptions {
  // Per stream. Going over stops reading and kills the child at once.
  std::size_t maxOutputBytes = 4 * 1024 * 1024;
  std::chrono::milliseconds timeout{10'000};
  // Between SIGTERM and SIGKILL when the timeout strikes.
  std::chrono::milliseconds terminateGrace{500};
};

class ChildProcess {
 public:
  enum class Stream { standardOutput, standardError };

  static Result<ChildProcess, ChildError> spawn(const SpawnOptions& options);
  // For good: the process is ending, and no child starts any more (spawnFailed,
  // ECANCELED), so none begins after the helpers' groups were ended. A child
  // being started now either refuses or already leads its group.
  static void refuseStarts();

  ChildProcess(ChildProcess&& other) noexcept;
  ChildProcess& operator=(ChildProcess&& other) noexcept;
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;
  // Kills (SIGKILL) and reaps a child that is still running.
  ~ChildProcess();

  pid_t pid() const { return pid_; }
  // Set once the child has been reaped.
  const std::optional<ExitStatus>& exitStatus() const { return status_; }

  // Writes `input` to the child's stdin, reads both output streams while doing
  // so, closes stdin, and waits for the child to exit — all within the timeout.
  Result<ChildOutput, ChildError> communicate(std::string_view input = {}, const CommunicateOptions& options = {});

  // Streaming use. writeInput gives up with timedOut if the child does not take
  // the data in time; a child that closed its stdin gives ioError (EPIPE).
  Result<void, ChildError> writeInput(std::string_view data, std::chrono::milliseconds timeout);
  void closeInput();
  // Up to maxBytes of what arrives on `stream` within `timeout`; an empty string
  // means end of stream. Nothing in time gives timedOut.
  Result<std::string, ChildError> readSome(Stream stream, std::size_t maxBytes, std::chrono::milliseconds timeout);
  // For poll() beside other descriptors; borrowed, -1 when closed. The output
  // is readable when data or its end arrived, the pidfd once the child exited.
  int outputDescriptor() const { return output_.get(); }
  int errorDescriptor() const { return error_.get(); }
  int processDescriptor() const { return pidfd_.get(); }

  // Reaps the child if it has exited; never blocks.
  std::optional<ExitStatus> tryWait();
  // Waits until the child exits or `timeout` passes (then timedOut; it keeps running).
  Result<ExitStatus, ChildError> wait(std::chrono::milliseconds timeout);
  // SIGTERM, up to `grace` to exit, then SIGKILL; in its own group, what is
  // left of the group gets SIGKILL once the child exited. Returns once reaped.
  Result<ExitStatus, ChildError> terminate(std::chrono::milliseconds grace);
  // SIGKILL and reap.
  Result<ExitStatus, ChildError> kill();

 private:
  ChildProcess() = default;
  bool sendSignal(int signal);
  Result<ExitStatus, ChildError> reap(bool block);
  bool waitForExit(std::chrono::milliseconds timeout);
  void release();

  pid_t pid_ = -1;
  bool groupLeader_ = false;
  UniqueFd pidfd_;
  UniqueFd input_;
  UniqueFd output_;
  UniqueFd error_;
  std::optional<ExitStatus> status_;
};

}  // namespace velkor
