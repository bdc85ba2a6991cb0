/*
 * Runs the host from start to exit status. runHost picks the pairing from the arguments, completes
 * a proof exchange with the extension over the native stream, and only then enters bridge mode or
 * the tab picker. The pairing secret feeds both the session and the mode that follows. Failures
 * travel as exceptions to runBrowserHost, which turns them into one message and status 1.
 */
#include "browser_host/BrowserHostProgram.h"

#include <signal.h>
#include <unistd.h>

#include <filesystem>

#include "bridge/BrowserBridgeLauncher.h"
#include "bridge/FirefoxExtensionOrigin.h"
#include "browser_host/BrowserBridgeRelay.h"
#include "browser_host/BrowserHostConfiguration.h"
#include "browser_host/BrowserNativeFrames.h"
#include "browser_host/BrowserNativeSession.h"
#include "browser_host/HostError.h"
#include "foundation/Files.h"
#include "model/ProcessIdentityResolver.h"
#include "platform/linux/ProcKernelProcessInfo.h"
#include "platform/linux/SimulatedRun.h"
#include "platform/linux/XdgPaths.h"

namespace velkor {
namespace {

// The application's "displayID" choice, read from its own settings file.
std::optional<std::string> preferredDisplay() {
  const std::string path = XdgPaths::fromEnvironment().configHome + "/Swivane/local.swivane.app.json";
  // Allows up to 4 MiB, and the mask 022 covers write permission for group and others. An
  // unreadable or malformed file only means that no display is preferred; it does not stop the
  // host.
  auto text = FileSystem::readFile(path, 4 * 1024 * 1024,
                                   FileSystem::OpenChecks{FileSystem::FileType::regular, ::getuid(), 022});
  if (!text) return std::nullopt;
  auto parsed = json::parseStrict(*text);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  return json::readString(*parsed, "displayID");
}

void runHost(const BrowserHostOptions& options) {
  ::signal(SIGPIPE, SIG_IGN);
  const auto& args = options.arguments;
  // args[1] is read below, so it has to exist.
  if (args.size() < 2) hostFail(HostError::invalidConfiguration, "no arguments");
  // The bundle is found from the running executable, never from an argument
  // the browser chose.
  BrowserBridgePaths paths = BrowserBridgePaths::fromEnvironment();
  if (paths.programFolder.empty()) hostFail(HostError::invalidConfiguration, "own executable unknown");
  // Pointed at a simulated run, the host looks for its record, never the instance's.
  if (auto run = SimulatedRun::fromEnvironment()) {
    if (!SimulatedRun::validName(*run)) hostFail(HostError::invalidConfiguration, SimulatedRun::variable);
    paths.simulatedRun = *run;
  }
  // rfind with position 0 is a prefix test. Whatever lacks the prefix is treated as a Firefox
  // start, where anything but the exact expected arguments is refused.
  const bool chromium = args[1].rfind("chrome-extension://", 0) == 0;
  HostPairing pairing = chromium ? BrowserHostConfiguration::configuration(paths, args[1])
                                 : BrowserHostConfiguration::firefoxConfiguration(paths, args);
  auto session = BrowserNativeSession::make(pairing.secret);
  if (!session) hostFail(HostError::invalidConfiguration, "secret");

  BrowserNativeStream stream(options.input, options.output);
  const Json hello = stream.receive();
  std::string mode = "picker";
  // A missing or non-string mode leaves "picker"; any other string than the two known ones ends
  // the run. The mode comes from a message not yet authenticated, so it is acted on only after the
  // proofs below.
  if (auto given = hello.find("mode"); given != hello.end() && given->is_string()) mode = given->get<std::string>();
  if (mode != "picker" && mode != "bridge") hostFail(HostError::invalidMessage, "mode");
  // The order is fixed: the hello yields the host's proof, which is sent, and the extension's next
  // message must complete the authentication.
  auto step = session->receive(hello);
  if (step.kind != BrowserNativeHandshake::Kind::send) hostFail(HostError::invalidMessage, "hello");
  stream.send({{"type", "host-proof"}, {"proof", step.proof}});
  if (session->receive(stream.receive()).kind != BrowserNativeHandshake::Kind::authenticated) {
    hostFail(HostError::invalidMessage, "extension proof");
  }

  // Both lambdas refer to the stream in this frame, which outlives their use because the modes run
  // inside runHost.
  auto send = [&stream](const Json& object) { stream.send(object); };
  auto receive = [&stream] { return stream.receive(10.0); };
  if (mode == "bridge") {
    ProcKernelProcessInfo kernel;
    auto server = ProcessIdentityResolver::canonicalExecutable(kernel, paths.programFolder + "/Swivane");
    if (!server) hostFail(HostError::invalidConfiguration, "application not beside the host");
    // Does not return: bridge mode ends by throwing, even when the browser simply closes the port.
    // What follows is therefore picker mode only.
    runBrowserBridge(paths, *server, pairing, kernel, send, receive, options.input);
  }
  std::unique_ptr<BrowserHostInterface> interface;
  // Stands in for the user interface and builds the real one at the first call, so an exchange
  // that fails earlier creates none. The object is kept in the variable outside and reused by
  // later calls.
  struct Lazy final : BrowserHostInterface {
    const BrowserHostOptions& options;
    std::unique_ptr<BrowserHostInterface>& made;
    Lazy(const BrowserHostOptions& o, std::unique_ptr<BrowserHostInterface>& m) : options(o), made(m) {}
    BrowserHostInterface& real() {
      if (!made && options.makeInterface) made = options.makeInterface();
      // Covers both a missing factory and one that returned null.
      if (!made) hostFail(HostError::invalidConfiguration, "no user interface");
      return *made;
    }
    void becomeAccessory() override { real().becomeAccessory(); }
    std::optional<int64_t> pickTab(const std::vector<BrowserBridgeTab>& tabs,
                                   const std::optional<std::string>& display) override {
      return real().pickTab(tabs, display);
    }
    void alert(const std::string& title, const std::string& text) override { real().alert(title, text); }
  } lazy(options, interface);
  BrowserPickerExchangeIO io{send, receive, &lazy, preferredDisplay(),
                             paths.dataFolder + "/" + std::string(FirefoxExtensionOrigin::fileName)};
  runPickerExchange(pairing.secret, pairing.firefox, io);
}

}  // namespace

// Returns 0 only when runHost comes back normally, which takes a finished picker exchange; a
// bridge run ends with 1.
int runBrowserHost(const BrowserHostOptions& options) {
  try {
    runHost(options);
    return 0;
  } catch (const HostFailure&) {
  } catch (const BrowserNativeProtocolFailure&) {
  } catch (const std::exception&) {
    // Every failure ends the same way; the extension only sees its port close.
  }
  std::string said = browserHostFailureLine;
  // With only the program path in the arguments, the hint for a person at a shell follows the
  // general line.
  if (options.arguments.size() < 2) said += browserHostByHandLine;
  // With standard error gone as well, nothing is left to tell.
  (void)FileSystem::writeAll(STDERR_FILENO, said);
  return 1;
}

}  // namespace velkor
