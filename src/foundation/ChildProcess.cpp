#include "foundation/ChildProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <utility>

extern char** environ;

namespace velkor {

namespace {

using SteadyClock = std::chrono::steady_clock;

// Not in glibc's idtype_t yet; the kernel value since Linux 5.4.
constexpr idtype_t idTypePidfd = static_cast<idtype_t>(3);
constexpr std::size_t chunkSize = 64 * 1024;

// Set once for good when the process ends (refuseStarts()).
std::atomic<bool> startsRefused{false};

Unexpected<ChildError> childFailure(ChildErrorKind kind, int error = 0) {
  return fail(ChildError{kind, error, std::nullopt});
}

ChildErrorKind spawnErrorKind(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR: return ChildErrorKind::notFound;
    case EACCES:
    case EPERM: return ChildErrorKind::permissionDenied;
    default: return ChildErrorKind::spawnFailed;
  }
}

int pollTimeout(SteadyClock::time_point deadline) {
  auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - SteadyClock::now()).count();
  return static_cast<int>(std::clamp<long long>(left, 0, 1'000'000'000));
}

// Polls one descriptor until it is ready or the deadline passes.
bool pollUntil(int fd, short events, SteadyClock::time_point deadline) {
  for (;;) {
    pollfd entry{fd, events, 0};
    int ready = ::poll(&entry, 1, pollTimeout(deadline));
    if (ready > 0) return true;
    if (ready == 0) return false;
    if (errno != EINTR) return false;
  }
}

bool setNonBlocking(int fd) {
  int flags = ::fcntl(fd, F_GETFL);
  return flags >= 0 && ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) == 0;
}

// Writing into a pipe whose reader is gone raises SIGPIPE, which would end this
// whole process. Block it on this thread while writing, and swallow only the one
// our own write caused.
class SigpipeBlock {
 public:
  SigpipeBlock() {
    sigemptyset(&pipeSet_);
    sigaddset(&pipeSet_, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipeSet_, &previous_);
    sigset_t pending;
    sigpending(&pending);
    wasPending_ = sigismember(&pending, SIGPIPE) == 1;
  }
  ~SigpipeBlock() {
    if (raised_ && !wasPending_) {
      timespec zero{};
      while (sigtimedwait(&pipeSet_, nullptr, &zero) < 0 && errno == EINTR) {
      }
    }
    pthread_sigmask(SIG_SETMASK, &previous_, nullptr);
  }
  void noteBrokenPipe() { raised_ = true; }

 private:
  sigset_t pipeSet_;
  sigset_t previous_;
  bool wasPending_ = false;
  bool raised_ = false;
};

enum class ReadOutcome { more, endOfStream, overLimit, failed };

// Reads whatever is available now (non-blocking descriptor) into `sink`.
ReadOutcome drain(UniqueFd& fd, std::string& sink, std::size_t limit, int& error) {
  char buffer[chunkSize];
  for (;;) {
    // Never more than one byte past the limit: enough to know it was passed.
    const std::size_t room = limit - std::min(limit, sink.size()) + 1;
    ssize_t n = ::read(fd.get(), buffer, std::min(sizeof buffer, room));
    if (n > 0) {
      if (sink.size() + static_cast<std::size_t>(n) > limit) return ReadOutcome::overLimit;
      sink.append(buffer, static_cast<std::size_t>(n));
      continue;
    }
    if (n == 0) {
      fd.reset();
      return ReadOutcome::endOfStream;
    }
    if (errno == EINTR) continue;
    if (errno == EAGAIN || errno == EWOULDBLOCK) return ReadOutcome::more;
    error = errno;
    return ReadOutcome::failed;
  }
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

// What the child of a clone-based start does before exec, prepared in full
// by the parent: after the clone only system calls run, on the child's own
// stack, while the parent waits (CLONE_VFORK).
struct CloneStart {
  pid_t parent = 0;
  int standardInput = -1, standardOutput = -1, standardError = -1;
  bool nullStandardError = false;
  bool ownProcessGroup = true;
  const char* workingDirectory = nullptr;
  const char* program = nullptr;
  bool searchPath = false;
  char** argv = nullptr;
  char** envp = nullptr;
  int error = 0;  // written by the child when it could not exec
};

void moveTo(int from, int to) {
  if (from == to) {
    int flags = ::fcntl(to, F_GETFD);
    if (flags >= 0) ::fcntl(to, F_SETFD, flags & ~FD_CLOEXEC);
  } else {
    ::dup2(from, to);
  }
}

int cloneChild(void* argument) {
  auto* start = static_cast<CloneStart*>(argument);
  // Default dispositions for every signal; the mask, all blocked by the
  // parent around the clone, is cleared right before exec.
  struct sigaction standard {};
  standard.sa_handler = SIG_DFL;
  for (int signal = 1; signal < NSIG; ++signal)
    if (signal != SIGKILL && signal != SIGSTOP) ::sigaction(signal, &standard, nullptr);
  // Killed with the thread that started it; a parent already gone means no start.
  if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != start->parent) {
    start->error = ECHILD;
    ::_exit(127);
  }
  if (start->ownProcessGroup && ::setpgid(0, 0) != 0) {
    start->error = errno;
    ::_exit(127);
  }
  // Checked after the group is made: a child that got past here is found as a
  // group leader by whoever ends the groups after refusing starts.
  if (startsRefused.load()) {
    start->error = ECANCELED;
    ::_exit(127);
  }
  moveTo(start->standardInput, STDIN_FILENO);
  moveTo(start->standardOutput, STDOUT_FILENO);
  if (start->nullStandardError) {
    int null = ::open("/dev/null", O_WRONLY);
    if (null < 0) {
      start->error = errno;
      ::_exit(127);
    }
    moveTo(null, STDERR_FILENO);
  } else if (start->standardError >= 0) {
    moveTo(start->standardError, STDERR_FILENO);
  }
  ::syscall(SYS_close_range, 3u, ~0u, 0u);
  if (start->workingDirectory && ::chdir(start->workingDirectory) != 0) {
    start->error = errno;
    ::_exit(127);
  }
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  if (start->searchPath)
    ::execvpe(start->program, start->argv, start->envp);
  else
    ::execve(start->program, start->argv, start->envp);
  start->error = errno;
  ::_exit(127);
}

// Starts the child as posix_spawn does (a clone sharing memory, the parent
// suspended until exec), with the parent-death signal set in between.
int spawnWithParentDeath(CloneStart& start, pid_t& pid) {
  constexpr std::size_t stackSize = 256 * 1024;
  void* stack = ::mmap(nullptr, stackSize, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
  if (stack == MAP_FAILED) return errno;
  sigset_t all, previous;
  sigfillset(&all);
  pthread_sigmask(SIG_BLOCK, &all, &previous);
  start.parent = ::getpid();
  start.error = 0;
  pid = ::clone(cloneChild, static_cast<char*>(stack) + stackSize, CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
  const int cloneError = pid < 0 ? errno : 0;
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  ::munmap(stack, stackSize);
  if (pid < 0) return cloneError;
  if (start.error != 0) {
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return start.error;
  }
  return 0;
}

}  // namespace

const char* toString(ChildErrorKind kind) {
  switch (kind) {
    case ChildErrorKind::invalidArguments: return "invalidArguments";
    case ChildErrorKind::notFound: return "notFound";
    case ChildErrorKind::permissionDenied: return "permissionDenied";
    case ChildErrorKind::spawnFailed: return "spawnFailed";
    case ChildErrorKind::outputTooLarge: return "outputTooLarge";
    case ChildErrorKind::timedOut: return "timedOut";
    case ChildErrorKind::ioError: return "ioError";
  }
  return "unknown";
}

void ChildProcess::refuseStarts() { startsRefused.store(true); }

Result<ChildProcess, ChildError> ChildProcess::spawn(const SpawnOptions& options) {
  if (startsRefused.load()) return childFailure(ChildErrorKind::spawnFailed, ECANCELED);
  if (options.argv.empty() || options.argv[0].empty()) return childFailure(ChildErrorKind::invalidArguments);
  for (const auto& arg : options.argv) {
    if (hasNul(arg)) return childFailure(ChildErrorKind::invalidArguments);
  }
  if (options.environment) {
    for (const auto& entry : *options.environment) {
      if (hasNul(entry) || entry.find('=') == std::string::npos) {
        return childFailure(ChildErrorKind::invalidArguments);
      }
    }
  }
  if (options.workingDirectory && hasNul(*options.workingDirectory)) {
    return childFailure(ChildErrorKind::invalidArguments);
  }

  int in[2], out[2], err[2];
  if (::pipe2(in, O_CLOEXEC) != 0) return childFailure(ChildErrorKind::spawnFailed, errno);
  UniqueFd inRead(in[0]), inWrite(in[1]);
  if (::pipe2(out, O_CLOEXEC) != 0) return childFailure(ChildErrorKind::spawnFailed, errno);
  UniqueFd outRead(out[0]), outWrite(out[1]);
  if (::pipe2(err, O_CLOEXEC) != 0) return childFailure(ChildErrorKind::spawnFailed, errno);
  UniqueFd errRead(err[0]), errWrite(err[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, options.standardInput >= 0 ? options.standardInput : inRead.get(),
                                   STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, options.standardOutput >= 0 ? options.standardOutput : outWrite.get(),
                                   STDOUT_FILENO);
  if (options.discardStandardError)
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  else if (!options.inheritStandardError)
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
  // Descriptors another thread opened without O_CLOEXEC must not leak either.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  if (options.workingDirectory) {
    posix_spawn_file_actions_addchdir_np(&actions, options.workingDirectory->c_str());
  }

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t noSignals, allSignals;
  sigemptyset(&noSignals);
  sigfillset(&allSignals);
  sigdelset(&allSignals, SIGKILL);
  sigdelset(&allSignals, SIGSTOP);
  // The child starts with default dispositions and nothing blocked, whatever this
  // process ignores or blocks (SIGPIPE above all).
  posix_spawnattr_setsigmask(&attributes, &noSignals);
  posix_spawnattr_setsigdefault(&attributes, &allSignals);
  short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
  if (options.ownProcessGroup) {
    flags |= POSIX_SPAWN_SETPGROUP;
    posix_spawnattr_setpgroup(&attributes, 0);
  }
  posix_spawnattr_setflags(&attributes, flags);

  std::vector<char*> argv;
  for (const auto& arg : options.argv) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  if (options.environment) {
    for (const auto& entry : *options.environment) envp.push_back(const_cast<char*>(entry.c_str()));
    envp.push_back(nullptr);
  }
  char** environment = options.environment ? envp.data() : environ;

  pid_t pid = -1;
  bool searchPath = options.argv[0].find('/') == std::string::npos;
  int spawnError = 0;
  if (options.endWithParent) {
    CloneStart start;
    start.standardInput = options.standardInput >= 0 ? options.standardInput : inRead.get();
    start.standardOutput = options.standardOutput >= 0 ? options.standardOutput : outWrite.get();
    start.nullStandardError = options.discardStandardError;
    start.standardError = options.discardStandardError || options.inheritStandardError ? -1 : errWrite.get();
    start.ownProcessGroup = options.ownProcessGroup;
    start.workingDirectory = options.workingDirectory ? options.workingDirectory->c_str() : nullptr;
    start.program = argv[0];
    start.searchPath = searchPath;
    start.argv = argv.data();
    start.envp = environment;
    spawnError = spawnWithParentDeath(start, pid);
  } else {
    // glibc reports a failed exec (or chdir) here as the error number, and has
    // already reaped that short-lived child.
    spawnError = searchPath ? ::posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), environment)
                            : ::posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environment);
  }
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  if (spawnError != 0) return childFailure(spawnErrorKind(spawnError), spawnError);

  ChildProcess child;
  child.pid_ = pid;
  child.groupLeader_ = options.ownProcessGroup;
  // The pid cannot be reused before this process reaps it, so opening the pidfd
  // after the spawn is race-free.
  child.pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u)));
  if (!child.pidfd_) {
    int error = errno;
    ::kill(pid, SIGKILL);
    while (::waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
    }
    child.pid_ = -1;
    return childFailure(ChildErrorKind::spawnFailed, error);
  }
  child.input_ = std::move(inWrite);
  child.output_ = std::move(outRead);
  if (!options.inheritStandardError && !options.discardStandardError) child.error_ = std::move(errRead);
  if (!setNonBlocking(child.input_.get()) || !setNonBlocking(child.output_.get()) ||
      (child.error_ && !setNonBlocking(child.error_.get()))) {
    return childFailure(ChildErrorKind::spawnFailed, errno);  // the destructor kills and reaps
  }
  return child;
}

ChildProcess::ChildProcess(ChildProcess&& other) noexcept
    : pid_(std::exchange(other.pid_, -1)),
      groupLeader_(other.groupLeader_),
      pidfd_(std::move(other.pidfd_)),
      input_(std::move(other.input_)),
      output_(std::move(other.output_)),
      error_(std::move(other.error_)),
      status_(std::move(other.status_)) {}

ChildProcess& ChildProcess::operator=(ChildProcess&& other) noexcept {
  if (this != &other) {
    release();
    pid_ = std::exchange(other.pid_, -1);
    groupLeader_ = other.groupLeader_;
    pidfd_ = std::move(other.pidfd_);
    input_ = std::move(other.input_);
    output_ = std::move(other.output_);
    error_ = std::move(other.error_);
    status_ = std::move(other.status_);
  }
  return *this;
}

ChildProcess::~ChildProcess() { release(); }

void ChildProcess::release() {
  input_.reset();
  output_.reset();
  error_.reset();
  if (pid_ > 0 && !status_) (void)kill();
  pidfd_.reset();
  pid_ = -1;
  status_.reset();
}

bool ChildProcess::sendSignal(int signal) {
  if (status_ || !pidfd_) return false;
  // Safe while the child is unreaped: its pid, and so its group id, stays
  // taken. The group's signal reaches a leader still in its group: a second
  // one of its own would end a program that caught the first to end in order.
  if (groupLeader_ && ::kill(-pid_, signal) == 0 && ::getpgid(pid_) == pid_) return true;
  return ::syscall(SYS_pidfd_send_signal, pidfd_.get(), signal, static_cast<siginfo_t*>(nullptr), 0u) == 0;
}

std::optional<ExitStatus> ChildProcess::tryWait() {
  if (status_ || !pidfd_) return status_;
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(idTypePidfd, static_cast<id_t>(pidfd_.get()), &info, WEXITED | WNOHANG);
  } while (result < 0 && errno == EINTR);
  if (result != 0 || info.si_pid == 0) return std::nullopt;
  status_ = info.si_code == CLD_EXITED ? ExitStatus::exited(info.si_status) : ExitStatus::signaled(info.si_status);
  return status_;
}

Result<ExitStatus, ChildError> ChildProcess::reap(bool block) {
  if (status_) return *status_;
  if (!pidfd_) return childFailure(ChildErrorKind::ioError, ECHILD);
  siginfo_t info{};
  int result;
  do {
    result = ::waitid(idTypePidfd, static_cast<id_t>(pidfd_.get()), &info, WEXITED | (block ? 0 : WNOHANG));
  } while (result < 0 && errno == EINTR);
  if (result != 0) return childFailure(ChildErrorKind::ioError, errno);
  if (info.si_pid == 0) return childFailure(ChildErrorKind::timedOut);
  status_ = info.si_code == CLD_EXITED ? ExitStatus::exited(info.si_status) : ExitStatus::signaled(info.si_status);
  return *status_;
}

bool ChildProcess::waitForExit(std::chrono::milliseconds timeout) {
  if (status_) return true;
  return pollUntil(pidfd_.get(), POLLIN, SteadyClock::now() + timeout);
}

Result<ExitStatus, ChildError> ChildProcess::wait(std::chrono::milliseconds timeout) {
  if (status_) return *status_;
  if (!waitForExit(timeout)) return childFailure(ChildErrorKind::timedOut);
  return reap(true);
}

Result<ExitStatus, ChildError> ChildProcess::terminate(std::chrono::milliseconds grace) {
  if (status_) return *status_;
  if (auto done = tryWait()) return *done;
  sendSignal(SIGTERM);
  if (!waitForExit(grace))
    sendSignal(SIGKILL);
  else if (groupLeader_)
    // What the child started in its group (one that ignores SIGTERM) ends with
    // it; its number is still taken while it is not reaped.
    ::kill(-pid_, SIGKILL);
  return reap(true);
}

Result<ExitStatus, ChildError> ChildProcess::kill() {
  if (status_) return *status_;
  sendSignal(SIGKILL);
  return reap(true);
}

void ChildProcess::closeInput() { input_.reset(); }

Result<void, ChildError> ChildProcess::writeInput(std::string_view data, std::chrono::milliseconds timeout) {
  if (!input_) return childFailure(ChildErrorKind::ioError, EBADF);
  auto deadline = SteadyClock::now() + timeout;
  SigpipeBlock block;
  while (!data.empty()) {
    ssize_t n = ::write(input_.get(), data.data(), std::min(data.size(), chunkSize));
    if (n > 0) {
      data.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (errno == EINTR) continue;
    if (errno == EPIPE) block.noteBrokenPipe();
    if (errno != EAGAIN && errno != EWOULDBLOCK) return childFailure(ChildErrorKind::ioError, errno);
    if (!pollUntil(input_.get(), POLLOUT, deadline)) return childFailure(ChildErrorKind::timedOut);
  }
  return {};
}

Result<std::string, ChildError> ChildProcess::readSome(Stream stream, std::size_t maxBytes,
                                                       std::chrono::milliseconds timeout) {
  UniqueFd& fd = stream == Stream::standardOutput ? output_ : error_;
  if (!fd) return std::string();
  auto deadline = SteadyClock::now() + timeout;
  std::string buffer(std::clamp<std::size_t>(maxBytes, 1, chunkSize), '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n > 0) {
      buffer.resize(static_cast<std::size_t>(n));
      return buffer;
    }
    if (n == 0) {
      fd.reset();
      return std::string();
    }
    if (errno == EINTR) continue;
    if (errno != EAGAIN && errno != EWOULDBLOCK) return childFailure(ChildErrorKind::ioError, errno);
    if (!pollUntil(fd.get(), POLLIN, deadline)) return childFailure(ChildErrorKind::timedOut);
  }
}

Result<ChildOutput, ChildError> ChildProcess::communicate(std::string_view input, const CommunicateOptions& options) {
  auto deadline = SteadyClock::now() + options.timeout;
  ChildOutput result;
  std::string_view pending = input;
  if (pending.empty()) closeInput();

  auto stopFor = [&](ChildErrorKind kind, int error, bool immediately) -> Unexpected<ChildError> {
    closeInput();
    auto ended = immediately ? kill() : terminate(options.terminateGrace);
    return fail(ChildError{kind, error, ended ? std::optional<ExitStatus>(*ended) : std::nullopt});
  };
  // Reads one stream; false when the caller must stop (error already decided).
  std::optional<Unexpected<ChildError>> failure;
  auto readFrom = [&](UniqueFd& fd, std::string& sink) {
    int error = 0;
    switch (drain(fd, sink, options.maxOutputBytes, error)) {
      case ReadOutcome::more:
      case ReadOutcome::endOfStream: return;
      case ReadOutcome::overLimit: failure = stopFor(ChildErrorKind::outputTooLarge, 0, true); return;
      case ReadOutcome::failed: failure = stopFor(ChildErrorKind::ioError, error, true); return;
    }
  };

  {
    SigpipeBlock block;
    while (output_ || error_) {
      pollfd fds[4];
      nfds_t count = 0;
      int outIndex = -1, errIndex = -1, inIndex = -1, exitIndex = -1;
      if (output_) {
        outIndex = static_cast<int>(count);
        fds[count++] = {output_.get(), POLLIN, 0};
      }
      if (error_) {
        errIndex = static_cast<int>(count);
        fds[count++] = {error_.get(), POLLIN, 0};
      }
      if (input_) {
        inIndex = static_cast<int>(count);
        fds[count++] = {input_.get(), POLLOUT, 0};
      }
      if (!status_) {
        exitIndex = static_cast<int>(count);
        fds[count++] = {pidfd_.get(), POLLIN, 0};
      }

      int ready = ::poll(fds, count, pollTimeout(deadline));
      if (ready < 0) {
        if (errno == EINTR) continue;
        return stopFor(ChildErrorKind::ioError, errno, true);
      }
      if (ready == 0) return stopFor(ChildErrorKind::timedOut, 0, false);

      if (inIndex >= 0 && fds[inIndex].revents != 0) {
        ssize_t n = ::write(input_.get(), pending.data(), std::min(pending.size(), chunkSize));
        if (n > 0) {
          pending.remove_prefix(static_cast<std::size_t>(n));
          if (pending.empty()) closeInput();
        } else if (n < 0 && errno == EPIPE) {
          // The child stopped reading; its exit status tells whether that mattered.
          block.noteBrokenPipe();
          closeInput();
        } else if (n < 0 && errno != EAGAIN && errno != EINTR && errno != EWOULDBLOCK) {
          return stopFor(ChildErrorKind::ioError, errno, true);
        }
      }
      if (outIndex >= 0 && fds[outIndex].revents != 0) readFrom(output_, result.standardOutput);
      if (failure) return *failure;
      if (errIndex >= 0 && fds[errIndex].revents != 0) readFrom(error_, result.standardError);
      if (failure) return *failure;

      if (exitIndex >= 0 && fds[exitIndex].revents != 0) {
        // Everything the child wrote is in the pipes now. Take it and stop: a
        // grandchild holding the pipes open must not keep us here.
        if (output_) readFrom(output_, result.standardOutput);
        if (failure) return *failure;
        if (error_) readFrom(error_, result.standardError);
        if (failure) return *failure;
        output_.reset();
        error_.reset();
      }
    }
  }
  closeInput();
  if (!waitForExit(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now()))) {
    return stopFor(ChildErrorKind::timedOut, 0, false);
  }
  auto status = reap(true);
  if (!status) return fail(status.error());
  result.status = *status;
  return result;
}

}  // namespace velkor
