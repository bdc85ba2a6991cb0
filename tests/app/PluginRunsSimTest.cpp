// Letters bound to plugins as the program wires them, on the simulated desktop
// and virtual time, with the real runner: the run's selection, the window
// actions of its reply on the row that was selected, a session reopened before
// the reply, refused replies, links, prompts, reveal and script actions.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "AppRigSupport.h"
#include "app/SwivanePluginRuns.h"
#include "bridge/FirefoxExtensionOrigin.h"
#include "model/ProcessIdentityResolver.h"
#include "plugins/PluginController.h"
#include "settings/UserDefaultsKeys.h"

namespace velkor::testing {
namespace {

namespace fs = std::filesystem;

// Each test builds a PluginRig from plugin scripts, types a bound letter in a switcher session,
// lets the run finish and then checks the simulated desktop, the toasts, the alerts and the
// prompts. The plugins are loaded by the real controller; a run then passes through the rig's
// invoker, which calls the real host or feeds in a canned reply. The runs' background work sits in
// a pool of its own that moves only when a test pumps it, so a test can change things between the
// key press and the reply. Dialogs, the tab picker and the browser bridge are answered by the rig,
// which notes what it was asked.
constexpr int64_t kM = 46;
constexpr int64_t kN = 45;

// The inspection reads the shortcut variable and a run calls run(). Both arguments are pasted
// between single quotes without escaping, so neither may contain a quote.
std::string windowActionPlugin(const std::string& letter, const std::string& action) {
  return "var shortcut = '" + letter + "';\nfunction run() { windowAction('" + action + "'); }\n";
}

using Files = std::map<std::string, std::string>;

// The running bridge as the tabs see it: a real tab state, activations noted.
class PluginRunTabBridge final : public BrowserTabBridge {
 public:
  explicit PluginRunTabBridge(MainLoop& loop) : loop_(loop) {}
  const BrowserBridgeState& tabState() const override { return state; }
  // The activation is noted at once, but the completion is posted, so the caller hears back after
  // this call has returned, as from a bridge that answers later.
  void activateTab(const BrowserBridgeSelection& selection, bool requireWindow,
                   std::function<void(BrowserBridgeActivation)> completion) override {
    activations.push_back({selection, requireWindow});
    loop_.post([completion] { completion(BrowserBridgeActivation::focused); });
  }
  void previewTab(const BrowserBridgeSelection&,
                  std::function<void(std::optional<BrowserCapturedPreview>)> completion) override {
    loop_.post([completion] { completion(std::nullopt); });
  }
  // Public so that a test can connect a browser and fill in its tabs; tabState() hands out this
  // same object.
  BrowserBridgeState state;
  std::vector<std::pair<BrowserBridgeSelection, bool>> activations;

 private:
  MainLoop& loop_;
};

// The order of construction matters: the scripts are written, the controller loads them, and the
// runs are then built on that controller. The callbacks capture the rig itself, so the runs and
// tabs must be gone before its members are.
class PluginRig : public AppRig {
 public:
  // `files`: name to script, the plugin folder's whole content.
  // `scriptTool`: a stand-in for the script tool this platform lacks.
  explicit PluginRig(const Files& files, std::set<std::string> features = {},
                     nlohmann::json scenario = twoDesktopScenario(),
                     std::optional<std::string> scriptTool = std::nullopt)
      : AppRig(scenario, std::move(features)) {
    // The pid keeps test processes apart and the counter keeps apart the rigs of one process,
    // since the table tests build a rig per case: the third rig of process 4711 uses
    // velkor-plugin-runs-4711-3.
    folder =
        fs::temp_directory_path() / ("velkor-plugin-runs-" + std::to_string(::getpid()) + "-" + std::to_string(++made));
    // A folder left by an earlier process with the same pid would add its scripts to this rig's
    // plugins.
    fs::remove_all(folder);
    // The modes are set explicitly below because create_directories follows the umask, which
    // differs between machines.
    fs::create_directories(folder / "Plugins");
    ::chmod(folder.c_str(), 0700);
    ::chmod((folder / "Plugins").c_str(), 0700);
    for (const auto& [name, text] : files) write(name, text);

    // A time limit a loaded test machine cannot reach (the limit is the host
    // client's own test).
    auto runner = [](const std::string& script) {
      return PluginHostClient::invoke(VELKOR_PLUGIN_HOST, "inspect", script, 30.0);
    };
    controller =
        PluginController::create(PluginPaths{(folder / "Plugins").string(), VELKOR_PLUGIN_HOST, "", ::getuid()},
                                 preferences, executors.executors(), runner);
    // The input host keeps this callback, so it holds the controller weakly. Once the controller
    // is gone, a letter simply has no plugin action.
    std::weak_ptr<PluginController> weak = controller;
    inputHost->setPluginActions([weak](char letter) -> std::optional<PluginAction> {
      auto p = weak.lock();
      return p ? p->pluginAction(letter) : std::nullopt;
    });
    // Loading goes through the executors; settling here means that the letters are bound before a
    // test's first key press.
    controller->loadPlugins();
    executors.settle();

    SwivanePluginRunParts parts =
        composed->composition->pluginRunParts(switcher, controller, VELKOR_PLUGIN_HOST, runExecutors());
    parts.platform.scriptTool = scriptTool;
    // The selection is noted before the reply is chosen, so it is recorded for canned replies too.
    // A canned reply goes through readReply with exit status 0 and is thereby checked by the
    // client's own reader, not handed over as if already accepted.
    parts.invoker = [this](const std::string& executable, const std::string& script,
                           const Json& selection) -> Result<Json, PluginHostFailure> {
      sentSelections.push_back(selection);
      if (cannedReply) return PluginHostClient::readReply(0, *cannedReply);
      return PluginHostClient::invoke(executable, "run", script, 30.0, selection);
    };
    PluginRunPeers answers;
    answers.alert = [this](const std::string& message, const std::string& informative) {
      alerts.push_back(message + " | " + informative);
    };
    // duringPrompt runs before the answer is returned, which lets a test change the program's
    // state while the dialog would still be open.
    answers.textPrompt = [this](const std::string& title,
                                const std::string& informative) -> std::optional<std::string> {
      prompts.push_back(title + " | " + informative);
      if (duringPrompt) duringPrompt();
      return promptAnswer;
    };
    answers.revealFile = [this](const std::string& path) { return desktop->revealInFileBrowser(path).ok(); };
    // The program's browser tabs, with a bridge only while `tabBridge` is set.
    tabs = std::make_shared<BrowserTabs>(
        BrowserTabsPlatform{workspace(), *desktop, *desktop, preferences, accessibility(), *desktop, platform->spaces},
        executors.executors(), nullptr, [this]() -> std::shared_ptr<BrowserTabBridge> { return tabBridge; });
    tabs->attach(switcher, activation, nullptr);
    parts.browserTabs = tabs;
    // All four paths lie in the rig's folder, so a pairing made by a test is found by the runs and
    // leaves the user's own browser setup alone.
    parts.browserPaths = BrowserBridgePaths{(folder / "data").string(), (folder / "home").string(),
                                            (folder / "bin").string(), (folder / "run").string()};
    // The modal picker is the one dialog the rig answers itself.
    BrowserTabs::ChooserPeers picker;
    // The answer is a position in the offered list, not a tab id. tabPick is unset by default,
    // which means nothing was picked.
    picker.picker = [this](const std::vector<BrowserBridgeTab>& choices) {
      offeredTabs.push_back(choices);
      return tabPick;
    };
    runs = makeSwivanePluginRuns(parts, answers, picker);
    // The composition now holds the runs as well, so the destructor has to reset both references
    // to release them.
    composed->composition->attachPluginRuns(runs);
  }
  ~PluginRig() {
    // The runs reach the rig's own pool: they go before it.
    composed->composition->pluginRuns.reset();
    runs.reset();
    tabs.reset();
    // Work the controller still has queued is settled after the stop and before the controller is
    // released.
    controller->stop();
    executors.settle();
    controller.reset();
    // With an error code, remove_all reports a failure there instead of throwing out of the
    // destructor.
    std::error_code ignored;
    fs::remove_all(folder, ignored);
  }

  void write(const std::string& name, const std::string& text) {
    const auto path = folder / "Plugins" / name;
    std::ofstream(path) << text;
    ::chmod(path.c_str(), 0600);
  }
  // Types the letter in an open session on the row of `window`, then lets
  // the run finish.
  void runOn(uint32_t window, int64_t code, const std::string& letter) {
    begin();
    select(window);
    // A failed ASSERT leaves runOn but not the calling test, which goes on without the run having
    // been finished.
    ASSERT_TRUE(press(code, letter));
    EXPECT_FALSE(switcher->active()) << "the letter closes the session";
    finish();
  }
  // The runs' background work, held apart from the rest so that a test can
  // open a session before a reply arrives.
  Executors runExecutors() {
    // Just the two background executors are replaced by runPool. The main executor stays the
    // rig's, so replies still arrive through the same loop as everything else.
    Executors e = executors.executors();
    return Executors{e.main, runPool, runPool, e.makeSerialQueue, e.parallelMode};
  }
  // Pumps in two stages. The first runs the pool and 0.01 s of virtual time per round until a run
  // is counted as finished, for at most 200 rounds; if none finishes it gives up silently and the
  // caller's checks have to notice. The count is taken on entry, so a run that ended earlier does
  // not satisfy the wait.
  void finish() {
    const int before = runs->finishedRuns;
    for (int i = 0; i < 200 && runs->finishedRuns == before; ++i) {
      runPool.runAll();
      run(0.01);
    }
    // A further 100 rounds, one virtual second, for what a finished run sets off, such as a window
    // being minimized or a toast.
    for (int i = 0; i < 100; ++i) {
      runPool.runAll();
      run(0.01);
    }
  }
  // The launch records also hold revealed files, so those of other kinds are left out.
  std::vector<SimLaunchRecord> opened() const {
    std::vector<SimLaunchRecord> urls;
    for (const auto& r : desktop->launchRecords())
      if (r.kind == SimLaunchRecord::Kind::openUrl) urls.push_back(r);
    return urls;
  }
  std::string lastToast() const { return panel.toasts.empty() ? "" : panel.toasts.back(); }

  static inline int made = 0;
  ManualExecutor runPool;
  fs::path folder;
  std::shared_ptr<PluginController> controller;
  std::shared_ptr<PluginRuns> runs;
  std::optional<std::string> cannedReply;
  // One entry per call of the invoker, in the order of the runs.
  std::vector<Json> sentSelections;
  std::vector<std::string> alerts;
  std::vector<std::string> prompts;
  // Unset means that the user cancelled, which is not the same as an empty text.
  std::optional<std::string> promptAnswer;
  std::function<void()> duringPrompt;
  std::shared_ptr<BrowserTabs> tabs;
  std::shared_ptr<PluginRunTabBridge> tabBridge;
  std::vector<std::vector<BrowserBridgeTab>> offeredTabs;
  std::optional<int64_t> tabPick;
};

TEST(PluginRunsSim, ALetterBoundToAPluginMinimizesTheWindowSelectedWhenItWasTyped) {
  // The plugin takes "n" because the window actions, switched on here, keep "m" for themselves.
  PluginRig rig(Files{{"shrink.js", windowActionPlugin("n", "minimize")}}, {"window-actions"});
  ASSERT_EQ(rig.controller->plugins.count("n"), 1u) << rig.controller->pluginError.value_or("");
  rig.runOn(1011, kN, "n");
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  // The other window must be left alone: the action belongs to the selected row, not to the whole
  // application.
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();
  EXPECT_TRUE(rig.alerts.empty());

  // What the script was told about the row: all eight members.
  ASSERT_EQ(rig.sentSelections.size(), 1u);
  const Json& selection = rig.sentSelections.front();
  // The exact count also catches a member that was added, which the checks by name below would
  // miss.
  EXPECT_EQ(selection.size(), 8u) << selection.dump();
  EXPECT_EQ(selection["appName"], "Editor");
  EXPECT_EQ(selection["bundleIdentifier"], "local.test.editor");
  EXPECT_EQ(selection["windowTitle"], "todo.txt");
  EXPECT_EQ(selection["isMinimized"], false);
  EXPECT_EQ(selection["isHidden"], false);
  EXPECT_EQ(selection["hasWindow"], true);
  EXPECT_TRUE(selection.contains("processIdentifier"));
  EXPECT_TRUE(selection.contains("windowIdentifier"));
}

TEST(PluginRunsSim, WindowActionsOfAPluginRunWhileTheWindowActionsFeatureIsOff) {
  // The feature off frees "m" for the plugin; its minimize is carried out as
  // with the feature on, and its link opens too.
  PluginRig rig(Files{{"m.js",
                       "var shortcut = 'm';\nfunction run() { windowAction('minimize');"
                       " openURL('https://example.com/done', ''); }\n"}},
                {});
  // Guards the rest of the test: if the letter were not bound to the plugin, a minimize could not
  // be put down to it. A load error is shown in the message.
  ASSERT_EQ(rig.controller->plugins.count("m"), 1u) << rig.controller->pluginError.value_or("");
  rig.runOn(1011, kM, "m");
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_FALSE(rig.desktop->window(1010)->minimized);
  EXPECT_EQ(rig.opened().size(), 1u);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();
  EXPECT_TRUE(rig.alerts.empty());
}

TEST(PluginRunsSim, ASessionOpenedBeforeTheReplyMakesItsWindowActionsStale) {
  PluginRig rig(Files{{"shrink.js",
                       "var shortcut = 'm';\nfunction run() { windowAction('minimize');"
                       " openURL('https://example.com/done', ''); }\n"}});
  rig.begin();
  rig.select(1011);
  ASSERT_TRUE(rig.press(kM, "m"));
  // The user is back before the runner answered, on the same row.
  rig.begin();
  rig.select(1011);
  // Nothing has run the pool since the key press, so the reply is handled here, after the second
  // session began. Selecting the same row again does not make the reply current.
  rig.finish();
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  EXPECT_EQ(rig.lastToast(), PluginRunTexts::stale);
  // Links are not tied to the selection.
  ASSERT_EQ(rig.opened().size(), 1u);
  EXPECT_EQ(rig.opened().front().target, "https://example.com/done");
}

TEST(PluginRunsSim, RepliesTheRunnerOrTheApplicationRefusesDoNothing) {
  struct Case {
    const char* name;
    std::string script;
    std::optional<std::string> canned;
    std::string alert;  // after "Plugin action failed | m.js: "
  };
  const std::string oversized = "Plugin requested too many or oversized actions.";
  // Cases with a canned reply leave the script empty. The loop from 0 to 64 makes 65 records, and
  // joining 4,098 empty elements with "x" gives 4,097 letters, one byte too many. Several of these
  // replies also hold a valid minimize, so the checks below show that a refused reply is dropped
  // as a whole and not carried out in part.
  const Case cases[] = {
      {"a 65th record", "for (var i = 0; i < 65; i++) windowAction('minimize');", {}, oversized},
      {"a value over 4,096 bytes", "windowAction('minimize'); windowAction(new Array(4098).join('x'));", {}, oversized},
      {"a value that is no string", "",
       R"({"actions":[{"type":"windowAction","action":"minimize"},{"type":"openURL","url":"https://example.com","bundle":0}]})",
       PluginRunTexts::invalidResponse},
      {"actions that are no list", "", R"({"actions":{"type":"windowAction","action":"minimize"}})",
       PluginRunTexts::invalidResponse},
      {"a script error", "throw new Error('no luck');", {}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() { " + c.script + " }\n"}});
    // Unset for the script cases, which then run in the real host.
    rig.cannedReply = c.canned;
    rig.runOn(1011, kM, "m");
    EXPECT_FALSE(rig.desktop->window(1011)->minimized);
    EXPECT_TRUE(rig.opened().empty());
    ASSERT_EQ(rig.alerts.size(), 1u);
    const std::string prefix = std::string(PluginRunTexts::failed) + " | m.js: ";
    EXPECT_EQ(rig.alerts.front().substr(0, prefix.size()), prefix);
    // An empty alert marks the case whose text comes from the script engine; there, just the
    // script's own words are looked for.
    if (!c.alert.empty())
      EXPECT_EQ(rig.alerts.front(), prefix + c.alert);
    else
      EXPECT_NE(rig.alerts.front().find("no luck"), std::string::npos) << rig.alerts.front();
  }
}

TEST(PluginRunsSim, UnknownRecordsAreSkippedAndTheOthersCarriedOut) {
  PluginRig rig(Files{{"n.js", "var shortcut = 'n';\nfunction run() {}\n"}}, {"window-actions"});
  // Record types are matched by exact case and action names are not: "OpenURL" is skipped although
  // its address is fine, while "Minimize" minimizes the window. The unknown type and the unknown
  // action before it do not stop the last record, and nothing is reported.
  rig.cannedReply = R"({"actions":[{"type":"OpenURL","url":"https://example.com/a","bundle":""},)"
                    R"({"type":"launch","path":"/bin/sh"},{"type":"windowAction","action":"explode"},)"
                    R"({"type":"windowAction","action":"Minimize"}]})";
  rig.runOn(1011, kN, "n");
  EXPECT_TRUE(rig.desktop->window(1011)->minimized);
  EXPECT_TRUE(rig.opened().empty());
  EXPECT_TRUE(rig.alerts.empty());
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();
}

TEST(PluginRunsSim, APluginSwitchedOffWhileItRunsHasItsReplyDropped) {
  PluginRig rig(Files{{"m.js", windowActionPlugin("m", "minimize")}});
  rig.begin();
  rig.select(1011);
  ASSERT_TRUE(rig.press(kM, "m"));
  // Set after the key press and before the pool runs, so the run has already been started when its
  // plugin goes off. Its reply is dropped without a word, unlike a stale one, which shows a toast.
  rig.preferences.set(SettingsKey::actionEnabled("m.js"), PreferenceValue(false));
  rig.finish();
  EXPECT_FALSE(rig.desktop->window(1011)->minimized);
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();
  EXPECT_TRUE(rig.alerts.empty());
}

TEST(PluginRunsSim, LinksOpenWebAddressesWithTheDefaultHandlerOrTheNamedApplication) {
  auto scenario = twoDesktopScenario();
  scenario["installed"] = {{{"bundleId", "local.test.browser"}, {"path", "/usr/share/applications/browser.desktop"}}};
  PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() {}\n"}}, {}, scenario);
  // Five links: one for the default handler, one for an installed application, one for an
  // application that is missing, and two whose schemes a plugin may not open. The missing
  // application gives the single toast; the last two are skipped silently. The first keeps its
  // capital "HTTPS" to show that the scheme is matched in either case and passed on as written.
  rig.cannedReply = R"({"actions":[{"type":"openURL","url":"HTTPS://example.com/a?q=1","bundle":""},)"
                    R"({"type":"openURL","url":"https://example.com/b","bundle":"local.test.browser"},)"
                    R"({"type":"openURL","url":"https://example.com/c","bundle":"local.test.missing"},)"
                    R"({"type":"openURL","url":"file:///etc/passwd","bundle":""},)"
                    R"x({"type":"openURL","url":"javascript:alert(1)","bundle":""}]})x";
  rig.runOn(1011, kM, "m");
  const auto opened = rig.opened();
  ASSERT_EQ(opened.size(), 2u);
  EXPECT_EQ(opened[0].target, "HTTPS://example.com/a?q=1");
  // No application path means the default handler.
  EXPECT_FALSE(opened[0].applicationPath);
  EXPECT_EQ(opened[1].target, "https://example.com/b");
  EXPECT_EQ(opened[1].applicationPath, "/usr/share/applications/browser.desktop");
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{PluginRunTexts::appUnavailable});

  // The opener itself takes only web and mail addresses and existing files.
  struct Case {
    std::string url;
    bool opens;
  };
  // Whether /etc/hostname opens depends on the machine, so the expected result asks the file
  // system.
  const Case cases[] = {{"mailto:someone@example.com", true}, {"file:///etc/hostname", fs::exists("/etc/hostname")},
                        {"file:///no/such/file", false},      {"javascript:alert(1)", false},
                        {"smb://server/share", false},        {"http:///nohost", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    // All cases share one rig, so the toasts are cleared and the opened links are counted from
    // here.
    rig.panel.toasts.clear();
    const size_t before = rig.opened().size();
    auto address = WebAddress::parse(c.url);
    // Every address here parses, so a refusal below comes from the opener and not from the parser.
    ASSERT_TRUE(address);
    // Called directly because a reply's file links are filtered out before they would get this
    // far.
    rig.runs->openPluginURL(*address, "");
    EXPECT_EQ(rig.opened().size(), before + (c.opens ? 1 : 0));
    EXPECT_EQ(rig.panel.toasts,
              c.opens ? std::vector<std::string>{} : std::vector<std::string>{PluginRunTexts::linkFailed});
  }
}

TEST(PluginRunsSim, APromptPutsTheTypedTextIntoTheAddressUnlessTheSwitcherCameBack) {
  // The address already has q=old, so the typed text has to replace that value and leave a=1
  // alone.
  const std::string reply =
      R"({"actions":[{"type":"promptURL","title":"Search for","url":"https://example.com/s?a=1&q=old",)"
      R"("parameter":"q","bundle":""}]})";
  struct Case {
    const char* name;
    std::optional<std::string> answer;
    bool reopen;
    std::optional<std::string> opened;
    std::string toast;
  };
  // The typed text is percent-encoded: the space in "a b&c" becomes %20 and the ampersand %26,
  // which would otherwise start a new parameter. An empty answer still opens the address, with q
  // left blank; a cancelled one opens nothing and says nothing; 4,097 letters are refused with a
  // toast.
  const Case cases[] = {
      {"typed", "a b&c", false, "https://example.com/s?a=1&q=a%20b%26c", ""},
      {"empty", "", false, "https://example.com/s?a=1&q=", ""},
      {"cancelled", std::nullopt, false, std::nullopt, ""},
      {"too long", std::string(4097, 'x'), false, std::nullopt, PluginRunTexts::promptFailed},
      {"switcher reopened meanwhile", "a", true, std::nullopt, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() {}\n"}});
    rig.cannedReply = reply;
    rig.promptAnswer = c.answer;
    // The new session begins while the prompt is open. Unlike a plain link, a prompted one is then
    // given up, and without a toast.
    if (c.reopen) rig.duringPrompt = [&rig] { rig.switcher->begin(allWindowsProfile()); };
    rig.runOn(1011, kM, "m");
    // The prompt names the host of the address, not the whole address.
    ASSERT_EQ(rig.prompts, std::vector<std::string>{"Search for | Open in example.com"});
    const auto opened = rig.opened();
    ASSERT_EQ(opened.size(), c.opened ? 1u : 0u);
    if (c.opened) EXPECT_EQ(opened.front().target, *c.opened);
    EXPECT_EQ(rig.lastToast(), c.toast);
  }
}

TEST(PluginRunsSim, RevealShowsTheWindowsDocumentOrSaysWhyNot) {
  const auto documentPath = fs::temp_directory_path() / ("velkor-reveal-" + std::to_string(::getpid()) + ".txt");
  std::ofstream(documentPath) << "notes";
  auto scenario = twoDesktopScenario();
  // Window 1010 gets a file that exists, 1011 a web page, which has no file to show, and 1020 is
  // given no document here. The last two end in the same toast.
  scenario["windows"][0]["documentUrl"] = "file://" + documentPath.string();
  scenario["windows"][1]["documentUrl"] = "https://example.com/page";
  PluginRig rig(Files{{"m.js", windowActionPlugin("m", "reveal")}}, {}, scenario);

  rig.runOn(1010, kM, "m");
  std::vector<std::string> revealed;
  for (const auto& r : rig.desktop->launchRecords())
    if (r.kind == SimLaunchRecord::Kind::reveal) revealed.push_back(r.target);
  // The file URL has been turned into a plain path by the time the file browser is asked.
  EXPECT_EQ(revealed, std::vector<std::string>{documentPath.string()});
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();

  rig.runOn(1011, kM, "m");
  EXPECT_EQ(rig.lastToast(), PluginRunTexts::noDocument);
  // Cleared so that the next check cannot be met by the toast of the run before.
  rig.panel.toasts.clear();
  rig.runOn(1020, kM, "m");
  EXPECT_EQ(rig.lastToast(), PluginRunTexts::noDocument);
  fs::remove(documentPath);
}

TEST(PluginRunsSim, ScriptActionsAreUnavailableHereAndSaySo) {
  // The rig's scriptTool stays unset here, which is what makes script actions unavailable; the
  // answer is a toast, not a failure alert.
  PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() { runAppleScript('beep'); }\n"}});
  rig.runOn(1011, kM, "m");
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{"AppleScript plugins can\u2019t run on Linux."});
}

TEST(PluginRunsSim, TheSelectionCutsLongTextsAndNamesANamelessApplication) {
  auto scenario = twoDesktopScenario();
  std::string title;
  // Each letter takes two bytes in UTF-8, so the title has 6,000 bytes. The 2,048 letters expected
  // below are 4,096 bytes, and the cut falls between letters.
  for (int i = 0; i < 3000; ++i) title += "\u00e9";
  scenario["windows"][1]["title"] = title;
  scenario["windows"][1]["minimized"] = true;
  // Without a name the script is told "Application". Without a bundle id the member is null but
  // still present, so the selection keeps its eight members.
  scenario["applications"][0].erase("name");
  scenario["applications"][0].erase("bundleId");
  PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() {}\n"}}, {}, scenario);
  rig.runOn(1011, kM, "m");
  ASSERT_EQ(rig.sentSelections.size(), 1u);
  const Json& selection = rig.sentSelections.front();
  EXPECT_EQ(selection.size(), 8u) << selection.dump();
  EXPECT_EQ(selection["appName"], "Application");
  EXPECT_TRUE(selection["bundleIdentifier"].is_null());
  std::string cut;
  for (int i = 0; i < 2048; ++i) cut += "\u00e9";
  EXPECT_EQ(selection["windowTitle"], cut);
  EXPECT_EQ(selection["isMinimized"], true);
  EXPECT_TRUE(rig.alerts.empty()) << rig.alerts.front();
}

TEST(PluginRunsSim, ScriptActionsRunOneAtATimeInRecordOrderAndAFailureSaysSo) {
  const auto base = fs::temp_directory_path() / ("velkor-script-tool-" + std::to_string(::getpid()));
  fs::create_directories(base);
  const auto log = base / "log";
  const auto tool = base / "tool";
  // The tool reads the script from its standard input, logs a start line, waits and logs an end
  // line; it fails if the script contains "fail". The wait makes an overlap visible: two tools at
  // once would put both start lines before the first end.
  std::ofstream(tool) << "#!/bin/sh\nsource=$(cat)\necho \"start $source\" >> '" << log.string()
                      << "'\nsleep 0.1\necho end >> '" << log.string()
                      << "'\ncase \"$source\" in *fail*) exit 1;; esac\nexit 0\n";
  fs::permissions(tool, fs::perms::owner_all);
  PluginRig rig(Files{{"m.js", "var shortcut = 'm';\nfunction run() {}\n"}}, {}, twoDesktopScenario(), tool.string());
  rig.cannedReply =
      R"({"actions":[{"type":"appleScript","source":"first"},{"type":"appleScript","source":"then fail"}]})";
  rig.runOn(1011, kM, "m");
  std::ifstream in(log);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  // The second start comes after the first end, so the scripts ran one after the other in the
  // order of the records.
  EXPECT_EQ(text, "start first\nend\nstart then fail\nend\n");
  // A single toast: the script that succeeded reports nothing.
  EXPECT_EQ(rig.panel.toasts, std::vector<std::string>{PluginRunTexts::scriptFailed});
  fs::remove_all(base);
}

// --- The browser-tabs record

constexpr int64_t kT = 17;
const char* const tabsPlugin = "var shortcut = 't';\nfunction run() { browserTabs(); }\n";

// Adds three browsers to the usual scenario. A window's id is ten times its pid, so the tests
// select 1030 for Chromium, 1040 for Vivaldi and 1050 for Firefox. The bundle paths come back
// later as the applications that connect pages are opened with.
nlohmann::json tabRunScenario() {
  auto scenario = twoDesktopScenario();
  const std::pair<int, const char*> browsers[] = {{103, "chromium"}, {104, "vivaldi-stable"}, {105, "firefox"}};
  for (const auto& [pid, id] : browsers) {
    scenario["applications"].push_back({{"pid", pid},
                                        {"bundleId", id},
                                        {"name", id},
                                        {"executable", std::string("/usr/bin/") + id},
                                        {"bundlePath", std::string("/usr/share/applications/") + id + ".desktop"}});
    scenario["windows"].push_back(
        {{"id", pid * 10}, {"pid", pid}, {"title", id}, {"spaces", {1}}, {"frame", {100, 100, 800, 600}}});
  }
  return scenario;
}

// A running bridge connected to the Chromium of pid 103 with two tabs.
void connectChromium(PluginRig& rig) {
  rig.tabBridge = std::make_shared<PluginRunTabBridge>(rig.loop);
  // The bridge's browser must be the very process behind the selected window, so it carries the
  // start time next to the pid, written as "seconds:microseconds". A pid alone could have been
  // reused.
  auto identity = ProcessIdentityResolver::identity(*rig.desktop, 103, std::nullopt);
  ASSERT_TRUE(identity);
  const BrowserInstance browser{
      "org.chromium.Chromium", 103,
      std::to_string(identity->startSeconds) + ":" + std::to_string(identity->startMicroseconds)};
  const Uuid connection = Uuid::random();
  // The connection comes first: the tabs are then filled in under the same connection id.
  ASSERT_TRUE(rig.tabBridge->state.connect({connection, browser, "Chromium"}));
  ASSERT_TRUE(
      rig.tabBridge->state.replace(connection, std::string(64, 'a'),
                                   {{7, 1, "Quarterly report draft", "https://docs.test/q3", false, std::nullopt},
                                    {8, 1, "Lunch menu", "https://food.test/", true, std::nullopt}},
                                   true));
}

TEST(PluginRunsSim, TheBrowserTabsRecordPicksATabOfTheSelectedBrowserThroughTheBridge) {
  PluginRig rig(Files{{"t.js", tabsPlugin}}, {}, tabRunScenario());
  connectChromium(rig);
  // Position 0 is the tab with id 7, which is not the active one, so the activation checked below
  // can only come from the pick.
  rig.tabPick = 0;
  rig.runOn(1030, kT, "t");
  ASSERT_EQ(rig.offeredTabs.size(), 1u);
  ASSERT_EQ(rig.offeredTabs[0].size(), 2u);
  EXPECT_EQ(rig.offeredTabs[0][0].title, "Quarterly report draft");
  EXPECT_TRUE(rig.offeredTabs[0][1].active);
  ASSERT_EQ(rig.tabBridge->activations.size(), 1u);
  EXPECT_EQ(rig.tabBridge->activations[0].first.tabID, 7);
  EXPECT_TRUE(rig.alerts.empty()) << rig.alerts.front();
  EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();

  // Back in the switcher before the runner answered: no picker, the stale text.
  rig.begin();
  rig.select(1030);
  ASSERT_TRUE(rig.press(kT, "t"));
  rig.begin();
  rig.select(1030);
  // The reply is handled after the second session began, so the counts of offers and activations
  // stay at 1 from the first run.
  rig.finish();
  EXPECT_EQ(rig.offeredTabs.size(), 1u);
  EXPECT_EQ(rig.tabBridge->activations.size(), 1u);
  EXPECT_EQ(rig.lastToast(), PluginRunTexts::stale);
}

TEST(PluginRunsSim, TheBrowserTabsRecordWithoutAConnectionOpensTheConnectPageOrSaysHowToSetItUp) {
  // tabBridge is left unset throughout, so no browser counts as connected and the outcome depends
  // on the pairings alone.
  PluginRig rig(Files{{"t.js", tabsPlugin}}, {}, tabRunScenario());
  // The pairings the settings window makes, in the rig's own folders.
  const auto program = rig.folder / "bin";
  fs::create_directories(program);
  std::ofstream(program / "VelkorBrowserHost") << "#!/bin/sh\n";
  fs::permissions(program / "VelkorBrowserHost", fs::perms::owner_all);
  // Uses the same data, home and program folders that the rig gave to the runs; a pairing written
  // anywhere else would not be found.
  auto setup = [&](ChromiumAdapter adapter) {
    return BrowserAdapterSetup::make(adapter, (rig.folder / "data").string(), (rig.folder / "home").string(),
                                     program.string());
  };
  const std::string extension = "abcdefghijklmnopabcdefghijklmnop";
  const std::vector<uint8_t> secret(32, 7);
  const std::string origin = "moz-extension://0b7a4d55-7a1c-4b5e-9d1e-2f7c1a5e9b31/";

  struct Case {
    const char* name;
    uint32_t window;
    std::function<void()> before;
    std::string alert;   // message | informative
    std::string opened;  // URL @ application
  };
  // The order matters because the cases share one rig and a pairing stays once it is made: the
  // cases without a pairing have to come before those that register one. A paired browser is sent
  // to its extension's connect page, for Vivaldi by the extension id and for Firefox by the
  // recorded origin.
  const Case cases[] = {
      {"not a browser",
       1010,
       {},
       "Select a supported browser first | The browser-tabs plugin supports Google Chrome, "
       "Microsoft Edge, Brave, Chromium, Vivaldi, Firefox, and Safari.",
       ""},
      {"Vivaldi without a pairing",
       1040,
       {},
       "Connect Vivaldi tabs first | Use Settings \u2192 Browser to set up the extension for Vivaldi.",
       ""},
      {"Firefox without a pairing",
       1050,
       {},
       "Connect Firefox tabs | Set up Firefox in Settings \u2192 Browser, then click the extension button once to "
       "connect. After reconnecting, you can use the Velkor shortcut.",
       ""},
      {"paired Vivaldi", 1040, [&] { ASSERT_TRUE(setup(ChromiumAdapter::vivaldi).register_(extension, secret)); }, "",
       "chrome-extension://" + extension + "/connect.html @/usr/share/applications/vivaldi-stable.desktop"},
      {"paired Firefox with its recorded origin", 1050,
       [&] {
         // A failed ASSERT leaves this lambda but not the loop; the case then goes on and fails on
         // the address it expected.
         ASSERT_TRUE(
             setup(ChromiumAdapter::firefox).register_(std::string(BrowserAdapterSetup::firefoxAddonID), secret));
         ASSERT_TRUE(FirefoxExtensionOrigin::save(
             origin, secret, (rig.folder / "data" / std::string(FirefoxExtensionOrigin::fileName)).string()));
       },
       "", *FirefoxExtensionOrigin::connectionURL(origin) + " @/usr/share/applications/firefox.desktop"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.before) c.before();
    rig.alerts.clear();
    const size_t before = rig.opened().size();
    rig.runOn(c.window, kT, "t");
    EXPECT_TRUE(rig.offeredTabs.empty());
    EXPECT_EQ(rig.alerts.empty() ? "" : rig.alerts.front(), c.alert);
    const auto opened = rig.opened();
    // No new record gives an empty text; otherwise the latest link is joined with its application,
    // so that the address and the browser are compared together.
    EXPECT_EQ(opened.size() == before ? "" : opened.back().target + " @" + opened.back().applicationPath.value_or(""),
              c.opened);
    EXPECT_TRUE(rig.panel.toasts.empty()) << rig.lastToast();
  }
}

}  // namespace
}  // namespace velkor::testing
