/*
 * Serves browser hosts over a private local socket and keeps the tab lists they report for the
 * main thread. make() checks the pairings, creates the socket folder and publishes its record,
 * then start() runs the accept loop on a detached thread, which gives each admitted connection a
 * thread of its own for the peer checks and the handshake. A connection that passes is posted to
 * the main thread and wrapped in a channel, whose requests run on its own queue with completions
 * posted back. lock_ guards the running flags and the handshake count, while sessions_ and state_
 * have no lock and rely on the main thread. stop() is final, and detachFromLoop() has to come
 * before the main loop goes away.
 */
#include "bridge/BrowserBridgeCoordinator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <thread>

#include "bridge/BrowserBridgeAuthentication.h"
#include "bridge/BrowserBridgeLeftovers.h"
#include "bridge/BrowserFamily.h"
#include "foundation/Uuid.h"
#include "foundation/Text.h"
#include "model/ProcessIdentityResolver.h"
#include "model/StandardizedPath.h"
#include "search/BrowserInstanceGeneration.h"

namespace velkor {
namespace {

using LocatorError = BrowserBridgeLocatorError;

// One value that is not a string rejects the whole object, so the handshake never works on a
// partly converted message.
std::optional<BrowserBridgeServerAuthentication::Message> stringsOnly(const Json& object) {
  BrowserBridgeServerAuthentication::Message message;
  for (const auto& [key, value] : object.items()) {
    if (!value.is_string()) return std::nullopt;
    message[key] = value.get<std::string>();
  }
  return message;
}

Json toJson(const BrowserBridgeServerAuthentication::Message& message) {
  Json object = Json::object();
  for (const auto& [key, value] : message) object[key] = value;
  return object;
}

bool isBoolean(const Json* value) { return value && value->is_boolean(); }

}  // namespace

std::string toString(const BrowserBridgeStartError& error) {
  return std::visit([](auto e) { return std::string(velkor::toString(e)); }, error);
}

namespace BrowserBridgePeerValidation {

// A pid alone may have passed to another process since the identity was taken, so owner and start
// time, down to the microsecond, must still match. A parent below 1 gives none, which ends a climb
// at the top of the process tree.
std::optional<int32_t> systemParent(const KernelProcessInfo& kernel, const ProcessIdentity& identity) {
  auto task = kernel.taskInfo(identity.pid);
  if (!task || task->parentPid < 1 || task->effectiveUid != identity.uid ||
      task->startSeconds != identity.startSeconds || task->startMicroseconds != identity.startMicroseconds) {
    return std::nullopt;
  }
  return task->parentPid;
}

}  // namespace BrowserBridgePeerValidation

// The mutex is held while posting, so detach() cannot return in the middle of a post. False means
// the task was dropped and the caller still owns whatever it would have handed over, as with the
// descriptor in acceptConnection().
bool BrowserBridgeMainThread::post(std::function<void()> task) {
  std::lock_guard guard(mutex_);
  if (!loop_) return false;
  loop_->post(std::move(task));
  return true;
}

// Posts the task and blocks on a future for its result. On the main thread the task runs inline,
// because waiting there would wait for itself. It then runs with mutex_ held, so such a task must
// not call back into this object.
std::optional<std::vector<BrowserBridgeBrowserProcess>> BrowserBridgeMainThread::call(
    std::function<std::vector<BrowserBridgeBrowserProcess>()> task) {
  using List = std::vector<BrowserBridgeBrowserProcess>;
  auto promise = std::make_shared<std::promise<List>>();
  auto future = promise->get_future();
  {
    std::lock_guard guard(mutex_);
    if (!loop_) return std::nullopt;
    if (loop_->isMainThread()) return task();
    // An exception from the task travels through the promise to the waiting thread, where it ends
    // as none instead of unwinding through the main loop.
    loop_->post([promise, task = std::move(task)] {
      try {
        promise->set_value(task());
      } catch (...) {
        promise->set_exception(std::current_exception());
      }
    });
  }
  promise.reset();  // a loop that drops the task breaks the promise
  try {
    // The wait happens outside the mutex, so other threads can still post and detach() is not held
    // up by a slow task.
    return future.get();
  } catch (...) {
    return std::nullopt;
  }
}

void BrowserBridgeMainThread::detach() {
  std::lock_guard guard(mutex_);
  loop_ = nullptr;
}

// ---- Channel ----

BrowserBridgeChannel::BrowserBridgeChannel(BrowserBridgeConnection connection, BrowserBridgeBrowserProcess browser,
                                           int fd, std::shared_ptr<BrowserBridgeMainThread> main,
                                           const KernelProcessInfo& kernel, std::function<void(const Uuid&)> onClose)
    : connection(std::move(connection)),
      browser(std::move(browser)),
      fd_(fd),
      main_(std::move(main)),
      kernel_(kernel),
      onClose_(std::move(onClose)),
      queue_(std::make_unique<ThreadSerialQueue>("velkor.browser-bridge." + Uuid::random().text())) {}

BrowserBridgeChannel::~BrowserBridgeChannel() {
  // Normally closed on the queue after stop(); a channel dropped without a
  // stop still must not leak its descriptor.
  std::lock_guard guard(lock_);
  // After stop() the queue closes the descriptor; closing it here as well could hit a number
  // already handed out again.
  if (closed_ || fd_ < 0) return;
  ::shutdown(fd_, SHUT_RDWR);  // ends the hang-up watch, which holds a copy
  ::close(fd_);
}

// Ends the session as well as the request: the completion gets none first, then onClose has the
// coordinator remove the channel. Identifier and callback are copied so that the posted task does
// not need the channel to be alive.
void BrowserBridgeChannel::fail(Completion completion) {
  Uuid id = connection.id;
  auto onClose = onClose_;
  main_->post([completion = std::move(completion), onClose, id] {
    completion(std::nullopt);
    if (onClose) onClose(id);
  });
}

// Each failure before or during the exchange goes through fail() and so costs the whole
// connection. An "error" reply with the right identifier is a proper answer: the completion gets
// none and the channel stays open. The captured self keeps the channel alive until its turn in the
// queue is over.
void BrowserBridgeChannel::request(Json request, Completion completion) {
  auto self = shared_from_this();
  queue_->post([self, request = std::move(request), completion = std::move(completion)]() mutable {
    {
      // The lock covers just the flag. Were it held across the write and read below, stop() could
      // not get in to shut the socket down and cut them short.
      std::lock_guard guard(self->lock_);
      if (self->closed_) return self->fail(std::move(completion));
    }
    // The browser may have quit and its pid been reused since the handshake, so this is checked
    // again for each request.
    if (!ProcessIdentityResolver::isCurrent(self->kernel_, self->browser.identity))
      return self->fail(std::move(completion));
    auto id = json::readString(request, "id");
    if (request.empty() || !id) return self->fail(std::move(completion));
    if (!BrowserBridgeWire::write(self->fd_, request, 5.0, 4096)) return self->fail(std::move(completion));
    auto reply = BrowserBridgeWire::read(self->fd_, 12.0, BrowserBridgeWire::maxFrame);
    if (!reply) return self->fail(std::move(completion));
    auto replyID = json::readString(*reply, "id");
    auto type = json::readString(*reply, "type");
    // A reply bearing another identifier means that the two sides are out of step, and later
    // replies could then be matched to the wrong request.
    if (reply->empty() || replyID != id || !type || (*type != "result" && *type != "error")) {
      return self->fail(std::move(completion));
    }
    std::optional<Json> answer;
    if (*type == "result") answer = std::move(*reply);
    self->main_->post([completion = std::move(completion), answer = std::move(answer)] { completion(answer); });
  });
}

// The thread holds the callback and the identifier but not the channel, so it does not prolong the
// channel's life. It also posts onClose after an ordinary stop(); remove() no longer finds the
// identifier then and does nothing.
void BrowserBridgeChannel::watchHangUp() {
  // A descriptor of its own, so that the channel's close never leaves the
  // watch polling a number the process has handed out again; the shutdown in
  // stop() (or the destructor) wakes it.
  const int watched = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (watched < 0) return;  // the next request notices instead
  std::thread([watched, main = main_, onClose = onClose_, id = connection.id] {
    // POLLRDHUP reports that the peer closed its sending side; full hang-ups and errors are
    // reported without being asked for. The wait has no time limit, and a signal merely restarts
    // it.
    pollfd entry{watched, POLLRDHUP, 0};
    while (::poll(&entry, 1, -1) < 0 && errno == EINTR) {
    }
    ::close(watched);
    main->post([onClose, id] {
      if (onClose) onClose(id);
    });
  }).detach();
}

void BrowserBridgeChannel::stop() {
  {
    std::lock_guard guard(lock_);
    if (closed_) return;
    closed_ = true;
  }
  ::shutdown(fd_, SHUT_RDWR);  // a read or write in progress fails at once
  auto self = shared_from_this();
  // Queued behind the request in progress, so the number is not closed, and perhaps reused, while
  // a read or write still uses it.
  queue_->post([self] { ::close(self->fd_); });
}

// ---- Coordinator ----

Result<std::shared_ptr<BrowserBridgeCoordinator>, BrowserBridgeStartError> BrowserBridgeCoordinator::make(
    const std::string& locatorDirectory, const std::string& socketRoot, const std::string& helperPath,
    const std::vector<BrowserBridgePairing>& pairings, BrowserProvider browserProvider, MainLoop& loop,
    const KernelProcessInfo& kernel) {
  // Until the assignments at the end, self has no listener, locator or folder name. Its destructor
  // therefore removes nothing on an early return, and the failure paths below clean up for
  // themselves.
  std::shared_ptr<BrowserBridgeCoordinator> self(new BrowserBridgeCoordinator(loop, kernel));
  if (pairings.empty() || pairings.size() > 32) return fail(BrowserBridgeStartError(LocatorError::invalid));
  auto helper = ProcessIdentityResolver::canonicalExecutable(kernel, helperPath);
  if (!helper) return fail(BrowserBridgeStartError(LocatorError::invalid));
  auto own =
      ProcessIdentityResolver::identity(kernel, static_cast<int32_t>(::getpid()), static_cast<uint32_t>(::getuid()));
  if (!own) return fail(BrowserBridgeStartError(LocatorError::invalid));
  for (const auto& pairing : pairings) {
    std::set<std::string> bundles;
    // Stored in lower case because handshake() looks up the browser's bundle in lower case.
    for (const auto& bundle : pairing.allowedBundles) bundles.insert(Text::asciiLowercase(bundle));
    bool recognised = std::all_of(bundles.begin(), bundles.end(),
                                  [](const std::string& b) { return BrowserFamilies::forBundle(b).has_value(); });
    if (!BrowserBridgeAuthentication::validIdentifier(pairing.identifier) || pairing.secret.size() != 32 ||
        bundles.empty() || !recognised) {
      return fail(BrowserBridgeStartError(LocatorError::invalid));
    }
    // An identifier may occur more than once if its secret is the same, and the bundles are then
    // merged: one entry allowing A and another allowing B give a pairing for both. Two different
    // secrets refuse the whole start.
    auto existing = self->keys_.find(pairing.identifier);
    if (existing != self->keys_.end() && existing->second != pairing.secret) {
      return fail(BrowserBridgeStartError(LocatorError::invalid));
    }
    self->keys_[pairing.identifier] = pairing.secret;
    self->allowedBundles_[pairing.identifier].insert(bundles.begin(), bundles.end());
  }
  // mkdir fails on an existing path, so success means that the folder is new and belongs to this
  // coordinator. Mode 0700 keeps other users out.
  const std::string folder = standardizedPath(socketRoot) + "/vkb-" + Text::asciiLowercase(Uuid::random().text());
  if (::mkdir(folder.c_str(), 0700) != 0) return fail(BrowserBridgeStartError(LocatorError::unavailable));
  self->folderHold_ = BrowserBridgeLeftovers::holdSocketFolder(folder);
  auto listener = BrowserBridgeLocalSocket::create(folder);
  if (!listener) {
    ::rmdir(folder.c_str());
    return fail(BrowserBridgeStartError(listener.error()));
  }
  auto locator = BrowserBridgeLocator::open(locatorDirectory, socketRoot, own->executable, kernel);
  // Published only once the listener exists, so the record does not name a socket that has yet to
  // be created. Failing to open the locator is folded into the same result, which lets one branch
  // clean up for both. There the listener goes before the folder, since rmdir removes only empty
  // directories.
  Result<void, LocatorError> published = locator ? (*locator)->publish(BrowserBridgeEndpoint{(*listener)->path(), *own})
                                                 : Result<void, LocatorError>(fail(locator.error()));
  if (!published) {
    listener->reset();
    ::rmdir(folder.c_str());
    return fail(BrowserBridgeStartError(published.error()));
  }
  self->socketPath_ = (*listener)->path();
  self->listener_ = std::move(*listener);
  self->locator_ = std::move(*locator);
  self->socketDirectory_ = folder;
  self->helperExecutable_ = *helper;
  self->browserProvider_ = std::move(browserProvider);
  return self;
}

// A started coordinator cannot get here while its accept loop runs, because that thread holds a
// shared reference. The cleanup matters most for one dropped without ever being started.
BrowserBridgeCoordinator::~BrowserBridgeCoordinator() {
  shutdownListener();
  for (auto& [id, channel] : sessions_) channel->stop();
}

bool BrowserBridgeCoordinator::isRunning() {
  std::lock_guard guard(lock_);
  return running_;
}

// A second call does nothing, and neither does a call after stop(): running_ is never set again,
// so a new bridge needs a new coordinator.
void BrowserBridgeCoordinator::start() {
  {
    std::lock_guard guard(lock_);
    if (!running_ || started_) return;
    started_ = true;
  }
  std::thread([self = shared_from_this()] { self->acceptLoop(); }).detach();
}

// Reached from stop(), the accept loop and the destructor, possibly more than once and on
// different threads. The caller must not already hold cleanupLock_.
void BrowserBridgeCoordinator::shutdownListener() {
  std::lock_guard guard(cleanupLock_);
  if (listener_) listener_->shutdown();
  removeFiles();
}

// The record goes first so that no further host is pointed at the socket, and the folder last
// because it must be empty. On a repeated call rmdir simply fails on the missing folder.
void BrowserBridgeCoordinator::removeFiles() {
  if (locator_) locator_->removePublished();
  if (listener_) listener_->removeOwnedPath();
  if (!socketDirectory_.empty()) ::rmdir(socketDirectory_.c_str());
}

// stop() does not interrupt accept(), so the 0.5 s timeout bounds how long the loop takes to
// notice that running_ has been cleared.
void BrowserBridgeCoordinator::acceptLoop() {
  int failures = 0;
  while (isRunning()) {
    auto accepted = listener_->accept(acceptTimeout);
    if (!accepted) {
      if (accepted.error() == BrowserBridgeWireError::timeout) {
        failures = 0;
        continue;
      }
      // One bad connection (a peer gone before its credentials were read, a
      // foreign user, EMFILE) must not end the bridge: drop it and keep
      // accepting, backing off while errors repeat.
      ++failures;
      if (failures > 1) {
        // The first error retries at once. The second waits 0.05 s, the third 0.1 s and so on up
        // to 0.8 s for the sixth; from the seventh on the formula gives 1.6 s, which is capped at
        // 1 s.
        double delay = std::min(0.05 * std::pow(2.0, std::min(failures - 2, 5)), 1.0);
        std::unique_lock guard(lock_);
        wake_.wait_for(guard, std::chrono::duration<double>(delay), [this] { return !running_; });
      }
      continue;
    }
    failures = 0;
    bool admitted = false;
    {
      // Running state and free slot are checked in one locked step. With 8 handshakes under way a
      // further connection is closed at once instead of queued, so stalled peers cannot pile up
      // threads.
      std::lock_guard guard(lock_);
      if (running_ && handshakes_ < maxHandshakes) {
        ++handshakes_;
        admitted = true;
      }
    }
    if (!admitted) {
      ::close(accepted->fd);
      continue;
    }
    // From here acceptConnection() owns the descriptor. The slot is freed when it returns, so the
    // limit counts handshakes and not established sessions.
    std::thread([self = shared_from_this(), fd = accepted->fd, peer = accepted->peer] {
      self->acceptConnection(fd, peer);
      std::lock_guard guard(self->lock_);
      --self->handshakes_;
    }).detach();
  }
  // Must precede loopEnded_, because detachFromLoop() takes that flag to mean that the socket has
  // been released.
  shutdownListener();
  {
    std::lock_guard guard(lock_);
    loopEnded_ = true;
  }
  wake_.notify_all();
  main_->post([self = shared_from_this()] { self->finishShutdown(); });
}

// The order matters: stop() tells the loop to end, the wait gives it up to 2 s, and only then is
// the main loop cut off. A coordinator that was never started has no loop to wait for.
void BrowserBridgeCoordinator::detachFromLoop() {
  stop();
  {
    std::unique_lock guard(lock_);
    if (started_) wake_.wait_for(guard, std::chrono::seconds(2), [this] { return loopEnded_; });
  }
  main_->detach();
}

void BrowserBridgeCoordinator::finishShutdown() {
  stop();
  // Moved out and cleared before the call, so the callback runs at most once and may itself assign
  // a new onShutdown.
  if (auto callback = std::move(onShutdown)) {
    onShutdown = nullptr;
    callback();
  }
}

// Climbs from the host through its parents until one matches a running browser. With host 300,
// parent 200 and browser 100, the chain gains 200 and 100 and the entry for 100 is returned. A
// change of user, a pid seen before or 16 steps without a match give none. The caller rechecks the
// chain afterwards.
std::optional<BrowserBridgeBrowserProcess> BrowserBridgeCoordinator::browserOf(
    const ProcessIdentity& host, const std::vector<BrowserBridgeBrowserProcess>& browsers,
    std::vector<ProcessIdentity>& chain) {
  std::set<int32_t> visited{host.pid};
  ProcessIdentity current = host;
  for (int step = 0; step < maxAncestors; ++step) {
    auto parent = BrowserBridgePeerValidation::systemParent(kernel_, current);
    if (!parent || *parent < 1 || !visited.insert(*parent).second) return std::nullopt;
    auto identity = ProcessIdentityResolver::identity(kernel_, *parent, std::nullopt);
    if (!identity || identity->uid != host.uid) return std::nullopt;
    chain.push_back(*identity);
    const BrowserBridgeBrowserProcess* match = nullptr;
    int matches = 0;
    for (const auto& browser : browsers) {
      if (browser.identity == *identity && BrowserFamilies::forBundle(browser.bundleID) && !browser.appName.empty()) {
        match = &browser;
        ++matches;
      }
    }
    // Two entries for the same process leave it unclear which browser is meant, so neither is
    // chosen.
    if (matches > 1) return std::nullopt;
    if (matches == 1) return *match;
    current = *identity;
  }
  return std::nullopt;
}

// Sends the challenge, reads the client's proof and answers with the server's. That answer is held
// back until the bundle, the running state and the browser process have been checked, so a host
// that gets it has passed all of them. keys_ and allowedBundles_ are read without a lock because
// they do not change after make().
bool BrowserBridgeCoordinator::handshake(int fd, const BrowserBridgeBrowserProcess& browser) {
  auto nonce = BrowserBridgeAuthentication::nonce();
  if (!nonce) {
    // Not the peer's doing: the application says why no browser can connect.
    std::weak_ptr<BrowserBridgeCoordinator> weak = weak_from_this();
    main_->post([weak, line = "a browser's connection was refused: " + describe(nonce.error())] {
      auto self = weak.lock();
      if (self && self->onError) self->onError(line);
    });
    return false;
  }
  auto auth = BrowserBridgeServerAuthentication::make(keys_, *nonce);
  if (!auth) return false;
  auto challenge = auth->challenge();
  if (!challenge || !BrowserBridgeWire::write(fd, toJson(*challenge), handshakeTimeout, handshakeFrame)) return false;
  auto frame = BrowserBridgeWire::read(fd, handshakeTimeout, handshakeFrame);
  if (!frame) return false;
  auto message = stringsOnly(*frame);
  if (!message) return false;
  auto answer = auth->receive(*message);
  if (!answer || !auth->authenticatedIdentifier()) return false;
  // A valid proof shows only which pairing the host holds. The browser found among its ancestors
  // must also be one that this pairing allows.
  auto allowed = allowedBundles_.find(*auth->authenticatedIdentifier());
  if (allowed == allowedBundles_.end() || !allowed->second.count(Text::asciiLowercase(browser.bundleID))) return false;
  if (!isRunning()) return false;
  if (!ProcessIdentityResolver::isCurrent(kernel_, browser.identity)) return false;
  return BrowserBridgeWire::write(fd, toJson(*answer), handshakeTimeout, handshakeFrame).ok();
}

// Owns the descriptor until the final post succeeds; each refusal before that closes it. The peer
// must have this user's uid and run the expected helper executable before its ancestors are
// searched.
void BrowserBridgeCoordinator::acceptConnection(int fd, BrowserBridgePeer peer) {
  auto reject = [fd] { ::close(fd); };
  if (!isRunning()) return reject();
  auto listed = main_->call(
      [this] { return browserProvider_ ? browserProvider_() : std::vector<BrowserBridgeBrowserProcess>{}; });
  if (!listed) return reject();  // the main loop went away
  const auto& browsers = *listed;
  if (peer.pid < 1 || peer.uid != static_cast<uint32_t>(::getuid())) return reject();
  auto host = ProcessIdentityResolver::identity(kernel_, peer.pid, std::nullopt);
  if (helperExecutable_.empty() || !host || host->uid != peer.uid || host->executable != helperExecutable_) {
    return reject();
  }
  std::vector<ProcessIdentity> chain{*host};
  auto browser = browserOf(*host, browsers, chain);
  if (!browser) return reject();
  // The chain was read one process at a time, so any of them may have exited meanwhile. Checking
  // them all again avoids accepting a parentage pieced together from reused pids.
  for (const auto& identity : chain) {
    if (!ProcessIdentityResolver::isCurrent(kernel_, identity)) return reject();
  }
  if (!handshake(fd, *browser)) return reject();
  std::weak_ptr<BrowserBridgeCoordinator> weak = weak_from_this();
  // Once posted, the descriptor belongs to the task, which closes it if the coordinator is gone by
  // then.
  bool posted = main_->post([weak, fd, browser = *browser] {
    auto self = weak.lock();
    if (!self) {
      ::close(fd);
      return;
    }
    self->registerConnection(fd, browser);
  });
  if (!posted) ::close(fd);
}

void BrowserBridgeCoordinator::registerConnection(int fd, const BrowserBridgeBrowserProcess& browser) {
  // stop() may have run while the task was queued. It has already emptied sessions_, so a channel
  // added now would miss being stopped.
  if (!isRunning()) {
    ::close(fd);
    return;
  }
  BrowserBridgeConnection connection{
      Uuid::random(), BrowserInstance{browser.bundleID, browser.identity.pid, generationOf(browser.identity)},
      browser.appName};
  // No channel exists yet, so a refused connection is closed here; from its construction on, the
  // channel owns the descriptor.
  if (!state_.connect(connection)) {
    ::close(fd);
    return;
  }
  std::weak_ptr<BrowserBridgeCoordinator> weak = weak_from_this();
  auto channel =
      std::make_shared<BrowserBridgeChannel>(connection, browser, fd, main_, kernel_, [weak](const Uuid& id) {
        if (auto self = weak.lock()) self->remove(id);
      });
  sessions_[connection.id] = channel;
  channel->watchHangUp();
  if (onChange) onChange();
  if (onConnect) onConnect();
}

void BrowserBridgeCoordinator::remove(const Uuid& id) {
  // A failed request and the hang-up watch can both report the same channel, and the second report
  // finds nothing.
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  auto channel = it->second;
  sessions_.erase(it);
  channel->stop();
  state_.disconnect(id);
  if (onChange) onChange();
}

// Clearing running_ turns away later handshakes and registrations as well as ending the accept
// loop. Without a started loop nothing else would close the listener or call onShutdown, so both
// happen here; otherwise onShutdown waits for finishShutdown().
void BrowserBridgeCoordinator::stop() {
  bool wasStarted = false;
  {
    std::lock_guard guard(lock_);
    if (!running_) return;
    wasStarted = started_;
    running_ = false;
  }
  wake_.notify_all();
  if (!wasStarted) {
    shutdownListener();
  } else {
    // The record, the socket and its folder go now, not when the accept loop
    // notices: the program may end before it does.
    std::lock_guard guard(cleanupLock_);
    removeFiles();
  }
  for (auto& [id, channel] : sessions_) {
    channel->stop();
    state_.disconnect(id);
  }
  // Emptied before the callbacks, so that they see no sessions. Late onClose posts from the
  // stopped channels then find nothing to remove.
  sessions_.clear();
  if (onChange) onChange();
  if (onStop) onStop();
  if (!wasStarted) {
    if (auto callback = std::move(onShutdown)) {
      onShutdown = nullptr;
      callback();
    }
  }
}

// The pointer is compared as well as the identifier, so a late reply counts only if its own
// channel is still the registered one.
std::shared_ptr<BrowserBridgeChannel> BrowserBridgeCoordinator::registered(
    const Uuid& id, const std::shared_ptr<BrowserBridgeChannel>& channel) {
  auto it = sessions_.find(id);
  return it != sessions_.end() && it->second == channel ? channel : nullptr;
}

void BrowserBridgeCoordinator::refresh() {
  for (auto& [id, channel] : sessions_) {
    // At most one listing per channel is under way. Calls made meanwhile are dropped, not queued,
    // so a slow host does not collect a backlog.
    if (channel->refreshPending) continue;
    channel->refreshPending = true;
    std::weak_ptr<BrowserBridgeCoordinator> weakSelf = weak_from_this();
    std::weak_ptr<BrowserBridgeChannel> weakChannel = channel;
    Uuid connection = id;
    channel->request({{"type", "list-tabs"}, {"id", Uuid::random().text()}}, [weakSelf, weakChannel,
                                                                              connection](std::optional<Json> reply) {
      auto self = weakSelf.lock();
      auto channel = weakChannel.lock();
      if (!self || !channel || !self->registered(connection, channel)) return;
      channel->refreshPending = false;
      const Json* result = reply ? json::readObject(*reply, "result") : nullptr;
      auto token = result ? json::readString(*result, "snapshot") : std::nullopt;
      const Json* list = result ? json::readArray(*result, "tabs") : nullptr;
      auto tabs = list ? BrowserBridgeCoordinator::tabs(*list) : std::nullopt;
      auto complete = result ? json::readBool(*result, "completeWindows") : std::nullopt;
      // The checks come first in the chain, so the optionals are read only when all are present.
      // If one is missing, or state_ refuses the snapshot, the connection is left with no tabs
      // instead of an outdated list.
      if (!(token && tabs && complete && self->state_.replace(connection, *token, std::move(*tabs), *complete))) {
        self->state_.replace(connection, "", {}, false);
      }
      if (self->onChange) self->onChange();
    });
  }
}

// Refusals found here call the completion before this method returns, while the others arrive
// later through the channel, so callers must cope with both. Stale means that the selection, its
// session or its browser no longer holds; unavailable means that no usable reply came.
void BrowserBridgeCoordinator::activate(const BrowserBridgeSelection& selection, bool requireWindow,
                                        std::function<void(BrowserBridgeActivation)> completion) {
  using A = BrowserBridgeActivation;
  if (!state_.resolve(selection)) return completion(A::stale);
  auto it = sessions_.find(selection.connection);
  if (it == sessions_.end()) return completion(A::stale);
  auto channel = it->second;
  if (!ProcessIdentityResolver::isCurrent(kernel_, channel->browser.identity)) return completion(A::stale);
  if (requireWindow && !state_.hasCompleteWindows(selection)) return completion(A::stale);
  Json request = {{"type", "activate-tab"},
                  {"id", Uuid::random().text()},
                  {"snapshot", selection.snapshot},
                  {"tabId", selection.tabID}};
  if (requireWindow) request["requireWindow"] = true;
  std::weak_ptr<BrowserBridgeCoordinator> weakSelf = weak_from_this();
  std::weak_ptr<BrowserBridgeChannel> weakChannel = channel;
  channel->request(std::move(request), [weakSelf, weakChannel, selection, completion](std::optional<Json> reply) {
    auto self = weakSelf.lock();
    auto channel = weakChannel.lock();
    if (!self || !channel || !self->registered(selection.connection, channel)) return completion(A::stale);
    // A refresh may have replaced the snapshot while the request was under way, so the selection
    // is resolved a second time.
    if (!self->state_.resolve(selection)) return completion(A::stale);
    const Json* result = reply ? json::readObject(*reply, "result") : nullptr;
    if (!result) return completion(A::unavailable);
    auto id = integer(result->contains("id") ? &(*result)["id"] : nullptr);
    const Json* focused = result->contains("focused") ? &(*result)["focused"] : nullptr;
    if (id != selection.tabID || !isBoolean(focused)) return completion(A::unavailable);
    completion(focused->get<bool>() ? A::focused : A::unconfirmed);
  });
}

// Tabs that are active, and Safari's, are refused without asking the host. The tab is copied into
// the callback so that the reply can be held against the state it was requested for.
void BrowserBridgeCoordinator::preview(const BrowserBridgeSelection& selection,
                                       std::function<void(std::optional<BrowserCapturedPreview>)> completion) {
  auto tab = state_.resolve(selection);
  if (!tab || tab->active) return completion(std::nullopt);
  auto it = sessions_.find(selection.connection);
  if (it == sessions_.end()) return completion(std::nullopt);
  auto channel = it->second;
  auto family = BrowserFamilies::forBundle(channel->browser.bundleID);
  if (!family || *family == BrowserFamily::safari) return completion(std::nullopt);
  if (!ProcessIdentityResolver::isCurrent(kernel_, channel->browser.identity)) return completion(std::nullopt);
  Json request = {{"type", "preview-tab"},
                  {"id", Uuid::random().text()},
                  {"snapshot", selection.snapshot},
                  {"tabId", selection.tabID}};
  std::weak_ptr<BrowserBridgeCoordinator> weakSelf = weak_from_this();
  std::weak_ptr<BrowserBridgeChannel> weakChannel = channel;
  channel->request(std::move(request), [weakSelf, weakChannel, selection, kept = *tab, family = *family,
                                        completion](std::optional<Json> reply) {
    auto self = weakSelf.lock();
    auto channel = weakChannel.lock();
    if (!self || !channel || !self->registered(selection.connection, channel)) return completion(std::nullopt);
    auto now = self->state_.resolve(selection);
    // A tab that changed while the picture was being made would be shown with an image of its
    // earlier content.
    if (!now || !(*now == kept)) return completion(std::nullopt);
    const Json* result = reply ? json::readObject(*reply, "result") : nullptr;
    if (!result) return completion(std::nullopt);
    if (integer(result->contains("id") ? &(*result)["id"] : nullptr) != selection.tabID)
      return completion(std::nullopt);
    auto image = json::readString(*result, "image");
    auto source = json::readString(*result, "source");
    if (!image || !source || (*source != "live" && *source != "recent")) return completion(std::nullopt);
    bool live = *source == "live";
    // Firefox must answer "live" and the other families "recent"; a "recent" image from Firefox,
    // for example, is refused.
    if (live != (family == BrowserFamily::firefox)) return completion(std::nullopt);
    auto age = integer(result->contains("ageMs") ? &(*result)["ageMs"] : nullptr);
    // 120,000 ms, two minutes, is the oldest image still taken, and a live one must state an age
    // of exactly 0. Negative ages were already refused by integer().
    if (!age || *age > 120'000 || (live && *age != 0)) return completion(std::nullopt);
    auto decoded = BrowserTabThumbnail::decode(*image);
    if (!decoded) return completion(std::nullopt);
    completion(BrowserCapturedPreview{
        std::move(*decoded), live ? BrowserCapturedPreview::Source::live : BrowserCapturedPreview::Source::recent,
        *age});
  });
}

// Accepts whole numbers from 0 to 2^53 - 1, the range in which a double holds each integer
// exactly. So 5 and 5.0 both give 5, while 5.5, -1 and true give none.
std::optional<int64_t> BrowserBridgeCoordinator::integer(const Json* value) {
  if (!value || !value->is_number() || value->is_boolean()) return std::nullopt;
  // Tested first because is_number_integer() is true for unsigned values too.
  if (value->is_number_unsigned()) {
    auto n = value->get<uint64_t>();
    if (n > 9'007'199'254'740'991ull) return std::nullopt;
    return static_cast<int64_t>(n);
  }
  if (value->is_number_integer()) {
    auto n = value->get<int64_t>();
    if (n < 0 || n > 9'007'199'254'740'991ll) return std::nullopt;
    return n;
  }
  double d = value->get<double>();
  // The range is checked before the cast, since converting a double that does not fit into int64_t
  // is undefined.
  if (!std::isfinite(d) || d < 0 || d > 9'007'199'254'740'991.0 || std::floor(d) != d) return std::nullopt;
  return static_cast<int64_t>(d);
}

// All or nothing: one malformed entry rejects the whole list, and refresh() then clears the
// connection's tabs. More than 10,000 entries are refused before any is read.
std::optional<std::vector<BrowserBridgeTab>> BrowserBridgeCoordinator::tabs(const Json& array) {
  if (!array.is_array() || array.size() > 10'000) return std::nullopt;
  std::vector<BrowserBridgeTab> out;
  out.reserve(array.size());
  for (const auto& element : array) {
    if (!element.is_object()) return std::nullopt;
    auto member = [&element](const char* key) -> const Json* {
      auto it = element.find(key);
      return it == element.end() ? nullptr : &*it;
    };
    auto id = integer(member("id"));
    auto window = integer(member("windowId"));
    auto title = json::readString(element, "title");
    auto url = json::readString(element, "url");
    const Json* active = member("active");
    if (!id || !window || !title || !url || !isBoolean(active)) return std::nullopt;
    BrowserBridgeTab tab{*id, *window, *title, *url, active->get<bool>(), std::nullopt};
    // Bounds may be absent, but if present they must be four finite numbers within a million
    // either way, the last two above zero. [-1920, 25, 1280, 800] passes; [0, 25, 0, 800] rejects
    // the list.
    if (const Json* bounds = member("bounds")) {
      if (!bounds->is_array() || bounds->size() != 4) return std::nullopt;
      std::array<double, 4> values{};
      for (size_t i = 0; i < 4; ++i) {
        const Json& v = (*bounds)[i];
        if (!v.is_number() || v.is_boolean()) return std::nullopt;
        double d = v.get<double>();
        if (!std::isfinite(d) || std::fabs(d) > 1'000'000) return std::nullopt;
        values[i] = d;
      }
      if (values[2] <= 0 || values[3] <= 0) return std::nullopt;
      tab.bounds = values;
    }
    out.push_back(std::move(tab));
  }
  return out;
}

}  // namespace velkor
