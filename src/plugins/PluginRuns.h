#pragma once
// Running a plugin action for the selected switcher row: the script runs once
// in the runner (mode "run", off the main thread) with the row's description,
// and the records of its reply are handed, in order, to their handlers: window
// actions through the same window actions, activation and desktop moves as a
// key press, "reveal" in the file manager, links, text prompts and script
// actions. A reply is acted on only while its plugin is still bound with the
// same file and script and switched on; records tied to the selection also
// need the same session and row. Main thread, except the runner, the reveal's
// check and the script queue.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "foundation/Executors.h"
#include "foundation/Json.h"
#include "foundation/Result.h"
#include "foundation/SerialQueue.h"
#include "foundation/Uuid.h"
#include "foundation/WebAddress.h"
#include "model/WindowEnumerationGate.h"
#include "model/WindowItem.h"
#include "plugins/FinderReveal.h"
#include "plugins/PluginAppleScript.h"
#include "plugins/PluginBindings.h"
#include "plugins/PluginHostClient.h"

namespace velkor {

class ActivationController;
class PluginController;
class SpaceMoves;
class Switcher;
class WindowActions;

namespace PluginRunTexts {
inline constexpr const char* failed = "Plugin action failed";
inline constexpr const char* invalidResponse = "Invalid plugin response.";
inline constexpr const char* stale = "The selected window changed before the plugin finished.";
inline constexpr const char* applicationGone = "The selected application is no longer available.";
inline constexpr const char* otherDesktop = "Open the window's desktop before revealing its document.";
inline constexpr const char* noDocument = "This window does not expose a local document.";
inline constexpr const char* windowGone = "The selected window is no longer available.";
inline constexpr const char* applicationMissing = "The application could not be found.";
inline constexpr const char* fileGone = "The file is no longer available.";
inline constexpr const char* linkFailed = "Couldn\u2019t open the plugin link.";
inline constexpr const char* appUnavailable = "The plugin\u2019s requested app is not available.";
inline constexpr const char* linkFailedInApp = "Couldn\u2019t open the plugin link in the requested app.";
inline constexpr const char* promptFailed = "Couldn\u2019t open the plugin link. Check the text and URL.";
inline constexpr const char* openIn = "Open in ";
inline constexpr const char* scriptTimedOut = "AppleScript plugin timed out.";
inline constexpr const char* scriptFailed = "AppleScript plugin failed. Check the script.";
inline constexpr const char* scriptUnavailable = "AppleScript plugins can\u2019t run on Linux.";
}  // namespace PluginRunTexts

// What a run reaches beyond the controllers; each may be left empty.
struct PluginRunPeers {
  // Ends any open session and orders the panel out at once.
  std::function<void()> closeSwitcher;
  // Lists and activates the tabs of the selected row's browser.
  std::function<void()> chooseBrowserTab;
  // The file manager shows the file or folder; false when nothing could.
  std::function<bool(const std::string& path)> revealFile;
  // Opens the address with the default handler, or with the application of
  // the desktop entry (or program) at `application`; false when it could not.
  std::function<bool(const std::string& url, const std::optional<std::string>& application)> openURL;
  // Modal, on the switcher's display: the typed text; none when cancelled.
  std::function<std::optional<std::string>(const std::string& title, const std::string& informative)> textPrompt;
  // Modal alert on the switcher's display.
  std::function<void(const std::string& message, const std::string& informative)> alert;
};

struct PluginRunPlatform {
  FinderRevealPlatform desktop;
  std::string pluginHost;
  // The script tool; none on this platform.
  std::optional<std::string> scriptTool;
};

class PluginRuns final : public std::enable_shared_from_this<PluginRuns> {
  struct Passkey {};

 public:
  static constexpr double runTimeLimit = 1.5;
  // One exchange with the runner: (executable, script, selection).
  using Invoker = std::function<Result<Json, PluginHostFailure>(const std::string& executable,
                                                                const std::string& script, const Json& selection)>;

  static std::shared_ptr<PluginRuns> create(PluginRunPlatform platform, Executors executors, PluginRunPeers peers,
                                            Invoker invoker = {});
  PluginRuns(Passkey, PluginRunPlatform platform, Executors executors, PluginRunPeers peers, Invoker invoker);

  struct Controllers {
    std::weak_ptr<Switcher> switcher;
    std::weak_ptr<PluginController> plugins;
    std::weak_ptr<ActivationController> activation;
    std::weak_ptr<WindowActions> windowActions;
    std::weak_ptr<SpaceMoves> spaceMoves;
  };
  void attach(Controllers controllers) { c_ = std::move(controllers); }

  // The letter's session was closed already; returns at once.
  void runPlugin(const BoundPluginAction& binding);

  // The handlers of the records, also reachable on their own.
  void openPluginURL(const WebAddress& url, const std::string& bundle);
  // Counts runs whose reply was handled or dropped; tests wait on it.
  int finishedRuns = 0;

 private:
  struct Run;
  struct Reveal;

  void replyArrived(const std::shared_ptr<Run>& run, Result<Json, PluginHostFailure> reply);
  bool selectionIsCurrent(const Run& run) const;
  bool stillBound(const BoundPluginAction& binding) const;
  bool rowRunning(const WindowItem& row) const;
  void windowAction(const Run& run, const std::string& name);
  void revealInFinder(const WindowItem& row, const BoundPluginAction& binding, const Uuid& session);
  void revealFinished(const std::shared_ptr<Reveal>& reveal, FinderRevealResolution resolution);
  void promptURL(const Run& run, const std::string& title, const std::string& address, const std::string& parameter,
                 const std::string& bundle);
  bool promptMayAsk(const Run& run) const;
  void runPluginAppleScript(const std::string& source, const BoundPluginAction& binding, const Uuid& session);
  void failureAlert(const BoundPluginAction& binding, const std::string& message);
  void toast(const std::string& text) const;

  PluginRunPlatform platform_;
  Executors executors_;
  PluginRunPeers peers_;
  Invoker invoker_;
  Controllers c_;
  std::shared_ptr<SerialQueue> scriptQueue_;
};

}  // namespace velkor
