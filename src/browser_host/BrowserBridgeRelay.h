#pragma once
// Bridge mode: the host joins the application's bridge socket and the
// extension's native port, and relays the application's tab requests one at a
// time. Requests may only name the last list the extension delivered; replies
// are checked member by member before they are passed on.
#include <functional>
#include <optional>
#include <set>
#include <string>

#include "bridge/BrowserBridgeLauncher.h"
#include "browser_host/BrowserHostConfiguration.h"
#include "foundation/Json.h"
#include "platform/KernelProcessInfo.h"

namespace velkor {

class BrowserBridgeRelay {
 public:
  using Send = std::function<void(const Json&)>;
  using Receive = std::function<Json()>;
  BrowserBridgeRelay(Send toExtension, Receive fromExtension)
      : send_(std::move(toExtension)), receive_(std::move(fromExtension)) {}

  // The message for the application; throws HostFailure when either side
  // breaks the protocol.
  Json handle(const Json& request);

  static constexpr size_t requestLimit = 4096;
  static constexpr double idleLimit = 86400.0;
  static constexpr double socketTimeout = 5.0;
  static constexpr size_t maxImageText = 245760;
  static constexpr size_t maxImageBytes = 184320;

 private:
  Json list(const std::string& id);
  Json preview(const Json& request, const std::string& id);
  Json activate(const Json& request, const std::string& id);
  int64_t listedTab(const Json& request);
  static bool errorReply(const Json& reply, const std::string& id);

  Send send_;
  Receive receive_;
  std::optional<std::string> snapshot_;
  std::set<int64_t> tabs_;
  std::set<int64_t> windowed_;
  bool completeWindows_ = false;
};

// The checked connection to the live application: locator record, socket,
// peer, handshake. Returns the descriptor (the caller closes it); throws.
int connectToApplication(const BrowserBridgePaths& paths, const std::string& expectedServer, const HostPairing& pairing,
                         const KernelProcessInfo& kernel);

// Sends "bridge-ready", then relays until something ends the run (always by
// throwing). While it waits for the application it also watches the
// extension's input for hang-up, so a closed port frees the connection at once.
[[noreturn]] void runBrowserBridge(const BrowserBridgePaths& paths, const std::string& expectedServer,
                                   const HostPairing& pairing, const KernelProcessInfo& kernel,
                                   BrowserBridgeRelay::Send send, BrowserBridgeRelay::Receive receive,
                                   int extensionInput);

}  // namespace velkor
