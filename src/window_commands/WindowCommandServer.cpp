#include "window_commands/WindowCommandServer.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>

#include "bridge/BrowserBridgeLeftovers.h"
#include "bridge/BrowserBridgeWire.h"
#include "foundation/CountingSemaphore.h"
#include "model/ProcessIdentityResolver.h"
#include "window_commands/WindowCommandProtocol.h"

namespace velkor {

using E = BrowserBridgeLocatorError;

// The answer slot of one request: the first answer wins.
class WindowCommandServer::Reply {
 public:
  void finish(const Json& answer) {
    {
      std::lock_guard guard(lock_);
      if (result_) return;
      result_ = answer;
    }
    ready.signal();
  }
  std::optional<Json> take() {
    std::lock_guard guard(lock_);
    return result_;
  }
  CountingSemaphore ready{0};

 private:
  std::mutex lock_;
  std::optional<Json> result_;
};

Result<std::shared_ptr<WindowCommandServer>, E> WindowCommandServer::create(const Places& places, Handler handler,
                                                                            MainLoop& main,
                                                                            const KernelProcessInfo& kernel) {
  auto client = ProcessIdentityResolver::canonicalExecutable(kernel, places.clientProgram);
  if (!client) return fail(E::invalid);
  auto own = ProcessIdentityResolver::identity(kernel, static_cast<int32_t>(::getpid()), ::getuid());
  if (!own) return fail(E::invalid);

  auto server = std::make_shared<WindowCommandServer>(Passkey{}, main, kernel, std::move(handler));
  server->clientExecutable_ = *client;
  int wake[2];
  if (::pipe2(wake, O_CLOEXEC | O_NONBLOCK) != 0) return fail(E::unavailable);
  server->wakeRead_ = UniqueFd(wake[0]);
  server->wake_ = UniqueFd(wake[1]);
  std::string root = places.socketRoot;
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  const std::string folder = root + "/vkb-" + [] {
    std::string text = Uuid::random().text();
    for (auto& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  }();
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(E::unavailable);
  server->socketDirectory_ = folder;
  server->folderHold_ = BrowserBridgeLeftovers::holdSocketFolder(folder);

  auto undo = [&](E error) {
    server->listener_.reset();
    ::rmdir(folder.c_str());
    server->running_ = false;
    return fail(error);
  };
  auto listener = BrowserBridgeLocalSocket::create(folder);
  if (!listener) return undo(E::unavailable);
  server->listener_ = std::move(listener.value());
  server->socketPath_ = server->listener_->path();
  auto locator = BrowserBridgeLocator::open(places.locatorDirectory, root, own->executable, kernel);
  if (!locator) return undo(locator.error());
  if (auto published = locator.value()->publish(BrowserBridgeEndpoint{server->socketPath_, *own}); !published)
    return undo(published.error());
  server->locator_ = std::move(locator.value());
  return server;
}

WindowCommandServer::WindowCommandServer(Passkey, MainLoop& main, const KernelProcessInfo& kernel, Handler handler)
    : main_(main), kernel_(kernel), handler_(std::move(handler)) {}

WindowCommandServer::~WindowCommandServer() {
  stop();
  if (acceptThread_.joinable()) acceptThread_.join();
  reapClients(true);
  cleanUp();
  if (listener_) listener_->shutdown();
}

bool WindowCommandServer::running() const {
  std::lock_guard guard(lock_);
  return running_;
}

int WindowCommandServer::activeClients() const {
  std::lock_guard guard(lock_);
  return activeClients_;
}

void WindowCommandServer::start() {
  std::lock_guard guard(lock_);
  if (!running_ || started_) return;
  started_ = true;
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

void WindowCommandServer::cleanUp() {
  std::lock_guard guard(cleanupLock_);
  if (locator_) locator_->removePublished();
  if (listener_) listener_->removeOwnedPath();
  if (!socketDirectory_.empty()) ::rmdir(socketDirectory_.c_str());
}

void WindowCommandServer::stop() {
  std::vector<WindowCommandGateRef> gates;
  bool wasStarted = false;
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    running_ = false;
    for (const auto& [key, gate] : requestGates_) gates.push_back(gate);
    wasStarted = started_;
  }
  for (const auto& gate : gates) gate->cancel();
  {
    // Reads and writes in progress fail at once; each thread closes its own.
    std::lock_guard guard(lock_);
    for (int fd : clientSockets_) ::shutdown(fd, SHUT_RDWR);
  }
  const char stopByte = 1;
  [[maybe_unused]] const ssize_t woke = ::write(wake_.get(), &stopByte, 1);
  cleanUp();
  // A started loop notices within one accept slice and closes the listener itself.
  if (!wasStarted && listener_) listener_->shutdown();
}

void WindowCommandServer::reapClients(bool all) {
  std::list<Client> finished;
  {
    std::lock_guard guard(clientsLock_);
    for (auto it = clients_.begin(); it != clients_.end();) {
      auto next = std::next(it);
      if (all || it->done) finished.splice(finished.end(), clients_, it);
      it = next;
    }
  }
  for (auto& client : finished)
    if (client.thread.joinable()) client.thread.join();
}

void WindowCommandServer::acceptLoop() {
  int failures = 0;
  for (;;) {
    if (!running()) break;
    reapClients(false);
    // A listener that was shut down or errs would only ever time out; it ends the service.
    pollfd health{listener_->descriptor(), 0, 0};
    if (::poll(&health, 1, 0) < 0 || (health.revents & (POLLERR | POLLHUP | POLLNVAL))) break;
    auto accepted = acceptOne();
    if (accepted) {
      failures = 0;
      bool admit = false, busy = false;
      {
        std::lock_guard guard(lock_);
        if (running_ && activeClients_ < maxClients) {
          ++activeClients_;
          clientSockets_.insert(accepted->fd);
          admit = true;
        } else {
          busy = running_;
        }
      }
      if (!admit) {
        // Said before the request is read: the client reads it after its write.
        if (busy)
          (void)BrowserBridgeWire::write(accepted->fd, WindowCommandProtocol::errorReply(WindowCommandTexts::busy),
                                         busyWriteTimeout, WindowCommandProtocol::maxReply);
        ::close(accepted->fd);
        continue;
      }
      std::lock_guard guard(clientsLock_);
      Client& client = clients_.emplace_back();
      const int fd = accepted->fd;
      const BrowserBridgePeer peer = accepted->peer;
      try {
        client.thread = std::thread([this, fd, peer, &client] {
          serve(fd, peer);
          client.done = true;
        });
      } catch (const std::system_error&) {
        clients_.pop_back();
        finishClient(fd);
      }
      continue;
    }
    const auto error = accepted.error();
    if (error == BrowserBridgeWireError::timeout) {
      failures = 0;
      continue;
    }
    // A peer of another user, or one connection that failed to be taken, is
    // dropped by itself; the service keeps accepting. A brief pause keeps a
    // passing failure (no descriptors left) from spinning; one that lasts a
    // second means the listener is broken.
    if (error == BrowserBridgeWireError::invalid) continue;
    if (error == BrowserBridgeWireError::io && ++failures < maxAcceptFailures) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // The listener itself failed: end the service; the owner decides on a new one.
    break;
  }
  cleanUp();
  if (listener_ && listener_->descriptor() != -1) listener_->shutdown();
  std::weak_ptr<WindowCommandServer> weak = weak_from_this();
  main_.post([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto action = std::exchange(self->onShutdown, nullptr)) action();
  });
}

bool WindowCommandServer::clientStillConnected(int fd) {
  pollfd entry{fd, POLLIN, 0};
  int n = ::poll(&entry, 1, 0);
  if (n < 0) return errno == EINTR;
  if (n == 0) return true;
  if (entry.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  if (!(entry.revents & POLLIN)) return true;
  char byte = 0;
  ssize_t got = ::recv(fd, &byte, 1, MSG_PEEK | MSG_DONTWAIT);
  if (got >= 0) return false;
  return errno == EINTR || errno == EAGAIN || errno == EWOULDBLOCK;
}

Result<BrowserBridgeAccepted, BrowserBridgeWireError> WindowCommandServer::acceptOne() {
  pollfd ready[2] = {{listener_->descriptor(), POLLIN, 0}, {wakeRead_.get(), POLLIN, 0}};
  const int n = ::poll(ready, 2, BrowserBridgeWire::pollMilliseconds(acceptSlice));
  if (n < 0 && errno != EINTR) return fail(BrowserBridgeWireError::closed);
  if (n <= 0 || ready[1].revents) return fail(BrowserBridgeWireError::timeout);
  // The listener's own accept takes it (or finds it gone and times out at once).
  return listener_->accept(0.001);
}

void WindowCommandServer::finishClient(int fd) {
  std::lock_guard guard(lock_);
  clientSockets_.erase(fd);
  ::close(fd);
  --activeClients_;
}

void WindowCommandServer::serve(int fd, BrowserBridgePeer peer) {
  auto finishConnection = [&] { finishClient(fd); };
  // Only the bundle's own tool, of this user, still the process that connected.
  auto identity = ProcessIdentityResolver::identity(kernel_, peer.pid, ::getuid());
  if (!identity || identity->executable != clientExecutable_ || !ProcessIdentityResolver::isCurrent(kernel_, *identity))
    return finishConnection();
  auto request = BrowserBridgeWire::read(fd, requestReadTimeout, WindowCommandProtocol::maxRequest);
  if (!request || !ProcessIdentityResolver::isCurrent(kernel_, *identity)) return finishConnection();

  auto reply = std::make_shared<Reply>();
  auto gate = std::make_shared<WindowCommandGate>();
  const Uuid key = Uuid::random();
  bool stored = false;
  {
    std::lock_guard guard(lock_);
    if (running_) stored = requestGates_.emplace(key, gate).second;
  }
  if (!stored) return finishConnection();

  std::weak_ptr<WindowCommandServer> weak = weak_from_this();
  main_.post([weak, object = std::move(*request), gate, reply] {
    auto self = weak.lock();
    if (!self || !self->running() || gate->isCancelled()) return;
    self->handler_(object, gate, [reply](const Json& answer) { reply->finish(answer); });
  });

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(answerLimit);
  while (std::chrono::steady_clock::now() < deadline) {
    if (!running() || gate->isCancelled()) break;
    if (reply->ready.wait(waitSlice)) {
      if (!running() || !clientStillConnected(fd) || !ProcessIdentityResolver::isCurrent(kernel_, *identity)) break;
      if (auto answer = reply->take())
        (void)BrowserBridgeWire::write(fd, *answer, replyWriteTimeout, WindowCommandProtocol::maxReply);
      break;
    }
    if (!clientStillConnected(fd)) break;
  }
  gate->cancel();
  {
    std::lock_guard guard(lock_);
    requestGates_.erase(key);
  }
  finishConnection();
}

}  // namespace velkor
