#include "plugins/PluginRuns.h"

#include "activation/ActivationController.h"
#include "activation/SpaceMoves.h"
#include "activation/WindowActions.h"
#include "core/Switcher.h"
#include "foundation/Text.h"
#include "model/WorkspaceWindowID.h"
#include "plugins/PluginActions.h"
#include "plugins/PluginController.h"
#include "plugins/PluginSelection.h"
#include "previews/PreviewIdentity.h"

namespace velkor {

// Fixed when the run starts and carried by value through it.
struct PluginRuns::Run {
  BoundPluginAction binding;
  std::string host;
  Uuid session;
  std::optional<WindowItem> row;
  Json selection;
};

struct PluginRuns::Reveal {
  WindowItem row;
  BoundPluginAction binding;
  Uuid session;
  Uuid activationGeneration;
  Uuid windowActionGeneration;
  WindowActivationGateRef gate;
  RunningApplicationRef frontmost;
};

namespace {

bool sameRow(const WindowItem& a, const WindowItem& b) {
  return a.app == b.app && a.processIdentity == b.processIdentity && a.coldCandidate == b.coldCandidate &&
         PreviewIdentity::of(a) == PreviewIdentity::of(b);
}

// The window action of each name a plugin's windowAction() may give.
std::optional<WindowAction> windowActionNamed(const std::string& name) {
  static constexpr std::pair<const char*, WindowAction> actions[] = {
      {"close", WindowAction::close},  {"minimize", WindowAction::minimize},           {"hide", WindowAction::hide},
      {"quit", WindowAction::quit},    {"fullscreen", WindowAction::toggleFullScreen}, {"zoom", WindowAction::zoom},
      {"reopen", WindowAction::reopen}};
  for (const auto& [n, action] : actions)
    if (name == n) return action;
  return std::nullopt;
}

}  // namespace

std::shared_ptr<PluginRuns> PluginRuns::create(PluginRunPlatform platform, Executors executors, PluginRunPeers peers,
                                               Invoker invoker) {
  return std::make_shared<PluginRuns>(Passkey{}, std::move(platform), std::move(executors), std::move(peers),
                                      std::move(invoker));
}

PluginRuns::PluginRuns(Passkey, PluginRunPlatform platform, Executors executors, PluginRunPeers peers, Invoker invoker)
    : platform_(std::move(platform)),
      executors_(std::move(executors)),
      peers_(std::move(peers)),
      invoker_(std::move(invoker)) {
  if (!invoker_)
    invoker_ = [](const std::string& executable, const std::string& script, const Json& selection) {
      return PluginHostClient::invoke(executable, "run", script, runTimeLimit, selection);
    };
  scriptQueue_ = executors_.serialQueue("local.velkor.plugin-applescript");
}

// --- The run

void PluginRuns::runPlugin(const BoundPluginAction& binding) {
  auto s = c_.switcher.lock();
  if (!s) return;
  auto run = std::make_shared<Run>();
  run->binding = binding;
  run->host = platform_.pluginHost;
  run->session = s->session().sessionID;
  const int index = s->session().index;
  if (index >= 0 && index < static_cast<int>(s->session().items.size()))
    run->row = s->session().items[static_cast<size_t>(index)];
  run->selection = PluginSelection::describe(run->row, platform_.desktop.kernel, platform_.desktop.workspace);
  std::weak_ptr<PluginRuns> weak = weak_from_this();
  Invoker invoker = invoker_;
  MainLoop& main = executors_.main;
  executors_.userInitiated.post([weak, run, invoker, &main] {
    auto reply = invoker(run->host, run->binding.script, run->selection);
    main.post([weak, run, reply = std::move(reply)]() mutable {
      if (auto self = weak.lock()) self->replyArrived(run, std::move(reply));
    });
  });
}

bool PluginRuns::stillBound(const BoundPluginAction& binding) const {
  auto p = c_.plugins.lock();
  if (!p || !p->actionEnabled(binding.file)) return false;
  for (const auto& [letter, bound] : p->plugins)
    if (bound == binding) return true;
  return false;
}

void PluginRuns::replyArrived(const std::shared_ptr<Run>& run, Result<Json, PluginHostFailure> reply) {
  ++finishedRuns;
  if (!c_.switcher.lock() || !stillBound(run->binding)) return;
  if (!reply) return failureAlert(run->binding, reply.error().message());
  auto records = PluginActions::actionRecords(reply.value());
  if (!records) return failureAlert(run->binding, PluginRunTexts::invalidResponse);

  PluginActions::Handlers handlers;
  handlers.selectionIsCurrent = [this, run] { return selectionIsCurrent(*run); };
  handlers.openURL = [this](const WebAddress& url, const std::string& bundle) { openPluginURL(url, bundle); };
  handlers.browserTabs = [this] {
    if (peers_.chooseBrowserTab) peers_.chooseBrowserTab();
  };
  handlers.windowAction = [this, run](const std::string& name) { windowAction(*run, name); };
  handlers.runAppleScript = [this, run](const std::string& source) {
    runPluginAppleScript(source, run->binding, run->session);
  };
  handlers.promptURL = [this, run](const std::string& title, const std::string& address, const std::string& parameter,
                                   const std::string& bundle) { promptURL(*run, title, address, parameter, bundle); };
  // The handlers run inside the call; this object outlives it.
  auto keep = shared_from_this();
  if (PluginActions::dispatch(*records, handlers)) toast(PluginRunTexts::stale);
}

bool PluginRuns::rowRunning(const WindowItem& row) const {
  return rowProcessIsCurrent(
      WorkspaceProbe{platform_.desktop.accessibility, platform_.desktop.kernel, platform_.desktop.workspace}, row);
}

bool PluginRuns::selectionIsCurrent(const Run& run) const {
  auto s = c_.switcher.lock();
  if (!s || s->session().sessionID != run.session || !run.row) return false;
  const int index = s->session().index;
  if (index < 0 || index >= static_cast<int>(s->session().items.size())) return false;
  if (!sameRow(s->session().items[static_cast<size_t>(index)], *run.row)) return false;
  return rowRunning(*run.row);
}

void PluginRuns::failureAlert(const BoundPluginAction& binding, const std::string& message) {
  if (peers_.alert) peers_.alert(PluginRunTexts::failed, binding.file + ": " + message);
}

void PluginRuns::toast(const std::string& text) const {
  if (auto s = c_.switcher.lock()) s->showStatusToast(text);
}

// --- Window actions

void PluginRuns::windowAction(const Run& run, const std::string& name) {
  if (auto action = windowActionNamed(name)) {
    // The feature "window-actions" gives the panel its letters and menu items;
    // a plugin the user bound to a letter of its own asks for the action
    // whatever that feature's state, and the action makes its own checks.
    if (auto actions = c_.windowActions.lock()) actions->performWindowAction(*action);
  } else if (name == "reveal") {
    if (run.row) revealInFinder(*run.row, run.binding, run.session);
  } else if (name == "activate") {
    auto s = c_.switcher.lock();
    auto activation = c_.activation.lock();
    if (!s || !activation) return;
    const int index = s->session().index;
    if (index < 0 || index >= static_cast<int>(s->session().items.size())) return;
    const WindowItem row = s->session().items[static_cast<size_t>(index)];
    activation->activate(row, true, nullptr, nullptr, true);
  } else if (name == "space-next" || name == "space-previous" || name == "space-choose") {
    if (auto moves = c_.spaceMoves.lock()) moves->performWindowAction(name);
  }
}

void PluginRuns::revealInFinder(const WindowItem& row, const BoundPluginAction& binding, const Uuid& session) {
  if (!rowRunning(row)) return toast(PluginRunTexts::applicationGone);
  if (row.coldCandidate) return toast(PluginRunTexts::otherDesktop);
  auto activation = c_.activation.lock();
  auto actions = c_.windowActions.lock();
  if (!activation || !actions) return;
  actions->renewWindowActionGeneration();
  activation->cancelPendingActivation();
  auto reveal = std::make_shared<Reveal>();
  reveal->row = row;
  reveal->binding = binding;
  reveal->session = session;
  reveal->activationGeneration = activation->state.activationGeneration;
  reveal->windowActionGeneration = actions->windowActionGeneration();
  reveal->gate = std::make_shared<WindowActivationGate>();
  activation->state.activationGate = reveal->gate;
  if (peers_.closeSwitcher) peers_.closeSwitcher();
  reveal->frontmost = platform_.desktop.workspace.frontmostApplication();

  std::weak_ptr<PluginRuns> weak = weak_from_this();
  MainLoop& main = executors_.main;
  const FinderRevealPlatform desktop = platform_.desktop;
  executors_.userInitiated.post([weak, reveal, desktop, &main] {
    if (weak.expired() || reveal->gate->isCancelled() ||
        !rowProcessIsCurrent(WorkspaceProbe{desktop.accessibility, desktop.kernel, desktop.workspace}, reveal->row))
      return;
    FinderRevealResolution resolution = FinderReveal::target(desktop, reveal->row, *reveal->gate);
    if (resolution.kind == FinderRevealResolution::Kind::file && !FinderReveal::pathExists(resolution.path))
      resolution = {FinderRevealResolution::Kind::fileMissing, {}};
    main.post([weak, reveal, resolution] {
      if (auto self = weak.lock()) self->revealFinished(reveal, resolution);
    });
  });
}

void PluginRuns::revealFinished(const std::shared_ptr<Reveal>& reveal, FinderRevealResolution resolution) {
  auto s = c_.switcher.lock();
  auto activation = c_.activation.lock();
  auto actions = c_.windowActions.lock();
  if (!s || !activation || !actions) return;
  if (reveal->gate->isCancelled() || s->startState().quitting) return;
  if (s->session().sessionID != reveal->session ||
      activation->state.activationGeneration != reveal->activationGeneration ||
      actions->windowActionGeneration() != reveal->windowActionGeneration || s->active())
    return;
  if (!rowRunning(reveal->row) || !stillBound(reveal->binding)) return;
  activation->state.activationGate.reset();
  auto front = platform_.desktop.workspace.frontmostApplication();
  if (!front || !reveal->frontmost || front != reveal->frontmost) return;
  using Kind = FinderRevealResolution::Kind;
  switch (resolution.kind) {
    case Kind::file:
      if (peers_.revealFile) peers_.revealFile(resolution.path);
      return;
    case Kind::noDocument: return toast(PluginRunTexts::noDocument);
    case Kind::unavailable:
      return toast(reveal->row.representsWindow() ? PluginRunTexts::windowGone : PluginRunTexts::applicationMissing);
    case Kind::fileMissing: return toast(PluginRunTexts::fileGone);
  }
}

// --- Links and prompts

void PluginRuns::openPluginURL(const WebAddress& url, const std::string& bundle) {
  // Only web and mail addresses, and files that exist, are handed on: the
  // default handler of any other scheme could run anything.
  const std::string scheme = Text::asciiLowercase(url.scheme);
  const std::string text = url.text();
  bool usable = url.isWebAddress() || scheme == "mailto";
  if (scheme == "file") usable = FinderReveal::localFile(text).has_value();
  if (!usable) return toast(PluginRunTexts::linkFailed);
  if (bundle.empty()) {
    if (!peers_.openURL || !peers_.openURL(text, std::nullopt)) toast(PluginRunTexts::linkFailed);
    return;
  }
  auto application = platform_.desktop.workspace.applicationPath(bundle);
  if (!application) return toast(PluginRunTexts::appUnavailable);
  if (!peers_.openURL || !peers_.openURL(text, application)) toast(PluginRunTexts::linkFailedInApp);
}

bool PluginRuns::promptMayAsk(const Run& run) const {
  auto s = c_.switcher.lock();
  return s && !s->startState().quitting && s->session().sessionID == run.session && !s->active() &&
         stillBound(run.binding);
}

void PluginRuns::promptURL(const Run& run, const std::string& title, const std::string& address,
                           const std::string& parameter, const std::string& bundle) {
  if (!promptMayAsk(run) || !peers_.textPrompt) return;
  std::string informative;
  if (auto parsed = WebAddress::parse(address); parsed && parsed->host && !parsed->host->empty())
    informative = PluginRunTexts::openIn + *parsed->host;
  auto typed = peers_.textPrompt(title, informative);
  if (!typed || !promptMayAsk(run)) return;
  auto destination = PluginActions::promptDestination(address, parameter, *typed);
  if (!destination) return toast(PluginRunTexts::promptFailed);
  openPluginURL(*destination, bundle);
}

// --- Script actions

void PluginRuns::runPluginAppleScript(const std::string& source, const BoundPluginAction& binding,
                                      const Uuid& session) {
  std::weak_ptr<PluginRuns> weak = weak_from_this();
  MainLoop& main = executors_.main;
  const std::optional<std::string> tool = platform_.scriptTool;
  scriptQueue_->post([weak, source, binding, session, tool, &main] {
    if (weak.expired()) return;
    const bool mayStart = main.invokeSyncOr(false, [weak, binding] {
      auto self = weak.lock();
      if (!self) return false;
      auto s = self->c_.switcher.lock();
      return s && !s->startState().quitting && self->stillBound(binding);
    });
    if (!mayStart) return;
    const PluginAppleScriptResult result = PluginAppleScript::run(source, PluginAppleScript::timeLimit, tool);
    if (result == PluginAppleScriptResult::success) return;
    main.post([weak, binding, session, result] {
      auto self = weak.lock();
      if (!self) return;
      auto s = self->c_.switcher.lock();
      if (!s || s->startState().quitting || s->session().sessionID != session || s->active() ||
          !self->stillBound(binding))
        return;
      s->showStatusToast(result == PluginAppleScriptResult::timedOut      ? PluginRunTexts::scriptTimedOut
                         : result == PluginAppleScriptResult::unavailable ? PluginRunTexts::scriptUnavailable
                                                                          : PluginRunTexts::scriptFailed);
    });
  });
}

}  // namespace velkor
