#pragma once
// The application's local socket service for velkorctl: a private socket
// folder under the socket root, the bridge's Unix-domain listener, a locator
// record naming it, an accept loop on a thread of its own, and one thread per
// admitted client (at most 8). Only the bundle's own command-line tool of the
// same user is served: one request frame, handed to the handler on the main
// thread, then at most one answer within 8.0 seconds while the client is
// watched. A client beyond the eight is told the service is busy. Stopping
// wakes every thread of the service at once, so that no one waits for them.
// It knows nothing of windows.
#include <atomic>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "bridge/BrowserBridgeLocalSocket.h"
#include "bridge/BrowserBridgeLocator.h"
#include "foundation/Json.h"
#include "foundation/MainLoop.h"
#include "foundation/Result.h"
#include "foundation/UniqueFd.h"
#include "foundation/Uuid.h"
#include "model/ProcessIdentity.h"
#include "platform/KernelProcessInfo.h"
#include "window_commands/WindowCommandGate.h"

namespace velkor {

class WindowCommandServer : public std::enable_shared_from_this<WindowCommandServer> {
  struct Passkey {};

 public:
  static constexpr int maxClients = 8;
  static constexpr double acceptSlice = 0.5;
  static constexpr double requestReadTimeout = 2.0;
  static constexpr double replyWriteTimeout = 2.0;
  static constexpr double answerLimit = 8.0;
  static constexpr double waitSlice = 0.05;
  // The busy answer to a client beyond the eight goes into an empty socket buffer.
  static constexpr double busyWriteTimeout = 0.05;
  // Failed accepts in a row (50 ms apart) after which the listener counts as broken.
  static constexpr int maxAcceptFailures = 20;

  // The first call wins; any thread; harmless after the request ended.
  using ReplyFunction = std::function<void(const Json&)>;
  // Main thread: the request object, its gate and the reply function.
  using Handler = std::function<void(const Json&, const WindowCommandGateRef&, ReplyFunction)>;

  struct Places {
    std::string locatorDirectory;  // must exist and be private to the user
    std::string socketRoot;
    std::string clientProgram;  // the only program allowed to connect
  };

  // Listening and published, not yet accepting. `main` and `kernel` outlive the server.
  static Result<std::shared_ptr<WindowCommandServer>, BrowserBridgeLocatorError> create(
      const Places& places, Handler handler, MainLoop& main, const KernelProcessInfo& kernel);
  WindowCommandServer(Passkey, MainLoop& main, const KernelProcessInfo& kernel, Handler handler);
  // Stops, then waits for the accept loop and the client threads, which the
  // stop has woken.
  ~WindowCommandServer();
  WindowCommandServer(const WindowCommandServer&) = delete;
  WindowCommandServer& operator=(const WindowCommandServer&) = delete;

  // Launches the accept loop once; nothing after stop().
  void start();
  // Once; does not wait for the accept loop or the clients: their waits end
  // at once (the accept loop's wake, the clients' sockets shut down).
  void stop();
  bool running() const;

  // Main thread, once, after the accept loop ended. Set by the owner before start().
  std::function<void()> onShutdown;

  const std::string& socketPath() const { return socketPath_; }
  const std::string& socketDirectory() const { return socketDirectory_; }
  int activeClients() const;

  // Whether the peer is still there: nothing pending, or no readable data.
  // Further data or the end of its stream counts as gone.
  static bool clientStillConnected(int fd);

 private:
  class Reply;
  struct Client {
    std::thread thread;
    std::atomic<bool> done{false};
  };

  void acceptLoop();
  // Waits one accept slice for a connection or the stop's wake.
  Result<BrowserBridgeAccepted, BrowserBridgeWireError> acceptOne();
  void serve(int fd, BrowserBridgePeer peer);
  // Closes a client's socket and frees its slot.
  void finishClient(int fd);
  void cleanUp();
  void reapClients(bool all);

  MainLoop& main_;
  const KernelProcessInfo& kernel_;
  Handler handler_;
  std::unique_ptr<BrowserBridgeLocalSocket> listener_;
  std::unique_ptr<BrowserBridgeLocator> locator_;
  std::string socketDirectory_;
  // Tells a later start's sweep that the folder is in use.
  UniqueFd folderHold_;
  std::string socketPath_;
  std::string clientExecutable_;

  mutable std::mutex lock_;
  std::mutex cleanupLock_;
  bool running_ = true;
  bool started_ = false;
  int activeClients_ = 0;
  std::map<Uuid, WindowCommandGateRef> requestGates_;
  // The admitted clients' sockets, shut down by stop(); closed under `lock_`.
  std::set<int> clientSockets_;
  // Written by stop() to end the accept loop's wait.
  UniqueFd wakeRead_;
  UniqueFd wake_;

  std::thread acceptThread_;
  std::mutex clientsLock_;
  std::list<Client> clients_;
};

}  // namespace velkor
