#pragma once
// The application's browser-bridge server: a private socket folder, the
// listener, the published locator record, an accept loop that checks every
// peer (same user, the bundle's browser host, exactly one running browser
// among its ancestors) and runs the handshake, and one channel per accepted
// browser host. Sessions, tab state and callbacks belong to the main thread.
#include <array>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "bridge/BrowserBridgeState.h"
#include "bridge/BrowserBridgeWire.h"
#include "bridge/BrowserTabThumbnail.h"
#include "foundation/Json.h"
#include "foundation/MainLoop.h"
#include "foundation/ThreadSerialQueue.h"
#include "foundation/UniqueFd.h"
#include "model/ProcessIdentity.h"
#include "platform/KernelProcessInfo.h"

namespace velkor {

struct BrowserBridgePairing {
  std::string identifier;
  std::vector<uint8_t> secret;
  std::set<std::string> allowedBundles;
};

struct BrowserBridgeBrowserProcess {
  ProcessIdentity identity;
  std::string bundleID;
  std::string appName;
  friend bool operator==(const BrowserBridgeBrowserProcess&, const BrowserBridgeBrowserProcess&) = default;
};

using BrowserBridgeStartError = std::variant<BrowserBridgeLocatorError, BrowserBridgeWireError>;
std::string toString(const BrowserBridgeStartError& error);

namespace BrowserBridgePeerValidation {
// The parent of that very process (same owner and start time); none otherwise.
std::optional<int32_t> systemParent(const KernelProcessInfo& kernel, const ProcessIdentity& identity);
}  // namespace BrowserBridgePeerValidation

enum class BrowserBridgeActivation { focused, unconfirmed, stale, unavailable };

// The main loop as the bridge's threads reach it. Background threads may
// outlive the loop's owner; once detached, posts are dropped and synchronous
// calls fail, instead of reaching a loop that is gone.
class BrowserBridgeMainThread {
 public:
  explicit BrowserBridgeMainThread(MainLoop& loop) : loop_(&loop) {}
  bool post(std::function<void()> task);
  // Runs on the main thread and waits; none when the loop is gone.
  std::optional<std::vector<BrowserBridgeBrowserProcess>> call(
      std::function<std::vector<BrowserBridgeBrowserProcess>()> task);
  void detach();

 private:
  std::mutex mutex_;
  MainLoop* loop_;
};

class BrowserBridgeChannel : public std::enable_shared_from_this<BrowserBridgeChannel> {
 public:
  using Completion = std::function<void(std::optional<Json>)>;
  BrowserBridgeChannel(BrowserBridgeConnection connection, BrowserBridgeBrowserProcess browser, int fd,
                       std::shared_ptr<BrowserBridgeMainThread> main, const KernelProcessInfo& kernel,
                       std::function<void(const Uuid&)> onClose);
  ~BrowserBridgeChannel();

  // One request at a time on the channel's queue; the completion runs once on
  // the main thread, with the reply for "result" and none otherwise.
  void request(Json request, Completion completion);
  // Tells onClose, on the main thread, as soon as the host hangs up (it does
  // when its browser quits), not only at the next request: the browser's tabs
  // must not stay listed meanwhile. The watch ends with stop().
  void watchHangUp();
  void stop();

  const BrowserBridgeConnection connection;
  const BrowserBridgeBrowserProcess browser;
  bool refreshPending = false;  // main thread

 private:
  void fail(Completion completion);

  int fd_;
  std::shared_ptr<BrowserBridgeMainThread> main_;
  const KernelProcessInfo& kernel_;
  std::function<void(const Uuid&)> onClose_;
  std::mutex lock_;
  bool closed_ = false;
  std::unique_ptr<ThreadSerialQueue> queue_;
};

class BrowserBridgeCoordinator : public std::enable_shared_from_this<BrowserBridgeCoordinator> {
 public:
  using BrowserProvider = std::function<std::vector<BrowserBridgeBrowserProcess>()>;

  static constexpr double acceptTimeout = 0.5;
  static constexpr int maxHandshakes = 8;
  static constexpr int maxAncestors = 16;
  static constexpr double handshakeTimeout = 5.0;
  static constexpr size_t handshakeFrame = 4096;

  // Listening and published, accepting nothing until start(). Main thread.
  static Result<std::shared_ptr<BrowserBridgeCoordinator>, BrowserBridgeStartError> make(
      const std::string& locatorDirectory, const std::string& socketRoot, const std::string& helperPath,
      const std::vector<BrowserBridgePairing>& pairings, BrowserProvider browserProvider, MainLoop& loop,
      const KernelProcessInfo& kernel);
  ~BrowserBridgeCoordinator();

  void start();
  void stop();
  // Before the main loop goes away: later posts from the bridge's threads are
  // dropped. Waits (bounded) for the accept loop to release the socket.
  void detachFromLoop();

  void refresh();
  void activate(const BrowserBridgeSelection& selection, bool requireWindow,
                std::function<void(BrowserBridgeActivation)> completion);
  void preview(const BrowserBridgeSelection& selection,
               std::function<void(std::optional<BrowserCapturedPreview>)> completion);

  static std::optional<std::vector<BrowserBridgeTab>> tabs(const Json& array);
  static std::optional<int64_t> integer(const Json* value);

  const BrowserBridgeState& state() const { return state_; }
  const std::map<Uuid, std::shared_ptr<BrowserBridgeChannel>>& sessions() const { return sessions_; }
  const std::string& socketPath() const { return socketPath_; }
  const std::string& socketDirectory() const { return socketDirectory_; }

  std::function<void()> onChange, onConnect, onStop, onShutdown;
  // A failure of the bridge itself, as a line for the error output.
  std::function<void(const std::string&)> onError;

 private:
  BrowserBridgeCoordinator(MainLoop& loop, const KernelProcessInfo& kernel)
      : main_(std::make_shared<BrowserBridgeMainThread>(loop)), kernel_(kernel) {}
  void acceptLoop();
  void shutdownListener();
  // The record, the socket file and its folder; under cleanupLock_.
  void removeFiles();
  void finishShutdown();
  void acceptConnection(int fd, BrowserBridgePeer peer);
  void registerConnection(int fd, const BrowserBridgeBrowserProcess& browser);
  void remove(const Uuid& id);
  bool isRunning();
  std::optional<BrowserBridgeBrowserProcess> browserOf(const ProcessIdentity& host,
                                                       const std::vector<BrowserBridgeBrowserProcess>& browsers,
                                                       std::vector<ProcessIdentity>& chain);
  bool handshake(int fd, const BrowserBridgeBrowserProcess& browser);
  std::shared_ptr<BrowserBridgeChannel> registered(const Uuid& id,
                                                   const std::shared_ptr<BrowserBridgeChannel>& channel);

  std::shared_ptr<BrowserBridgeMainThread> main_;
  const KernelProcessInfo& kernel_;
  std::unique_ptr<BrowserBridgeLocalSocket> listener_;
  std::unique_ptr<BrowserBridgeLocator> locator_;
  std::string socketDirectory_;
  // Tells a later start's sweep that the folder is in use.
  UniqueFd folderHold_;
  // Serialises removing the record, the socket file and the folder.
  std::mutex cleanupLock_;
  std::string socketPath_;
  std::string helperExecutable_;
  std::map<std::string, std::vector<uint8_t>> keys_;
  std::map<std::string, std::set<std::string>> allowedBundles_;
  BrowserProvider browserProvider_;

  std::mutex lock_;
  std::condition_variable wake_;  // ends the accept loop's back-off early on stop()
  bool running_ = true;
  bool started_ = false;
  int handshakes_ = 0;
  bool loopEnded_ = false;

  std::map<Uuid, std::shared_ptr<BrowserBridgeChannel>> sessions_;
  BrowserBridgeState state_;
};

}  // namespace velkor
