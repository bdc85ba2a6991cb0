#pragma once
// The application's side of the window commands: the service follows the
// "command-line" feature (started when it is on, stopped and every token and
// pending listing forgotten when it goes off, started afresh with a growing
// pause when a running service ends by itself), and every request is checked
// on the main thread and routed to a listing, a next page or a focus.
// Main thread only, except the listing's and the verification's background work,
// which gets copies of what it needs.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/Json.h"
#include "foundation/TimerId.h"
#include "foundation/Uuid.h"
#include "model/RememberedWindow.h"
#include "model/WindowItem.h"
#include "platform/Accessibility.h"
#include "platform/KernelProcessInfo.h"
#include "platform/SpacesSource.h"
#include "platform/ScreenWindowSnapshot.h"
#include "spaces/DesktopSpaces.h"
#include "platform/WindowServer.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/Workspace.h"
#include "window_commands/WindowCommandProtocol.h"
#include "window_commands/WindowCommandServer.h"
#include "window_commands/WindowCommandStores.h"

namespace velkor {

class Switcher;
class ActivationController;
class SpaceServices;

struct WindowCommandListMetadata {
  std::set<std::string> excluded;
  std::vector<std::string> titles;
  bool accessory = false;
  int64_t unavailable = 0;
  bool truncated = false;
};

struct WindowCommandsPlatform {
  Workspace& workspace;
  Accessibility& accessibility;
  const WindowServer& windowServer;
  const KernelProcessInfo& kernel;
  std::shared_ptr<const SpacesSource> spaces;  // null: no Space data
  int32_t ownPID = 0;
  // The window cache's remembered windows by process (may be empty).
  std::function<std::map<int32_t, std::vector<RememberedWindow>>()> rememberedWindows;
  // One line for standard error (may be empty).
  std::function<void(const std::string&)> writeError;
};

struct WindowCommandsPlaces {
  std::string clientProgram;  // velkorctl beside the application's executable
  // ".../Swivane/WindowCommands/display-<display>"; removed when the service
  // stops and leaves it empty.
  std::string locatorDirectory;
  std::string socketRoot = "/tmp";  // the session's runtime folder where it has one
};

// The activation the focus goes through; absent where the desktop has none.
struct WindowCommandsActivation {
  std::shared_ptr<ActivationController> activation;
  SpaceServices* coldSpaces = nullptr;
};

class WindowCommands : public std::enable_shared_from_this<WindowCommands> {
  struct Passkey {};

 public:
  static constexpr const char* feature = "command-line";
  static constexpr const char* unavailableText = "Command-line interface unavailable.";
  static constexpr size_t registryCapacity = 10'000;
  static constexpr double lifetime = 60.0;
  static constexpr size_t maxPending = 4;
  static constexpr size_t maxRows = 10'000;
  static constexpr double expiryDelay = 61.0;
  static constexpr double watchdogDelay = 7.0;
  // Restarts after the service ended by itself wait this long, doubling up to the cap.
  static constexpr double firstRestartDelay = 0.5;
  static constexpr double maxRestartDelay = 30.0;

  using Reply = WindowCommandServer::ReplyFunction;
  using Rows = std::vector<WindowItem>;

  static std::shared_ptr<WindowCommands> create(WindowCommandsPlatform platform, Executors executors,
                                                std::weak_ptr<Switcher> switcher, WindowCommandsActivation activation,
                                                WindowCommandsPlaces places);
  WindowCommands(Passkey, WindowCommandsPlatform platform, Executors executors, std::weak_ptr<Switcher> switcher,
                 WindowCommandsActivation activation, WindowCommandsPlaces places);
  ~WindowCommands();

  // Brings the service in line with the feature switch.
  void configure();
  // Creates and starts the service unless one exists; the error text otherwise.
  Result<void, std::string> start();
  // Quitting: the service stops for good.
  void shutDown();
  // Decodes and routes one request; answers once, now or later.
  void handle(const Json& object, const WindowCommandGateRef& gate, Reply reply);

  const std::shared_ptr<WindowCommandServer>& server() const { return server_; }
  const std::optional<std::string>& error() const { return error_; }
  size_t liveTokens() const { return registry_.size(); }

 private:
  struct AppResult {
    Rows rows;
    int64_t unavailable = 0;
    bool truncated = false;
  };
  struct Lease;

  std::shared_ptr<Switcher> switcher() const { return switcher_.lock(); }
  bool featureOn() const;
  bool quitting() const;
  double now() const;
  bool filtersMatch(const WindowCommandListMetadata& metadata) const;
  void serviceEnded(const std::weak_ptr<WindowCommandServer>& ended);
  // Stops the running service at once; its record and the then empty locator
  // folder go with it.
  void stopService();

  void startListing(const WindowCommandGateRef& gate, Reply reply);
  AppResult listApplication(const RunningApplicationRef& app, const WindowCommandListMetadata& filters,
                            const std::map<int32_t, std::vector<RememberedWindow>>& remembered,
                            const std::optional<std::vector<ScreenWindowSnapshot>>& snapshot,
                            const std::optional<SpaceIdSet>& switchable, const WindowCommandGateRef& gate) const;
  void finishListing(std::vector<AppResult> results, WindowCommandListMetadata metadata,
                     const WindowCommandGateRef& gate, const Reply& reply);
  void nextPage(const Uuid& cursor, const Reply& reply);
  void replyPage(const WindowCommandPages<WindowItem, WindowCommandListMetadata>::Page& page, const Reply& reply);

  void startFocus(const Uuid& token, const WindowCommandGateRef& gate, Reply reply);
  bool verify(const WindowItem& row, const std::vector<std::string>& titles) const;
  void launchFocus(const WindowItem& row, const std::vector<std::string>& titles, const RunningApplicationRef& front,
                   bool verified, const WindowCommandGateRef& gate, Reply reply);
  bool rowProcessValid(const WindowItem& row) const;
  Uuid activationGeneration() const;

  WindowCommandsPlatform platform_;
  Executors executors_;
  std::weak_ptr<Switcher> switcher_;
  WindowCommandsActivation activation_;
  WindowCommandsPlaces places_;
  // The peers are real processes even on the simulated desktop.
  ProcKernelProcessInfo kernel_;
  std::shared_ptr<WindowCommandServer> server_;
  std::optional<std::string> error_;
  WindowCommandRegistry<WindowItem> registry_{registryCapacity, lifetime};
  WindowCommandPages<WindowItem, WindowCommandListMetadata> pages_{WindowCommandProtocol::pageSize, maxPending,
                                                                   lifetime};
  std::optional<TimerId> expiryTimer_;
  std::optional<TimerId> restartTimer_;
  double restartDelay_ = firstRestartDelay;
  bool shutDown_ = false;
};

// The locator folder with mode 0700: made when missing (with any missing
// folders above it, each 0700 whatever the umask); an existing one of ours
// with wider permissions is narrowed; anything else is an error text.
Result<void, std::string> prepareWindowCommandFolder(const std::string& folder);

}  // namespace velkor
