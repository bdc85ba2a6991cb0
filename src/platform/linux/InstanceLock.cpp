#include "platform/linux/InstanceLock.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "foundation/Files.h"
#include "platform/linux/DisplayName.h"

namespace velkor {
namespace {

constexpr std::size_t kMaxRequestBytes = 256;
constexpr int kAnswerTimeoutMs = 3000;
// The running instance carries the request out before it answers: a busy
// main loop gets longer than a client has for its line.
constexpr int kDoneTimeoutMs = 10000;
const std::string kFailed = "failed: ";
constexpr int kBacklog = 64;

InstanceError unavailable(const std::string& what, int error) {
  return InstanceError{InstanceError::Kind::unavailable, what + ": " + std::strerror(error)};
}

bool peerIsUs(int fd) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

std::optional<sockaddr_un> socketAddress(const std::string& path) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return std::nullopt;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  return address;
}

// Reads one line within the deadline; the line's length is bounded.
std::optional<std::string> readLine(int fd, int timeoutMs) {
  std::string line;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (line.size() <= kMaxRequestBytes) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return std::nullopt;
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(left.count()));
    if (polled < 0 && errno == EINTR) continue;
    if (polled <= 0) return std::nullopt;
    char c;
    const ssize_t n = ::read(fd, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    if (c == '\n') return line;
    line += c;
  }
  return std::nullopt;
}

// Whether something to read (or the end) arrives within the time, read or not.
bool answersWithin(int fd, int timeoutMs) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd ready{fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, static_cast<int>(std::max<int64_t>(left.count(), 0)));
    if (polled < 0 && errno == EINTR) continue;
    return polled > 0;
  }
}

bool writeLine(int fd, const std::string& text) {
  const std::string line = text + "\n";
  std::size_t done = 0;
  while (done < line.size()) {
    const ssize_t n = ::send(fd, line.data() + done, line.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::string InstanceLock::defaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && runtime[0] == '/') return std::string(runtime) + "/Swivane";
  return "/tmp/Swivane-" + std::to_string(::getuid());
}

std::string InstanceLock::nameForDisplay(const std::string& display) {
  return "instance-" + DisplayName::fileSafe(display);
}

Result<std::unique_ptr<InstanceLock>, InstanceError> InstanceLock::acquire(const std::string& folder,
                                                                           const std::string& name) {
  std::unique_ptr<InstanceLock> lock(new InstanceLock());
  lock->folder_ = folder;
  lock->lockPath_ = folder + "/" + name + ".lock";
  // An instance that ends removes its lock file (and an empty folder): a
  // file opened just before that is no longer the lock, so the one taken
  // must still be the one at the path.
  for (int attempt = 0;; ++attempt) {
    if (auto made = FileSystem::createPrivateDirectory(folder, ::getuid()); !made)
      return fail(InstanceError{InstanceError::Kind::unavailable, folder + ": " + toString(made.error().kind)});
    lock->lock_ = UniqueFd(::open(lock->lockPath_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!lock->lock_) {
      if (errno == ENOENT && attempt < 5) continue;
      return fail(unavailable(lock->lockPath_, errno));
    }
    if (::flock(lock->lock_.get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EWOULDBLOCK) return fail(InstanceError{InstanceError::Kind::held, {}});
      return fail(unavailable(lock->lockPath_, errno));
    }
    struct stat held {
    }, named{};
    if (::fstat(lock->lock_.get(), &held) == 0 && ::lstat(lock->lockPath_.c_str(), &named) == 0 &&
        held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
      lock->held_ = true;
      break;
    }
    if (attempt >= 5)
      return fail(InstanceError{InstanceError::Kind::unavailable, lock->lockPath_ + ": keeps changing"});
  }

  // The lock is ours: whatever socket is left belongs to a dead instance.
  lock->socketPath_ = folder + "/" + name + ".socket";
  auto address = socketAddress(lock->socketPath_);
  if (!address) return fail(InstanceError{InstanceError::Kind::unavailable, lock->socketPath_ + ": path too long"});
  ::unlink(lock->socketPath_.c_str());
  lock->listener_ = UniqueFd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!lock->listener_) return fail(unavailable("socket", errno));
  if (::bind(lock->listener_.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0)
    return fail(unavailable(lock->socketPath_, errno));
  // bind() leaves the mode to the umask (0775 under a group umask); the
  // path was just made by us in our private folder.
  if (::fchmodat(AT_FDCWD, lock->socketPath_.c_str(), 0600, 0) != 0) return fail(unavailable(lock->socketPath_, errno));
  if (::listen(lock->listener_.get(), kBacklog) != 0) return fail(unavailable(lock->socketPath_, errno));
  int pipe[2];
  if (::pipe2(pipe, O_CLOEXEC) != 0) return fail(unavailable("pipe", errno));
  lock->wakeRead_ = UniqueFd(pipe[0]);
  lock->wake_ = UniqueFd(pipe[1]);
  return lock;
}

Result<void, InstanceError> InstanceLock::send(const std::string& folder, const std::string& name,
                                               const std::string& request, const InstancePatience& patience) {
  const std::string path = folder + "/" + name + ".socket";
  auto address = socketAddress(path);
  if (!address) return fail(InstanceError{InstanceError::Kind::unavailable, path + ": path too long"});
  // The running instance may still be starting: it binds right after taking the lock.
  for (int attempt = 0;; ++attempt) {
    UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!fd) return fail(unavailable("socket", errno));
    // A connect waits while the running instance's queue is full; not for ever.
    const timeval limit{kAnswerTimeoutMs / 1000, 0};
    ::setsockopt(fd.get(), SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0) {
      if (attempt < 20 && (errno == ENOENT || errno == ECONNREFUSED)) {
        ::usleep(100 * 1000);
        continue;
      }
      return fail(InstanceError{InstanceError::Kind::notAnswering, path + ": " + std::strerror(errno)});
    }
    if (!peerIsUs(fd.get()))
      return fail(InstanceError{InstanceError::Kind::notAnswering, path + ": served by another user"});
    if (!writeLine(fd.get(), request))
      return fail(InstanceError{InstanceError::Kind::notAnswering, path + ": the request was not taken"});
    int answerTimeoutMs = kDoneTimeoutMs;
    if (patience.waiting && !answersWithin(fd.get(), static_cast<int>(patience.noticeAfter.count()))) {
      patience.waiting();
      answerTimeoutMs -= static_cast<int>(patience.noticeAfter.count());
    }
    auto answer = readLine(fd.get(), answerTimeoutMs);
    if (answer && answer->rfind(kFailed, 0) == 0)
      return fail(InstanceError{InstanceError::Kind::failed, answer->substr(kFailed.size())});
    if (!answer || *answer != "ok") return fail(InstanceError{InstanceError::Kind::notAnswering, path + ": no answer"});
    return {};
  }
}

void InstanceLock::serve(std::function<void(const std::string&, Reply)> handler) {
  if (thread_.joinable()) return;
  handler_ = std::move(handler);
  thread_ = std::thread([this] { acceptLoop(); });
}

void InstanceLock::acceptLoop() {
  // Each client has the same 3 seconds for its one line, all of them at once.
  struct Pending {
    UniqueFd fd;
    std::string line;
    std::chrono::steady_clock::time_point deadline;
  };
  std::deque<Pending> pending;
  std::vector<pollfd> ready;
  for (;;) {
    const auto now = std::chrono::steady_clock::now();
    int timeout = -1;
    for (const auto& client : pending) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(client.deadline - now).count();
      const int wait = static_cast<int>(std::max<long long>(left, 0) + 1);
      timeout = timeout < 0 ? wait : std::min(timeout, wait);
    }
    ready.assign({{listener_.get(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}});
    for (const auto& client : pending) ready.push_back({client.fd.get(), POLLIN, 0});
    if (::poll(ready.data(), ready.size(), timeout) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (ready[1].revents) return;

    // Lines that arrived, clients that gave up or ran out of time.
    std::vector<std::pair<std::string, Reply>> requests;
    std::deque<Pending> waiting;
    for (size_t i = 0; i < pending.size(); ++i) {
      Pending& client = pending[i];
      bool done = false;
      if (ready[i + 2].revents) {
        char buffer[kMaxRequestBytes + 1];
        const ssize_t n = ::recv(client.fd.get(), buffer, sizeof buffer, MSG_DONTWAIT);
        if (n > 0) {
          client.line.append(buffer, static_cast<size_t>(n));
          if (auto end = client.line.find('\n'); end != std::string::npos) {
            // An asker that already hung up was told its request went
            // unanswered (this program was stopped, or too slow): carrying it
            // out now would do what it was told had not been done.
            pollfd hungUp{client.fd.get(), POLLRDHUP, 0};
            const bool askerGone = ::poll(&hungUp, 1, 0) > 0 && (hungUp.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0;
            if (end <= kMaxRequestBytes && !askerGone) {
              // The answer goes once the request was carried out; the
              // connection ends with the last copy of the reply.
              auto answered = std::make_shared<UniqueFd>(std::move(client.fd));
              requests.emplace_back(client.line.substr(0, end), [answered](const std::string& failure) {
                std::string line = failure.empty() ? "ok" : kFailed + failure;
                std::replace(line.begin(), line.end(), '\n', ' ');
                writeLine(answered->get(), line);
              });
            }
            done = true;
          } else if (client.line.size() > kMaxRequestBytes) {
            done = true;
          }
        } else if (n == 0 || (errno != EINTR && errno != EAGAIN && errno != EWOULDBLOCK)) {
          done = true;
        }
      }
      if (!done && std::chrono::steady_clock::now() >= client.deadline) done = true;
      if (!done) waiting.push_back(std::move(client));
    }
    pending = std::move(waiting);

    if (ready[0].revents & POLLIN) {
      for (;;) {
        UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
        // A failed accept (a client that gave up, no descriptors left) costs that
        // one request, never the service.
        if (!client) {
          if (errno == EMFILE || errno == ENFILE) ::usleep(100 * 1000);
          break;
        }
        if (!peerIsUs(client.get())) continue;
        if (pending.size() >= maxPendingRequests) pending.pop_front();
        pending.push_back(
            {std::move(client), {}, std::chrono::steady_clock::now() + std::chrono::milliseconds(kAnswerTimeoutMs)});
      }
    }
    for (auto& [request, reply] : requests) handler_(request, std::move(reply));
  }
}

InstanceLock::~InstanceLock() {
  if (thread_.joinable()) {
    const char stop = 1;
    [[maybe_unused]] ssize_t ignored = ::write(wake_.get(), &stop, 1);
    thread_.join();
  }
  if (listener_) ::unlink(socketPath_.c_str());
  // Still held while its name goes: a later start takes a fresh file.
  if (held_) {
    ::unlink(lockPath_.c_str());
    lock_.reset();
    ::rmdir(folder_.c_str());  // only when no other display's instance is left in it
  }
}

}  // namespace velkor
